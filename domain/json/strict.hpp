#pragma once
// The one strict JSON layer of ZEL Desktop: parsing, typed reading with the usual serde-style
// refusal texts, and writing with keys in declared order.
//
//   auto doc = json::parse(text);                       // Result<Value>; repeated keys kept
//   auto type = json::from_value<MeetingType>(*doc);    // Result<MeetingType>
//   auto list = json::from_text<std::vector<Section>>(text);
//   std::string out = json::to_text(type.value());      // compact, keys in declared order
//
// Reading rules, for every type:
//   std::string      a JSON string                       ("a string")
//   bool             true or false                       ("a boolean")
//   integers         a JSON integer within the range      ("i64", "u32", …); a fraction or a
//                    quoted number is refused, a number out of range is an "invalid value"
//   double / float   any JSON number                     ("f64")
//   std::optional<T> null reads as empty, anything else as T
//   std::vector<T>   an array whose every element reads  ("a sequence")
//   std::map<K, T>   an object (string keys; a repeated key: the last one wins)  ("a map")
//   std::array<T, N> an array of exactly N elements
//   Sifted<T>        an array; the elements that do not read are left out
//   Value            any JSON; repeated keys collapse (the last value wins, at the first place)
//   records          an object by their keys (unknown keys skipped, a repeated known key
//                    refused), or an array of their readable fields in declared order; a
//                    `lenient` field keeps its default where its value does not read
//   enumerations     one of their strings, exactly (or an object with that single key and null)
//   tagged variants  an object with the tag key naming the alternative, whose record is read
//                    from the same object (see json::tagged)
//   custom types     their own `read_json` / `write_json` (see describe.hpp)
//
// A failed read returns no partial value: only the first refusal's text. Refusals of a record's
// own keys come in document order (a bad value before a repeated key reports the bad value);
// missing required keys are reported after the last key, the first in declared order.
//
// Array form of a record: element i is the i-th readable field (write-only fields have no
// element); null is fine for optional fields; an array may stop early only where every field
// after its end is `defaulted`; a longer array is refused.
//
// Note: `Result<Value>` cannot be built implicitly from a Value (Value converts to anything);
// write `Result<Value>(boost::system::in_place_value, std::move(v))`.
#include <concepts>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json/describe.hpp"

