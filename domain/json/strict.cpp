/*
 * Turns JSON text into a `Value` and back, and supplies the checks and error wordings used when a
 * `Value` is read into C++ types. The library's parser sends events to `Events`, which tidies
 * syntax errors and passes values on as put, open and close calls to `Builder` for a whole text or
 * to `PieceBuilder` for a streamed one. Both append straight to the object's member list, so
 * repeated keys survive until `find` or `without_repeats` settles them. A handler that returns
 * false stops the parse, and its reason waits in `failure` for the calling parse function to turn
 * into an `Error`. The readers in `detail` return an empty `Failure` on success and leave their
 * output untouched on a refusal.
 */
#include "domain/json/strict.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <istream>
#include <optional>
#include <utility>
#include <limits>
#include <streambuf>
#include <unordered_map>
#include <unordered_set>

namespace zel::json {

// The source location is dropped: only the message travels with the exception.
void throw_exception_from_error(const Error& error, const boost::source_location&) {
    throw ReadFailed(error.message);
}

namespace {

// 128 nested containers are accepted and the 129th is refused. For parsed documents this also
// bounds the recursion of `collapse` and `has_repeats`, which go one call deeper per level.
constexpr std::size_t kMaxDepth = 128;

// The parser's events as the values a builder (`B`) puts, opens and closes.
template <class B>
class Events {
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    Value root;
    std::string failure;
    // Zero stands for "no position noted"; the parse functions then put in the size of the text or
    // the stream's position.
    std::size_t failure_byte = 0;
    bool ended_early = false;

    bool null() { return self().put(Value(nullptr)); }
    bool boolean(bool v) { return self().put(Value(v)); }
    bool number_integer(number_integer_t v) { return self().put(Value(v)); }
    bool number_unsigned(number_unsigned_t v) { return self().put(Value(v)); }
    bool number_float(number_float_t v, const string_t&) { return self().put(Value(v)); }
    bool string(string_t& v) { return self().put(Value(std::move(v))); }
    bool binary(binary_t&) { return false; } // not produced by the JSON text parser

    bool start_object(std::size_t) { return self().open(Value::object()); }
    bool start_array(std::size_t) { return self().open(Value::array()); }
    bool end_object() { return self().close(); }
    bool end_array() { return self().close(); }

    // The position is taken as the parser counts it. Returning false makes `sax_parse` return
    // false instead of going on after the error.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        failure = tidy(ex.what());
        failure_byte = position;
        // This rests on the library's own wording, so a change of that phrase in the library would
        // silently leave the flag unset.
        ended_early = failure.find("unexpected end of input") != std::string::npos;
        return false;
    }

private:
    // Static dispatch: `B` must be the class that derives from `Events<B>`, otherwise this cast is
    // undefined behaviour.
    B& self() { return static_cast<B&>(*this); }

    // The parser's message without its library prefix and without the text it last read
    // (which could be part of a token or a password).
    static std::string tidy(std::string message) {
        // Drops a prefix such as "[json.exception.parse_error.101] ", up to and including the
        // first "] ".
        if (auto end = message.find("] "); message.starts_with("[json.exception") && end != std::string::npos) {
            message.erase(0, end + 2);
        }
        // Cuts from "; last read: " up to the "; expected " part, which is kept because it tells
        // what was missing; with no such part the cut runs to the end.
        if (auto last = message.find("; last read: "); last != std::string::npos) {
            auto rest = message.find("; expected ", last);
            message.erase(last, rest == std::string::npos ? std::string::npos : rest - last);
        }
        return message;
    }
};

// Builds a Value from the parser's events, keeping repeated object keys in document order.
// It can note where the string literal numbered `marked` (keys and values counted together,
// in document order) lands: the indexes from the root down to its value.
class Builder : public Events<Builder> {
    // The base calls `put`, `open` and `close`, which are private here.
    friend class Events<Builder>;

public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    // To be set before parsing starts; with `none` no literal is noted.
    std::size_t marked = none;
    std::optional<std::vector<std::size_t>> marked_at; // stays empty when that literal is a key

