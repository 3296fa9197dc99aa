#pragma once
// How a record or an enumeration looks in JSON, declared once next to the type.
//
// This header is light on purpose (no nlohmann, no Boost.Asio): record headers include it,
// and only the files that actually read or write JSON include "domain/json/strict.hpp".
//
//   struct Section { std::string title; std::string instructions; };
//   constexpr auto describe(json::Tag<Section>) {
//       return json::record<Section>("Section",
//           json::required("title", &Section::title),
//           json::defaulted("instructions", &Section::instructions));
//   }
//
//   enum class Side { Internal, Client };
//   constexpr auto describe(json::Tag<Side>) {
//       return json::enumeration<Side>("Side", {{Side::Internal, "internal"}, {Side::Client, "client"}});
//   }
//
// `describe` is found by argument-dependent lookup, so it lives in the record's own namespace.
// A type whose JSON form is not a plain record (an untagged variant, say) provides instead,
// in its namespace:
//   json::Result<T> read_json(json::Tag<T>, const json::Value&);
//   json::Value write_json(const T&);
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "domain/result.hpp"

#include <boost/system/result.hpp>
#include <nlohmann/json_fwd.hpp>

namespace zel::json {

// A JSON document. Objects keep their keys in insertion order when written, and a parsed
// object keeps repeated keys (in document order) so that records can refuse them.
using Value = nlohmann::ordered_json;

// The reader's refusal: one sentence in the wording of the usual serde-style messages
// ("missing field `id`", "invalid type: null, expected a string", …).
struct Error {
    std::string message;
    // A text that is not JSON at all: how many bytes the parser had read when it stopped,
    // and whether the text ended too early. Both unset for JSON of the wrong shape, so a
    // log line can place the fault without parsing the text again.
    std::optional<std::size_t> syntax_byte;
    bool ended_early = false;

    [[nodiscard]] const std::string& what() const noexcept { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = zel::Result<T, Error>;

// Lets `Result<T>::value()` throw on an error (found by argument-dependent lookup).
[[noreturn]] void throw_exception_from_error(const Error& error, const boost::source_location& where);

// The exception thrown by `Result<T>::value()` on an error.
struct ReadFailed : std::exception {
    explicit ReadFailed(std::string text) : message(std::move(text)) {}
    [[nodiscard]] const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

template <class T>
struct Tag {};

// A list from outside that keeps what it can: an element that does not read is left out (the
// others keep their order); anything but an array is refused. Written as a plain array. With a
// `lenient` field, a server's list whose entries may be of any shape reads as far as it goes.
template <class T>
struct Sifted : std::vector<T> {
    using std::vector<T>::vector;
    friend bool operator==(const Sifted&, const Sifted&) = default;
};

// How a key is treated on reading.
enum class Presence : std::uint8_t {
    Required,  // the key must be there; null is refused unless the type itself accepts null
    Optional,  // a std::optional member: a missing key or null leaves it empty; the array form
               // still needs its element (which may be null)
    Defaulted, // a missing key (or a missing trailing element of the array form) keeps the
               // member's default; null is refused unless the type accepts it (a std::optional
               // member reads null as empty: that is an optional field with a default)
    WriteOnly, // never read: the key is skipped on input and the member keeps its default;
               // it has no place in the array form
    Lenient,   // for messages from peers that may send anything: a missing key, or a value the
               // member's type does not read (null included, unless the type reads null),
               // keeps the member's default instead of refusing the record
};

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence = Presence::Required;
    bool omit_when_empty = false; // written only when the std::optional member holds a value

    // Leaves the key out of the written object while the optional member is empty.
    [[nodiscard]] constexpr Field omitted_when_empty() const {
        Field copy = *this;
        copy.omit_when_empty = true;
        return copy;
    }
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required};
}
template <class R, class M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member) {
    return {key, member, Presence::Optional};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Defaulted};
}
template <class R, class M>
constexpr Field<R, M> write_only(std::string_view key, M R::*member) {
    return {key, member, Presence::WriteOnly};
}
template <class R, class M>
constexpr Field<R, M> lenient(std::string_view key, M R::*member) {
    return {key, member, Presence::Lenient};
}

template <class R, class... Fs>
struct RecordDesc {
    using record_type = R;
    std::string_view name; // used in messages: "struct <name>"
    std::tuple<Fs...> fields;
};

// The record's fields in written order. The record type must be default-constructible;
// its member initialisers are the defaults of `defaulted` fields.
template <class R, class... Fs>
constexpr RecordDesc<R, Fs...> record(std::string_view name, Fs... fields) {
    return {name, std::tuple<Fs...>{fields...}};
}

template <class E, std::size_t N>
struct EnumDesc {
    using enum_type = E;
    std::string_view name;
    std::array<std::pair<E, std::string_view>, N> values;
};

// An enumeration written and read as one of a fixed set of strings.
template <class E, std::size_t N>
constexpr EnumDesc<E, N> enumeration(std::string_view name,
                                     const std::pair<E, std::string_view> (&values)[N]) {
    EnumDesc<E, N> desc{name, {}};
    for (std::size_t i = 0; i < N; ++i) {
        desc.values[i] = values[i];
    }
    return desc;
}

template <class W, class V, std::size_t N>
struct TaggedDesc {
    using wrapper_type = W;
    std::string_view name;    // used in messages: "internally tagged enum <name>"
    std::string_view tag_key; // the key that names the alternative, written first
    V W::*member;             // a std::variant of described records
    std::array<std::string_view, N> tags; // one per alternative, in the variant's order
};

// A variant written as one object: the tag key with the alternative's name, then the keys of
// the alternative's record. Reading needs the tag key (once) and reads the alternative from the
// same object.
//
//   struct Reason { std::variant<History, Domain> value; };
//   constexpr auto describe(json::Tag<Reason>) {
//       return json::tagged<Reason>("SuggestionReason", "kind", &Reason::value, {"historico", "dominio"});
//   }
template <class W, class V, std::size_t N>
constexpr TaggedDesc<W, V, N> tagged(std::string_view name, std::string_view tag_key, V W::*member,
                                     const std::string_view (&tags)[N]) {
    static_assert(std::variant_size_v<V> == N, "one tag per alternative");
    TaggedDesc<W, V, N> desc{name, tag_key, member, {}};
    for (std::size_t i = 0; i < N; ++i) {
        desc.tags[i] = tags[i];
    }
    return desc;
}

// The text of an enumeration value (the empty view for a value outside the table).
template <class E>
constexpr std::string_view enum_text(E value)
    requires requires { describe(Tag<E>{}).values; }
{
    for (const auto& [v, text] : describe(Tag<E>{}).values) {
        if (v == value) {
            return text;
        }
    }
    return {};
}

// The value whose text is exactly `text`, if any.
template <class E>
constexpr std::optional<E> enum_from_text(std::string_view text)
    requires requires { describe(Tag<E>{}).values; }
{
    for (const auto& [v, t] : describe(Tag<E>{}).values) {
        if (t == text) {
            return v;
        }
    }
    return std::nullopt;
}

} // namespace zel::json