namespace zel::json {

// ---- Parsing and writing text -------------------------------------------------------------

// Parses one JSON document (RFC 8259, nothing after it but white space). Objects keep repeated
// keys in document order. Nesting deeper than 128 arrays/objects is refused.
Result<Value> parse(std::string_view text);

// Parses `text` as `parse` does (the same value, the same refusals), taking the text's own
// buffer for the value of its longest string when that string has at least `long_string`
// bytes, all of them printable ASCII without a backslash: a page's frame that carries a file
// as base64 becomes the arguments whose text is the frame's buffer, with no copy of it. The
// text is left empty when its buffer was taken, and as it was on a refusal.
Result<Value> parse_taking(std::string& text, std::size_t long_string = 1 << 20);

// Compact JSON text (no spaces, no line breaks), keys in the value's order. Invalid UTF-8 in a
// string is replaced by U+FFFD; numbers that are not finite are written as null.
std::string write(const Value& value);

// `text`, which must be valid UTF-8, as `write` writes a string (quote, backslash and control
// characters escaped), appended to `out`: for long texts written a piece at a time.
void write_string(std::string& out, std::string_view text);

// The member named `key` of an object (its last occurrence), or nullptr when the value is not
// an object or has no such key.
const Value* find(const Value& object, std::string_view key);
Value* find(Value& object, std::string_view key);

// A copy in which each object holds each key once: the last value given, at the place of the
// first occurrence.
Value without_repeats(const Value& value);

// ---- A long document, read in pieces ------------------------------------------------------
//
// A document too long to hold whole (a backup's table dump) read as it arrives: the elements
// of the arrays that `Pieces::wanted` names go to `Pieces::element` one at a time, each as soon
// as it ends, and those arrays stay empty in the document returned; everything else is kept
// as `parse` keeps it.
//
//   struct Rows : json::Pieces {
//       bool wanted(std::span<const std::string> path) override { return path.size() == 2 && path[0] == "tabelas"; }
//       bool element(std::span<const std::string> path, json::Value row) override { insert(path[1], row); return true; }
//   } rows;
//   auto rest = json::parse_in_pieces(read, rows, {.element_bytes = 64 << 20, .kept_bytes = 1 << 20});
//
// `path` is the keys of the objects around the array, outermost first (an array inside an
// array is never read in pieces). `read` puts up to `buffer.size()` bytes of the text in the
// buffer and answers how many it put there: 0 ends the text, none says the text cannot be read
// on (the reading then fails, even after a whole document).
class Pieces {
public:
    virtual ~Pieces() = default;
    // Whether the elements of the array at `path` are handed out one at a time.
    virtual bool wanted(std::span<const std::string> path) = 0;
    // Such an array begins; `so_far` is the document as read up to here. False stops the reading.
    virtual bool begin(std::span<const std::string> /*path*/, const Value& /*so_far*/) { return true; }
    // One whole element of such an array. False stops the reading.
    virtual bool element(std::span<const std::string> path, Value element) = 0;
};

// What one reading in pieces may hold at once: the text of one element (and of any one token
// or run of white space), and the text of everything kept in the returned document.
struct PieceLimits {
    std::size_t element_bytes = 0;
    std::size_t kept_bytes = 0;
};

using PieceReader = std::function<std::optional<std::size_t>(std::span<char> buffer)>;

// The document without the elements handed out, or the refusal: a text that is not one JSON
// document (as `parse` refuses it), a limit passed ("… over the limit"), a stop asked by
// `pieces` ("reading stopped"), or a text that `read` could not give ("text unreadable").
Result<Value> parse_in_pieces(const PieceReader& read, Pieces& pieces, PieceLimits limits);

// ---- Refusal texts (for hand-written readers) ---------------------------------------------

// How a found value is described: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string unexpected(const Value& found);

Error invalid_type(const Value& found, std::string_view expected);   // invalid type: …, expected …
Error invalid_value(const Value& found, std::string_view expected);  // invalid value: …, expected …
Error invalid_length(std::size_t length, std::string_view expected); // invalid length N, expected …
Error missing_field(std::string_view key);                           // missing field `key`
Error duplicate_field(std::string_view key);                         // duplicate field `key`
Error unknown_variant(std::string_view found, std::span<const std::string_view> expected);
Error untagged_mismatch(std::string_view name); // data did not match any variant of untagged enum …
Error custom(std::string message);

// ---- Typed reading and writing ------------------------------------------------------------

template <class T>
Result<T> from_value(const Value& value);

template <class T>
Result<T> from_text(std::string_view text);

template <class T>
Value to_value(const T& value);

template <class T>
std::string to_text(const T& value);

// Appends a record's keys, in declared order, to an existing object (for replies that extend a
// record with keys of their own).
template <class R>
void write_fields(Value& object, const R& record);

// ---- Machinery ----------------------------------------------------------------------------

namespace detail {

using Failure = std::optional<Error>; // empty: read

template <class T>
concept DescribedRecord = requires { describe(Tag<T>{}).fields; };
template <class T>
concept DescribedEnum = requires { describe(Tag<T>{}).values; };
template <class T>
concept DescribedTagged = requires { describe(Tag<T>{}).tag_key; };
template <class T>
concept CustomRead = requires(const Value& v) {
    { read_json(Tag<T>{}, v) } -> std::same_as<Result<T>>;
};
template <class T>
concept CustomWrite = requires(const T& t) {
    { write_json(t) } -> std::same_as<Value>;
};

Failure read_string(const Value& v, std::string& out);
Failure read_bool(const Value& v, bool& out);
Failure read_signed(const Value& v, std::int64_t low, std::int64_t high, std::string_view name,
                    std::int64_t& out);
Failure read_unsigned(const Value& v, std::uint64_t high, std::string_view name, std::uint64_t& out);
Failure read_double(const Value& v, std::string_view name, double& out);
Failure read_enum_name(const Value& v, std::span<const std::string_view> names, std::size_t& index);
Value::object_t& object_of(Value& v);
std::string record_expectation(std::string_view name);
std::string record_length_expectation(std::string_view name, std::size_t count);

template <class T>
struct Codec; // defined for every readable / writable type below

template <class T>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
    }
}

template <>
struct Codec<std::string> {
    static Failure read(const Value& v, std::string& out) { return read_string(v, out); }
    static void write(Value& out, const std::string& in) { out = in; }
};

template <>
struct Codec<bool> {
    static Failure read(const Value& v, bool& out) { return read_bool(v, out); }
    static void write(Value& out, bool in) { out = in; }
};

template <class T>
    requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>)
