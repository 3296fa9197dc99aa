#pragma once
// TypeScript types of the values that cross between the interface and the core, derived from
// the C++ types and their JSON descriptions, for the generated command module.
#include "domain/json/describe.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zel::lib {

struct TsDecl {
    std::string name;
    std::string definition; // the text after "export type <name> = "
};

// How a record is typed for the page.
enum class RecordForm {
    // Only ever sent to the page, as the core writes it: every key is there (an empty optional
    // value as null), except a key left out while empty, which stays optional.
    Written,
    // Read by the core from the page (a command's argument, or part of one), or handed over from
    // a server as it came: a key that may be missing is optional, a key never read is left out.
    Read,
    // A server's value handed over as it came (`lib::Sent`): every known key optional, typed as
    // read, and every other key kept as a JSON value.
    Open,
};

// Collects the declarations of the named types met while writing type expressions.
class TsTypes {
public:
    bool has(std::string_view name) const {
        for (const auto& d : decls_)
            if (d.name == name) return true;
        return false;
    }
    void add(std::string name, std::string definition) {
        if (!has(name)) decls_.push_back({std::move(name), std::move(definition)});
    }
    void define(std::string_view name, std::string definition) {
        for (auto& d : decls_)
            if (d.name == name) d.definition = std::move(definition);
    }
    const std::vector<TsDecl>& decls() const { return decls_; }

    // The records the core reads (by name): they take their readable form.
    void set_read(std::vector<std::string> names) { read_ = std::move(names); }
    bool read_by_core(std::string_view name) const {
        for (const auto& n : read_)
            if (n == name) return true;
        return false;
    }

    // While a server's value is typed, the records inside it take their readable form.
    struct SentScope {
        TsTypes& types;
        explicit SentScope(TsTypes& t) : types(t) { ++types.sent_depth_; }
        ~SentScope() { --types.sent_depth_; }
        SentScope(const SentScope&) = delete;
        SentScope& operator=(const SentScope&) = delete;
    };
    bool within_sent() const { return sent_depth_ > 0; }

    // Remembers the form a record was declared in; one record cannot travel in two forms.
    void note_form(std::string_view name, RecordForm form) {
        for (const auto& [n, f] : forms_) {
            if (n != name) continue;
            if (f != form) throw std::logic_error("the record " + std::string(name) + " is typed in two forms");
            return;
        }
        forms_.emplace_back(std::string(name), form);
    }

private:
    std::vector<TsDecl> decls_;
    std::vector<std::string> read_;
    std::vector<std::pair<std::string, RecordForm>> forms_;
    int sent_depth_ = 0;
};

using TsTypeFn = std::string (*)(TsTypes&);

// A type may name its TypeScript form itself (found by argument-dependent lookup):
//   std::string ts_type(json::Tag<T>, lib::TsTypes&);
template <class T>
std::string ts_type(TsTypes& types);

namespace ts_detail {

template <class T>
struct Kind {
    static constexpr bool optional = false, vector = false, map = false, array = false;
};
template <class U>
struct Kind<std::optional<U>> {
    static constexpr bool optional = true, vector = false, map = false, array = false;
    using inner = U;
};
template <class U, class A>
struct Kind<std::vector<U, A>> {
    static constexpr bool optional = false, vector = true, map = false, array = false;
    using inner = U;
};
template <class U>
struct Kind<json::Sifted<U>> {
    static constexpr bool optional = false, vector = true, map = false, array = false;
    using inner = U;
};
template <class U, class C, class A>
struct Kind<std::map<std::string, U, C, A>> {
    static constexpr bool optional = false, vector = false, map = true, array = false;
    using inner = U;
};
template <class U, class H, class E, class A>
struct Kind<std::unordered_map<std::string, U, H, E, A>> {
    static constexpr bool optional = false, vector = false, map = true, array = false;
    using inner = U;
};
template <class U, std::size_t N>
struct Kind<std::array<U, N>> {
    static constexpr bool optional = false, vector = false, map = false, array = true;
    using inner = U;
    static constexpr std::size_t size = N;
};

template <class T>
concept Custom = requires(TsTypes& t) {
    { ts_type(json::Tag<T>{}, t) } -> std::convertible_to<std::string>;
};
// A type with a JSON form of its own names its TypeScript form beside it:
//   static constexpr std::string_view ts_name = "Attendee", ts_form = "{ name: string; … }";
template <class T>
concept Named = requires {
    { T::ts_name } -> std::convertible_to<std::string_view>;
    { T::ts_form } -> std::convertible_to<std::string_view>;
};
template <class T>
concept Record = requires { describe(json::Tag<T>{}).fields; };
template <class T>
concept Enum = requires { describe(json::Tag<T>{}).values; };
template <class T>
concept JsonValue = requires(T v) {
    v.is_discarded();
    v.dump();
};

inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

inline std::string grouped(std::string expr) {
    return expr.find(' ') == std::string::npos ? expr : "(" + expr + ")";
}

// The record's name, declared in `form` the first time it is met.
template <class T>
std::string record(TsTypes& types, RecordForm form) {
    constexpr auto desc = describe(json::Tag<T>{});
    std::string name(desc.name);
    types.note_form(name, form);
    if (types.has(name)) return name;
    types.add(name, "{}"); // placeholder first, so a record that names itself ends
    std::string body = "{";
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    if (form != RecordForm::Written && field.presence == json::Presence::WriteOnly) return;
                    using M = std::remove_cvref_t<decltype(std::declval<T&>().*(field.member))>;
                    const bool may_omit = form == RecordForm::Open   ? true
                                          : form == RecordForm::Read ? field.presence != json::Presence::Required
                                                                     : field.omit_when_empty;
                    body += " " + std::string(field.key) + (may_omit ? "?: " : ": ") + ts_type<M>(types) + ";";
                }(),
                ...);
        },
        desc.fields);
    if (form == RecordForm::Open) body += " [key: string]: JsonValue | undefined;";
    types.define(name, body + " }");
    return name;
}

} // namespace ts_detail

template <class T>
std::string ts_type(TsTypes& types) {
    using namespace ts_detail;
    using K = Kind<T>;
    if constexpr (Custom<T>) {
        return ts_type(json::Tag<T>{}, types);
    } else if constexpr (Named<T>) {
        types.add(std::string(T::ts_name), std::string(T::ts_form));
        return std::string(T::ts_name);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return "number";
    } else if constexpr (K::optional) {
        return ts_type<typename K::inner>(types) + " | null";
    } else if constexpr (K::vector) {
        return grouped(ts_type<typename K::inner>(types)) + "[]";
    } else if constexpr (K::map) {
        return "Record<string, " + ts_type<typename K::inner>(types) + ">";
    } else if constexpr (K::array) {
        std::string out = "[";
        for (std::size_t i = 0; i < K::size; ++i) out += (i ? ", " : "") + ts_type<typename K::inner>(types);
        return out + "]";
    } else if constexpr (Enum<T>) {
        std::string out;
        for (const auto& [value, text] : describe(json::Tag<T>{}).values) out += (out.empty() ? "" : " | ") + quoted(text);
        return out;
    } else if constexpr (Record<T>) {
        constexpr auto desc = describe(json::Tag<T>{});
        const bool read = types.read_by_core(desc.name) || types.within_sent();
        return ts_detail::record<T>(types, read ? RecordForm::Read : RecordForm::Written);
    } else if constexpr (JsonValue<T>) {
        return "JsonValue";
    } else {
        static_assert(sizeof(T) == 0, "no TypeScript form for this type");
    }
}

} // namespace zel::lib