    // A key counts as a literal but is not compared with `marked`, which is why `marked_at` stays
    // unset when the marked literal is a key.
    bool key(string_t& k) {
        ++literals_;
        key_ = std::move(k);
        return true;
    }
    // Hides the base's `string`. The parser is given a `Builder*`, so it calls this one and the
    // count stays in step with the text.
    bool string(string_t& v) {
        if (literals_++ == marked) {
            // Each open container's last member leads down; the innermost one's next member is
            // the one this string becomes.
            std::vector<std::size_t> at;
            for (Value* open : open_) at.push_back(open->is_array() ? open->size() : detail::object_of(*open).size());
            // For `{"a":[1,"x"]}` with literal 1 marked, both open containers hold one member, so
            // the sizes are 1 and 1. The outer one drops to 0, giving the path 0, 1: first member
            // of the object, second item of the array. A string at the root gives an empty path,
            // which is still a set `marked_at`.
            for (std::size_t i = 0; i + 1 < at.size(); ++i) --at[i];
            marked_at = std::move(at);
        }
        return put(Value(std::move(v)));
    }

private:
    std::size_t literals_ = 0;
    // Pointers into the tree under `root`, outermost first. They stay valid because only the
    // innermost container grows; its parent can reallocate its members only after the child has
    // closed and left this list.
    std::vector<Value*> open_;
    std::string key_;
    bool has_root_ = false;

    // Makes the place for the next value: the root, a new last item, or a new member under the key
    // read just before.
    Value* put_slot() {
        if (open_.empty()) {
            has_root_ = true;
            return &root;
        }
        Value& parent = *open_.back();
        if (parent.is_array()) {
            return &parent.get_ref<Value::array_t&>().emplace_back();
        }
        // `emplace_back` is the underlying vector's, with no look-up by key. The ordered map's own
        // `emplace` or `operator[]` would find the earlier member and lose the repeat.
        return &detail::object_of(parent).emplace_back(std::move(key_), Value()).second;
    }

    bool put(Value v) {
        *put_slot() = std::move(v);
        return true;
    }

    bool open(Value empty) {
        // Checked before a slot is made. No position is noted here, so `failure_byte` stays 0 and
        // the caller fills it in.
        if (open_.size() >= kMaxDepth) {
            failure = "recursion limit exceeded";
            return false;
        }
        Value* slot = put_slot();
        *slot = std::move(empty);
        open_.push_back(slot);
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }
};

// A float as the usual shortest round-trip text: 2.5, 1.0, 1e20, 1.5e-7, 0.001.
std::string float_text(double d) {
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d < 0 ? "-inf" : "inf";
    }
    char buf[64];
    // Scientific form without a precision is the shortest round-trip form, at most 24 characters
    // for a double, so the buffer cannot run out and `ec` needs no check.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, end);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exp10 = std::stoi(sci.substr(e + 1));
    const int length = static_cast<int>(digits.size());
    const int k = exp10 - (length - 1); // value = digits × 10^k
    const int kk = length + k;
    std::string out = sign;
    // A whole number of up to 16 digits: 1e15 has `k` = 15 and `kk` = 16 and is written out in
    // full with ".0". 1e16 has `kk` = 17 and falls through to the exponent form.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.001 has digits "1", `k` = -3 and `kk` = -2, so two zeros follow the point. The
        // smallest power of ten written this way is 0.00001 (`kk` = -4); 1e-6 takes the exponent
        // form.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // `kk - 1` equals the exponent read above, now without a plus sign or leading zeros:
        // 1.5e-7 has `k` = -8 and `kk` = -6, so "e-7".
        out += std::to_string(kk - 1);
    }
    return out;
}

// A string as its debug form: quoted, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Unsigned, so that bytes of 0x80 and over do not compare as less than 0x20 where char is
    // signed; they are copied as they are.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// Copies a value with repeated keys merged at every level: a key keeps its first place and takes
// its last value. `{"a":1,"b":2,"a":3}` becomes `{"a":3,"b":2}`.
Value collapse(const Value& v) {
    if (v.is_array()) {
        Value out = Value::array();
        auto& items = out.get_ref<Value::array_t&>();
        items.reserve(v.size());
        for (const auto& item : v.get_ref<const Value::array_t&>()) {
            items.push_back(collapse(item));
        }
        return out;
    }
    if (v.is_object()) {
        Value out = Value::object();
        auto& members = detail::object_of(out);
        // Key to index in `members`. The views point at the keys of `v`, which does not change;
        // views of the copied keys would dangle when `members` grows and moves its strings.
        std::unordered_map<std::string_view, std::size_t> place;
        for (const auto& member : v.get_ref<const Value::object_t&>()) {
            auto [it, fresh] = place.try_emplace(member.first, members.size());
            if (fresh) {
                members.emplace_back(member.first, collapse(member.second));
            } else {
                (members.begin() + static_cast<std::ptrdiff_t>(it->second))->second = collapse(member.second);
            }
        }
        return out;
    }
    return v;
}