struct Codec<T> {
    static Failure read(const Value& v, T& out) {
        if constexpr (std::is_signed_v<T>) {
            std::int64_t n = 0;
            auto failure = read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                       integer_name<T>(), n);
            out = static_cast<T>(n);
            return failure;
        } else {
            std::uint64_t n = 0;
            auto failure = read_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>(), n);
            out = static_cast<T>(n);
            return failure;
        }
    }
    static void write(Value& out, T in) {
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<std::int64_t>(in);
        } else {
            out = static_cast<std::uint64_t>(in);
        }
    }
};

template <std::floating_point T>
struct Codec<T> {
    static Failure read(const Value& v, T& out) {
        double d = 0;
        auto failure = read_double(v, sizeof(T) == 4 ? "f32" : "f64", d);
        out = static_cast<T>(d);
        return failure;
    }
    static void write(Value& out, T in) { out = static_cast<double>(in); }
};

template <>
struct Codec<Value> {
    static Failure read(const Value& v, Value& out) {
        out = without_repeats(v);
        return std::nullopt;
    }
    static void write(Value& out, const Value& in) { out = in; }
};

template <class T>
struct Codec<std::optional<T>> {
    static Failure read(const Value& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return std::nullopt;
        }
        return Codec<T>::read(v, out.emplace());
    }
    static void write(Value& out, const std::optional<T>& in) {
        if (in) {
            Codec<T>::write(out, *in);
        } else {
            out = nullptr;
        }
    }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
    static Failure read(const Value& v, std::vector<T, A>& out) {
        if (!v.is_array()) {
            return invalid_type(v, "a sequence");
        }
        const auto& items = v.get_ref<const Value::array_t&>();
        out.clear();
        out.reserve(items.size());
        for (const auto& item : items) {
            if (auto failure = Codec<T>::read(item, out.emplace_back())) {
                return failure;
            }
        }
        return std::nullopt;
    }
    static void write(Value& out, const std::vector<T, A>& in) {
        out = Value::array();
        auto& items = out.get_ref<Value::array_t&>();
        items.reserve(in.size());
        for (const auto& item : in) {
            Codec<T>::write(items.emplace_back(), item);
        }
    }
};

template <class T>
struct Codec<Sifted<T>> {
    static Failure read(const Value& v, Sifted<T>& out) {
        if (!v.is_array()) {
            return invalid_type(v, "a sequence");
        }
        out.clear();
        for (const auto& item : v.get_ref<const Value::array_t&>()) {
            T element{};
            if (!Codec<T>::read(item, element)) {
                out.push_back(std::move(element));
            }
        }
        return std::nullopt;
    }
    static void write(Value& out, const Sifted<T>& in) { Codec<std::vector<T>>::write(out, in); }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static Failure read(const Value& v, std::array<T, N>& out) {
        static const std::string expected = "an array of length " + std::to_string(N);
        if (!v.is_array()) {
            return invalid_type(v, expected);
        }
        const auto& items = v.get_ref<const Value::array_t&>();
        if (items.size() < N) {
            return invalid_length(items.size(), expected);
        }
        if (items.size() > N) {
            return invalid_length(items.size(), "fewer elements in array");
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (auto failure = Codec<T>::read(items[i], out[i])) {
                return failure;
            }
        }
        return std::nullopt;
    }
    static void write(Value& out, const std::array<T, N>& in) {
        out = Value::array();
        auto& items = out.get_ref<Value::array_t&>();
        for (const auto& item : in) {
            Codec<T>::write(items.emplace_back(), item);
        }
    }
};

template <class Map>
struct MapCodec {
    using T = typename Map::mapped_type;
    static Failure read(const Value& v, Map& out) {
        if (!v.is_object()) {
            return invalid_type(v, "a map");
        }
        out.clear();
        for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) {
            T value{};
            if (auto failure = Codec<T>::read(item, value)) {
                return failure;
            }
            out.insert_or_assign(key, std::move(value));
        }
        return std::nullopt;
    }
    static void write(Value& out, const Map& in) {
        out = Value::object();
        auto& members = object_of(out);
        for (const auto& [key, item] : in) {
            Codec<T>::write(members.emplace_back(key, Value()).second, item);
        }
    }
};

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> : MapCodec<std::map<std::string, T, C, A>> {};
template <class T, class H, class E, class A>
struct Codec<std::unordered_map<std::string, T, H, E, A>>
    : MapCodec<std::unordered_map<std::string, T, H, E, A>> {};

template <DescribedEnum E>
struct Codec<E> {
    static constexpr auto desc = describe(Tag<E>{});
    static constexpr auto names = [] {
        std::array<std::string_view, desc.values.size()> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = desc.values[i].second;
        }
        return out;
    }();
    static Failure read(const Value& v, E& out) {
        std::size_t index = 0;
        if (auto failure = read_enum_name(v, names, index)) {
            return failure;
        }
        out = desc.values[index].first;
        return std::nullopt;
    }
    static void write(Value& out, E in) { out = std::string(enum_text(in)); }
};

template <DescribedRecord R>
struct Codec<R> {
    static constexpr auto desc = describe(Tag<R>{});
    static constexpr std::size_t count = std::tuple_size_v<decltype(desc.fields)>;

    template <class F>
    using member_t = std::remove_cvref_t<decltype(std::declval<R&>().*(std::declval<F>().member))>;

    static constexpr std::size_t readable = [] {
        std::size_t n = 0;
        std::apply([&](const auto&... f) { ((n += f.presence == Presence::WriteOnly ? 0 : 1), ...); },
                   desc.fields);
        return n;
    }();

    static Failure read(const Value& v, R& out) {
        if (v.is_object()) {
            return read_object(v.get_ref<const Value::object_t&>(), out);
        }
        if (v.is_array()) {
            return read_array(v.get_ref<const Value::array_t&>(), out);
        }
        return invalid_type(v, record_expectation(desc.name));
    }

    static Failure read_object(const Value::object_t& members, R& out) {
        std::array<bool, count> seen{};
        for (const auto& member : members) {
            const std::string& key = member.first; // (named, not bound: lambdas capture it below)
            const Value& item = member.second;
            Failure failure;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (void)(read_member<I>(key, item, seen, out, failure) || ...); // (void): a record may have no field
            }(std::make_index_sequence<count>{});
            if (failure) {
                return failure;
            }
        }
        // The first required field (in declared order) that never came.
        Failure missing;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((!seen[I] && std::get<I>(desc.fields).presence == Presence::Required &&
                    (missing = missing_field(std::get<I>(desc.fields).key), true)) ||
                   ...);
        }(std::make_index_sequence<count>{});
        return missing;
    }

    // A lenient field that does not read keeps the member as it was (its default).
    template <class M>
    static Failure read_field(Presence presence, const Value& item, M& member) {
        if (presence != Presence::Lenient) {
            return Codec<M>::read(item, member);
        }
        M read{};
        if (!Codec<M>::read(item, read)) {
            member = std::move(read);
        }
        return std::nullopt;
    }

    // True when `key` names field I (whether or not reading it failed).
    template <std::size_t I>
    static bool read_member(const std::string& key, const Value& item, std::array<bool, count>& seen, R& out,
                            Failure& failure) {
        constexpr auto field = std::get<I>(desc.fields);
        if constexpr (field.presence == Presence::WriteOnly) {
            return false;
        } else {
            if (key != field.key) {
                return false;
            }
            if (seen[I]) {
                failure = duplicate_field(field.key);
                return true;
            }
            seen[I] = true;
            using M = member_t<decltype(field)>;
            failure = read_field<M>(field.presence, item, out.*(field.member));
            return true;
        }
    }

    static Failure read_array(const Value::array_t& items, R& out) {
        std::size_t next = 0;
        Failure failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (read_element<I>(items, next, out, failure) && ...);
        }(std::make_index_sequence<count>{});
        if (failure) {
            return failure;
        }
        if (next < items.size()) {
            return invalid_length(items.size(), "fewer elements in array");
        }
        return std::nullopt;
    }

    // False once reading must stop.
    template <std::size_t I>
    static bool read_element(const Value::array_t& items, std::size_t& next, R& out, Failure& failure) {
        constexpr auto field = std::get<I>(desc.fields);
        if constexpr (field.presence == Presence::WriteOnly) {
            return true;
        } else {
            using M = member_t<decltype(field)>;
            if (next < items.size()) {
                failure = read_field<M>(field.presence, items[next++], out.*(field.member));
                return !failure;
            }
            if (field.presence == Presence::Defaulted || field.presence == Presence::Lenient) {
                return true;
            }
            failure = invalid_length(items.size(), record_length_expectation(desc.name, readable));
            return false;
        }
    }

    static void write(Value& out, const R& in) {
        out = Value::object();
        write_members(out, in);
    }

    static void write_members(Value& out, const R& in) {
        auto& members = object_of(out);
        std::apply(
            [&](const auto&... field) {
                (
                    [&] {
                        using M = member_t<decltype(field)>;
                        const M& member = in.*(field.member);
                        if constexpr (requires { member.has_value(); }) {
                            if (field.omit_when_empty && !member.has_value()) {
                                return;
                            }
                        }
                        Codec<M>::write(members.emplace_back(std::string(field.key), Value()).second, member);
                    }(),
                    ...);
            },
            desc.fields);
    }
};