// Looks at every level and stops at the first repeat. The same key in two different objects is not
// a repeat.
bool has_repeats(const Value& v) {
    if (v.is_array()) {
        for (const auto& item : v.get_ref<const Value::array_t&>()) {
            if (has_repeats(item)) {
                return true;
            }
        }
        return false;
    }
    if (v.is_object()) {
        const auto& members = v.get_ref<const Value::object_t&>();
        std::unordered_set<std::string_view> keys;
        keys.reserve(members.size());
        for (const auto& member : members) {
            if (!keys.insert(member.first).second || has_repeats(member.second)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

Result<Value> parse(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        // The two flags mean that the text must end after the one document, and that comments are
        // syntax errors.
        ok = Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json, true, false);
    } catch (const std::exception& ex) { // the library's own faults only; syntax errors come back above
        return Error{ex.what(), text.size()};
    }
    if (!ok) {
        // The depth limit stops the parser without a position: it counts as the whole text.
        if (builder.failure_byte == 0) builder.failure_byte = text.size();
        return Error{builder.failure.empty() ? "invalid JSON" : builder.failure, builder.failure_byte,
                     builder.ended_early};
    }
    // The tag picks the value side outright; `Value` converts from a great many types, so a plain
    // conversion would leave the choice to overload resolution.
    return Result<Value>(boost::system::in_place_value, std::move(builder.root));
}

namespace {

// The longest string literal of a JSON text that can be taken as it is (printable ASCII, no
// backslash): its number among the text's literals (keys and values alike, in order) and the
// bytes between its quotes. None when the text has no such literal of `least` bytes, or does
// not even lex as a run of literals (a quote left open).
struct Literal {
    std::size_t number = 0;
    std::size_t begin = 0, end = 0;
};
// With `least` 4, `{"k":"abcdef"}` skips literal 0 ("k", one byte) and gives literal 1 with
// `begin` 6 and `end` 12. Of several equally long literals the first is kept.
std::optional<Literal> longest_plain_literal(std::string_view text, std::size_t least) {
    std::optional<Literal> best;
    std::size_t number = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const std::size_t begin = i + 1;
        bool plain = true;
        std::size_t j = begin;
        for (; j < text.size() && text[j] != '"'; ++j) {
            const auto c = static_cast<unsigned char>(text[j]);
            if (c == '\\') {
                plain = false;
                // Stepping over the escaped character keeps `\"` from ending the literal. An
                // escape at the very end pushes `j` past the text, which the size check below
                // catches.
                ++j; // the escaped character
            } else if (c < 0x20 || c >= 0x7f) {
                plain = false;
            }
        }
        if (j >= text.size()) return std::nullopt;
        if (plain && j - begin >= least && (!best || j - begin > best->end - best->begin)) best = Literal{number, begin, j};
        // Literals that are not plain are counted too, since the number must agree with the one
        // `Builder` reaches.
        ++number;
        i = j;
    }
    return best;
}

} // namespace

// Parses without copying the longest plain string: the rest is parsed with an empty string in its
// place, then the buffer of `text` is put there. On that route `text` is left empty; every
// fallback to `parse` happens before `text` is touched, so error positions refer to the full text
// and `text` keeps its content.
Result<Value> parse_taking(std::string& text, std::size_t long_string) {
    // At least one byte, so that a `long_string` of 0 does not select an empty literal, which has
    // nothing to take out.
    const auto literal = longest_plain_literal(text, std::max<std::size_t>(long_string, 1));
    if (!literal) return parse(text);
    // The text without that literal's bytes ("" in their place) reads as the same document
    // with an empty string there: a literal stays a literal.
    std::string rest;
    rest.reserve(text.size() - (literal->end - literal->begin));
    rest.append(text, 0, literal->begin);
    rest.append(text, literal->end, std::string::npos);
    Builder builder;
    builder.marked = literal->number;
    bool ok = false;
    try {
        ok = Value::sax_parse(rest.begin(), rest.end(), &builder, Value::input_format_t::json, true, false);
    } catch (const std::exception&) {
        ok = false;
    }
    // A text that does not read, or whose long literal is a key, is read whole as `parse` reads it.
    if (!ok || !builder.marked_at) return parse(text);
    // Follows the noted indexes down from the root. An index is used rather than a key because
    // repeated keys would make a key ambiguous.
    Value* slot = &builder.root;
    for (const std::size_t index : *builder.marked_at) {
        if (slot->is_array() && index < slot->size()) {
            slot = &(*slot)[index];
        } else if (slot->is_object() && index < detail::object_of(*slot).size()) {
            slot = &(detail::object_of(*slot).begin() + static_cast<std::ptrdiff_t>(index))->second;
        } else {
            return parse(text); // never: the builder noted where it put the string
        }
    }
    // The place must hold the empty string put in by the cut. Checking it before the buffer is
    // changed keeps the fallback possible.
    if (!slot->is_string() || !slot->get_ref<const std::string&>().empty()) return parse(text);
    // The literal's bytes moved to the front of the text's own buffer, which becomes the value.
    std::memmove(text.data(), text.data() + literal->begin, literal->end - literal->begin);
    // The two ranges may overlap, hence `memmove` above, and the shrinking must come after the
    // move. The string keeps the capacity of the whole text.
    text.resize(literal->end - literal->begin);
    *slot = Value(std::exchange(text, std::string()));
    return Result<Value>(boost::system::in_place_value, std::move(builder.root));
}

// Compact, on one line, with non-ASCII characters written as they are. Bytes that are not valid
// UTF-8 become the replacement character; the library's default handler would throw instead.
std::string write(const Value& value) {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Appends to `out` without clearing it. Bytes from 0x7f up go through unchecked, so the output is
// valid UTF-8 only if `text` is, unlike `write`, which replaces bad bytes.
void write_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the bytes that go as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the plain bytes gathered before this one, then starts the next run just after
        // it.
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

// Goes through all members rather than stopping at the first match, so a repeated key gives its
// last value, as in `collapse`. The result points into `object`; null means no such key or not an
// object.
const Value* find(const Value& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const Value* found = nullptr;
    for (const auto& [k, item] : object.get_ref<const Value::object_t&>()) {
        if (k == key) {
            found = &item;
        }
    }
    return found;
}

// `as_const` selects the const overload; without it this function would call itself. Casting the
// const away is sound because `object` came in as non-const.
Value* find(Value& object, std::string_view key) { return const_cast<Value*>(find(std::as_const(object), key)); }

Value without_repeats(const Value& value) {
    // Most values have no repeated keys: copy them as they are.
    return has_repeats(value) ? collapse(value) : value;
}

namespace {

// The text as a stream for the parser, a buffer at a time; it knows how far the parser has
// read, and ends the text early when the parser has gone too long without an event (one
// token, or a run of white space, longer than an element may be).
class PieceStream : public std::streambuf {
public:
    // Keeps a reference to the reader, which must outlive the stream.
    PieceStream(const PieceReader& read, std::size_t gap_limit) : read_(read), gap_limit_(gap_limit) {}

    // Bytes the parser has taken so far.
    std::size_t position() const { return delivered_ - static_cast<std::size_t>(egptr() - gptr()); }
    // The parser produced an event at `at`.
    void mark(std::size_t at) { mark_ = at; }
    bool over_limit() const { return over_limit_; }
    bool failed() const { return failed_; }

protected:
    // Refills the buffer once the parser has used it up. The end is remembered in `ended_`, so the
    // reader is not called again after it has ended or failed.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (ended_) return traits_type::eof();
        // At a refill all delivered bytes have been read, so the difference is the text since the
        // last event. With a limit of 100000 and full 65536-byte reads without an event, the
        // second refill passes (65536) and the next ends the text (131072). A gap can thus overrun
        // the limit by up to one buffer before it is noticed here.
        if (delivered_ - mark_ > gap_limit_) {
            over_limit_ = ended_ = true;
            return traits_type::eof();
        }
        const auto got = read_(std::span<char>(buffer_.data(), buffer_.size()));
        if (!got) failed_ = true;
        // A count larger than the buffer is capped, so the read area cannot reach past its end.
        const auto n = got ? std::min(*got, buffer_.size()) : 0;
        if (n == 0) {
            ended_ = true;
            return traits_type::eof();
        }
        delivered_ += n;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    const PieceReader& read_;
    std::size_t gap_limit_;
    std::array<char, 64 * 1024> buffer_{};
    std::size_t delivered_ = 0;
    std::size_t mark_ = 0;
    bool ended_ = false;
    bool over_limit_ = false;
    bool failed_ = false;
};

// Builds the kept document from the parser's events as `Builder` does, except inside the
// arrays read in pieces: there each element is built apart and handed out when it ends.
class PieceBuilder : public Events<PieceBuilder> {
    friend class Events<PieceBuilder>;

public:
    PieceBuilder(Pieces& pieces, PieceStream& stream, PieceLimits limits)
        : pieces_(pieces), stream_(stream), limits_(limits) {}

    // Keys inside an element are kept apart from the kept document's key, since the two trees are
    // built side by side.
    bool key(string_t& k) {
        if (!count()) return false;
        if (in_element()) {
            element_key_ = std::move(k);
        } else {
            key_ = std::move(k);
        }
        return true;
    }

private:
    // An open container of the kept document.
    struct Frame {
        Value* value;
        std::optional<std::string> key; // its key in the parent object (none in an array)
        bool pieces = false;            // an array whose elements are handed out
    };

    Pieces& pieces_;
    PieceStream& stream_;
    PieceLimits limits_;
    std::vector<Frame> open_;
    std::string key_;
    // The path of the array now being handed out. It stays right for all its elements because no
    // kept container opens until that array closes.
    std::vector<std::string> piece_path_;
    // The element being built inside an array read in pieces.
    Value element_;
    // The open containers of the element, beginning with `element_` itself, so the builder must
    // not be moved while it is in use.
    std::vector<Value*> element_open_;
    std::string element_key_;
    std::size_t element_bytes_ = 0;
    std::size_t kept_bytes_ = 0;
    std::size_t last_ = 0;

    // True from the opening to the closing of such an array, both between and inside its elements.
    // `in_element` is the narrower state, so `put`, `open` and `close` test it first.
    bool in_pieces() const { return !open_.empty() && open_.back().pieces; }
    bool in_element() const { return !element_open_.empty(); }

    bool fail(std::string why) {
        failure = std::move(why);
        failure_byte = stream_.position();
        return false;
    }

    // The text since the last event belongs to the element being read, or to the kept
    // document.
    bool count() {
        const auto at = stream_.position();
        const auto gap = at - std::min(at, last_);
        last_ = at;
        // Restarts the stream's own gap count, so only text without any event can trip that limit.
        stream_.mark(at);
        if (in_pieces()) {
            element_bytes_ += gap;
            if (element_bytes_ > limits_.element_bytes) return fail("element over the limit");
        } else {
            kept_bytes_ += gap;
            if (kept_bytes_ > limits_.kept_bytes) return fail("kept text over the limit");
        }
        return true;
    }

    // Both trees count together, so an element cannot nest deeper than it could in a whole
    // document.
    std::size_t depth() const { return open_.size() + element_open_.size(); }

    Value* element_slot() {
        Value& parent = *element_open_.back();
        if (parent.is_array()) return &parent.get_ref<Value::array_t&>().emplace_back();
        return &detail::object_of(parent).emplace_back(std::move(element_key_), Value()).second;
    }

    Value* kept_slot(std::optional<std::string>& key_out) {
        if (open_.empty()) return &root;
        Value& parent = *open_.back().value;
        if (parent.is_array()) return &parent.get_ref<Value::array_t&>().emplace_back();
        // Copied before the move below empties it; the frame needs the key later for `path_of`.
        key_out = key_;
        return &detail::object_of(parent).emplace_back(std::move(key_), Value()).second;
    }

    // Called when an element is complete and no container of it is open. The byte count restarts
    // for the next element, and a false from `pieces_` stops the parse.
    bool hand_out() {
        element_bytes_ = 0;
        if (!pieces_.element(piece_path_, std::move(element_))) return fail("reading stopped");
        element_ = Value();
        return true;
    }

    bool put(Value v) {
        if (!count()) return false;
        if (in_element()) {
            *element_slot() = std::move(v);
            return true;
        }
        if (in_pieces()) {
            // A scalar element is complete at once, with no close event to wait for.
            element_ = std::move(v);
            return hand_out();
        }
        std::optional<std::string> key;
        *kept_slot(key) = std::move(v);
        return true;
    }

    bool open(Value empty) {
        if (!count()) return false;
        if (depth() >= kMaxDepth) return fail("recursion limit exceeded");
        if (in_element()) {
            Value* slot = element_slot();
            *slot = std::move(empty);
            element_open_.push_back(slot);
            return true;
        }
        if (in_pieces()) {
            element_ = std::move(empty);
            element_open_.push_back(&element_);
            return true;
        }
        const bool array = empty.is_array();
        std::optional<std::string> key;
        Value* slot = kept_slot(key);
        *slot = std::move(empty);
        Frame frame{slot, std::move(key)};
        if (array && path_of(frame)) {
            // An accepted array stays empty in the kept document, since its elements do not go
            // through `kept_slot`. `begin` gets the root as read so far: members that come after
            // the array in the text are not in it yet.
            frame.pieces = pieces_.wanted(piece_path_);
            if (frame.pieces && !pieces_.begin(piece_path_, root)) return fail("reading stopped");
        }
        open_.push_back(std::move(frame));
        return true;
    }

    bool close() {
        if (!count()) return false;
        if (in_element()) {
            element_open_.pop_back();
            // Only the element's outermost closing bracket hands it out; inner ones just go back
            // up one level.
            if (!in_element()) return hand_out();
            return true;
        }
        // Clears what the closing bracket and the white space before it added, so that the next
        // array in pieces starts from zero.
        if (in_pieces()) element_bytes_ = 0;
        open_.pop_back();
        return true;
    }

    // The keys from the root to `frame` (about to open) into `piece_path_`; false when an
    // array lies on the way.
    bool path_of(const Frame& frame) {
        piece_path_.clear();
        for (const auto& f : open_) {
            if (!f.value->is_object()) return false;
        }
        if (!open_.empty() && !frame.key) return false;
        // Starts at 1 because the root has no key. For the array in `{"a":{"b":[]}}` the path
        // becomes "a", "b"; an array at the root gets the empty path.
        for (std::size_t i = 1; i < open_.size(); ++i) piece_path_.push_back(*open_[i].key);
        if (frame.key) piece_path_.push_back(*frame.key);
        return true;
    }
};

} // namespace

// Returns the document without the elements of the chosen arrays, which go to `pieces` as they are
// read. Elements before a fault have already been handed out when the error comes back, so the
// caller must be ready to discard them.
Result<Value> parse_in_pieces(const PieceReader& read, Pieces& pieces, PieceLimits limits) {
    PieceStream stream(read, limits.element_bytes);
    std::istream in(&stream);
    PieceBuilder builder(pieces, stream, limits);
    bool ok = false;
    try {
        // Only the library's exceptions are turned into an `Error`; any other, such as one thrown
        // by the reader, passes through to the caller.
        ok = Value::sax_parse(in, &builder, Value::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception& ex) {
        return Error{ex.what(), stream.position()};
    }
    // The two stream faults are checked first, even when `ok` is true: to the parser they look
    // like a normal end of the text, so its own message would blame the wrong thing.
    if (stream.failed()) return Error{"text unreadable", stream.position()};
    if (stream.over_limit()) return Error{"token over the limit", stream.position()};
    if (!ok) {
        if (builder.failure_byte == 0) builder.failure_byte = stream.position();
        return Error{builder.failure.empty() ? "invalid JSON" : builder.failure, builder.failure_byte,
                     builder.ended_early};
    }
    return Result<Value>(boost::system::in_place_value, std::move(builder.root));
}

// Names what was found, for the message builders below: `true` gives "boolean `true`", 2.5 gives
// "floating point `2.5`", while arrays and objects are named by kind only.
std::string unexpected(const Value& found) {
    switch (found.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return found.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(found.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(found.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + float_text(found.get<double>()) + "`";
    case Value::value_t::string: return "string " + quoted(found.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
    case Value::value_t::discarded: break;
    }
    return "value";
}

Error invalid_type(const Value& found, std::string_view expected) {
    return Error{"invalid type: " + unexpected(found) + ", expected " + std::string(expected)};
}

Error invalid_value(const Value& found, std::string_view expected) {
    return Error{"invalid value: " + unexpected(found) + ", expected " + std::string(expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

Error missing_field(std::string_view key) {
    return Error{"missing field `" + std::string(key) + "`"};
}

Error duplicate_field(std::string_view key) {
    return Error{"duplicate field `" + std::string(key) + "`"};
}

// For "x" against internal and client: "unknown variant `x`, expected `internal` or `client`".
// From three names on, the list reads "expected one of `a`, `b`, `c`".
Error unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
    std::string message = "unknown variant `" + std::string(found) + "`, ";
    switch (expected.size()) {
    case 0: message += "there are no variants"; break;
    case 1: message += "expected `" + std::string(expected[0]) + "`"; break;
    case 2:
        message += "expected `" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
        break;
    default:
        message += "expected one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            message += (i ? ", `" : "`") + std::string(expected[i]) + "`";
        }
    }
    return Error{std::move(message)};
}

Error untagged_mismatch(std::string_view name) {
    return Error{"data did not match any variant of untagged enum " + std::string(name)};
}

Error custom(std::string message) {
    return Error{std::move(message)};
}

namespace detail {

// Gives the member list itself, for appending and indexing by position. The value must be an
// object: `get_ref` throws on another type.
Value::object_t& object_of(Value& v) {
    return v.get_ref<Value::object_t&>();
}

std::string record_expectation(std::string_view name) {
    return "struct " + std::string(name);
}

std::string record_length_expectation(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

Failure read_string(const Value& v, std::string& out) {
    if (!v.is_string()) {
        return invalid_type(v, "a string");
    }
    out = v.get_ref<const std::string&>();
    return std::nullopt;
}

Failure read_bool(const Value& v, bool& out) {
    if (!v.is_boolean()) {
        return invalid_type(v, "a boolean");
    }
    out = v.get<bool>();
    return std::nullopt;
}

// The bounds must satisfy `low` <= 0 <= `high`: an unsigned value is not compared with `low`, and
// a negative `high` would turn into a huge number in the cast. A float is refused as the wrong
// type even when it is whole, like 1.0.
Failure read_signed(const Value& v, std::int64_t low, std::int64_t high, std::string_view name,
                    std::int64_t& out) {
    // Must come first, because the library's `is_number_integer` is true for unsigned values as
    // well. Comparing before the cast keeps numbers above the signed range from wrapping to
    // negative.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(high)) {
            return invalid_value(v, name);
        }
        out = static_cast<std::int64_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < low || n > high) {
            return invalid_value(v, name);
        }
        out = n;
        return std::nullopt;
    }
    return invalid_type(v, name);
}

Failure read_unsigned(const Value& v, std::uint64_t high, std::string_view name, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > high) {
            return invalid_value(v, name);
        }
        out = n;
        return std::nullopt;
    }
    // The parser gives this type to negative numbers, but a `Value` built in code may hold 5 as
    // signed, so a fitting one is accepted. The sign is tested before the cast.
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > high) {
            return invalid_value(v, name);
        }
        out = static_cast<std::uint64_t>(n);
        return std::nullopt;
    }
    return invalid_type(v, name);
}

// Integers are accepted too. Beyond 2^53 they may be rounded: 9007199254740993 reads as
// 9007199254740992.
Failure read_double(const Value& v, std::string_view name, double& out) {
    if (v.is_number_float()) {
        out = v.get<double>();
    } else if (v.is_number_unsigned()) {
        out = static_cast<double>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        out = static_cast<double>(v.get<std::int64_t>());
    } else {
        return invalid_type(v, name);
    }
    return std::nullopt;
}

// `index` becomes the position in `names`, so that list must be in the order the caller maps back
// from. An object must have exactly one member; a repeated key counts as two.
Failure read_enum_name(const Value& v, std::span<const std::string_view> names, std::size_t& index) {
    const std::string* text = nullptr;
    if (v.is_string()) {
        text = &v.get_ref<const std::string&>();
    } else if (v.is_object()) {
        // The externally tagged form of a unit variant: {"name": null}.
        const auto& members = v.get_ref<const Value::object_t&>();
        if (members.size() != 1) {
            return invalid_value(v, "map with a single key");
        }
        text = &members.front().first;
    } else {
        return invalid_type(v, "string or map");
    }
    auto it = std::find(names.begin(), names.end(), *text);
    if (it == names.end()) {
        return unknown_variant(*text, names);
    }
    // Checked after the name, so an unknown name with a payload is reported as an unknown variant
    // and not as a wrong type.
    if (v.is_object() && !v.get_ref<const Value::object_t&>().front().second.is_null()) {
        return invalid_type(v.get_ref<const Value::object_t&>().front().second, "unit variant");
    }
    index = static_cast<std::size_t>(it - names.begin());
    return std::nullopt;
}

} // namespace detail

} // namespace zel::json