template <DescribedTagged W>
struct Codec<W> {
    static constexpr auto desc = describe(Tag<W>{});
    using V = std::remove_cvref_t<decltype(std::declval<W&>().*(desc.member))>;
    static constexpr std::size_t count = desc.tags.size();

    static Failure read(const Value& v, W& out) {
        if (!v.is_object()) {
            return invalid_type(v, "internally tagged enum " + std::string(desc.name));
        }
        const Value* tag = nullptr;
        for (const auto& member : v.get_ref<const Value::object_t&>()) {
            if (member.first == desc.tag_key) {
                if (tag != nullptr) {
                    return duplicate_field(desc.tag_key);
                }
                tag = &member.second;
            }
        }
        if (tag == nullptr) {
            return missing_field(desc.tag_key);
        }
        if (!tag->is_string()) {
            return invalid_type(*tag, "variant identifier");
        }
        std::size_t index = 0;
        if (auto failure = read_enum_name(*tag, desc.tags, index)) {
            return failure;
        }
        Failure failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index && (failure = read_alternative<I>(v, out), true)) || ...);
        }(std::make_index_sequence<count>{});
        return failure;
    }

    template <std::size_t I>
    static Failure read_alternative(const Value& v, W& out) {
        using A = std::variant_alternative_t<I, V>;
        A alternative{};
        if (auto failure = Codec<A>::read_object(v.get_ref<const Value::object_t&>(), alternative)) {
            return failure;
        }
        (out.*(desc.member)).template emplace<I>(std::move(alternative));
        return std::nullopt;
    }

    static void write(Value& out, const W& in) {
        const V& variant = in.*(desc.member);
        out = Value::object();
        object_of(out).emplace_back(std::string(desc.tag_key), Value(std::string(desc.tags[variant.index()])));
        std::visit([&](const auto& alternative) {
            Codec<std::remove_cvref_t<decltype(alternative)>>::write_members(out, alternative);
        }, variant);
    }
};

template <class T>
    requires(!DescribedRecord<T> && !DescribedEnum<T> && !DescribedTagged<T> && (CustomRead<T> || CustomWrite<T>))
struct Codec<T> {
    static Failure read(const Value& v, T& out)
        requires CustomRead<T>
    {
        auto result = read_json(Tag<T>{}, v);
        if (!result) {
            return result.error();
        }
        out = std::move(*result);
        return std::nullopt;
    }
    static void write(Value& out, const T& in)
        requires CustomWrite<T>
    {
        out = write_json(in);
    }
};

} // namespace detail

template <class T>
Result<T> from_value(const Value& value) {
    T out{};
    if (auto failure = detail::Codec<T>::read(value, out)) {
        return Result<T>(boost::system::in_place_error, std::move(*failure));
    }
    return Result<T>(boost::system::in_place_value, std::move(out));
}

template <class T>
Result<T> from_text(std::string_view text) {
    auto doc = parse(text);
    if (!doc) {
        return Result<T>(boost::system::in_place_error, doc.error());
    }
    return from_value<T>(*doc);
}

template <class T>
Value to_value(const T& value) {
    Value out;
    detail::Codec<T>::write(out, value);
    return out;
}

template <class T>
std::string to_text(const T& value) {
    return write(to_value(value));
}

// A reply from outside read as far as it goes, for records whose fields are all `lenient` (or
// optional): an object the record refuses (a repeated key, a missing required key) and anything
// that is no object at all give the record's defaults. Never fails.
template <class R>
R read_or_empty(const Value& value) {
    if (!value.is_object()) {
        return R{};
    }
    auto read = from_value<R>(value);
    return read ? std::move(*read) : R{};
}

template <class R>
void write_fields(Value& object, const R& record) {
    if (!object.is_object()) {
        object = Value::object();
    }
    detail::Codec<R>::write_members(object, record);
}

} // namespace zel::json
