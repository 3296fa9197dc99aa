// The strict JSON layer: parsing, the typed readers' refusal texts, records and enumerations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "domain/json/strict.hpp"
#include "domain/rows.hpp"

namespace json = zel::json;

using zel::test::check_rows;
using zel::test::outcome;

namespace {

// A record with every kind of field, to exercise the record machinery independently of the
// shared records.
struct Probe {
    std::string id;
    // Optional but without a default: a missing key or a null reads as empty in an object, while
    // the array form still needs an element in this place.
    std::optional<std::int64_t> size;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    // Starts as true so that a default taken from the member can be told from a plain false.
    bool on = true;
    // Reading must leave this initial value alone; anything else here after a read means the
    // write-only key was taken from the input.
    std::string secret = "kept";

    // Compares every member, the write-only one included, so the tests can check a whole record at
    // once.
    friend bool operator==(const Probe&, const Probe&) = default;
};

// Found by argument-dependent lookup through the tag's type argument. The order of the fields
// matters: it is the order of writing and the position of each value in the array form, where the
// write-only field has no place.
constexpr auto describe(json::Tag<Probe>) {
    return json::record<Probe>("Probe",
        json::required("id", &Probe::id),
        json::optional("size", &Probe::size),
        json::optional("note", &Probe::note).omitted_when_empty(),
        json::defaulted("tags", &Probe::tags),
        json::defaulted("on", &Probe::on),
        json::write_only("secret", &Probe::secret));
}

enum class Colour { Red, Green, Blue };
// The refusal for an unknown name lists the names in this order.
constexpr auto describe(json::Tag<Colour>) {
    return json::enumeration<Colour>("Colour",
                                     {{Colour::Red, "red"}, {Colour::Green, "green"}, {Colour::Blue, "blue"}});
}

struct ByTitle {
    std::string term;
    friend bool operator==(const ByTitle&, const ByTitle&) = default;
};
constexpr auto describe(json::Tag<ByTitle>) { return json::record<ByTitle>("ByTitle", json::required("termo", &ByTitle::term)); }

struct ByGuests {
    std::uint64_t client = 0;
    std::uint64_t internal = 0;
    friend bool operator==(const ByGuests&, const ByGuests&) = default;
};
// Only the first key is required: without "interno" the member keeps its 0, as in the tagged test
// at the end.
constexpr auto describe(json::Tag<ByGuests>) {
    return json::record<ByGuests>("ByGuests", json::required("cliente", &ByGuests::client),
                                  json::defaulted("interno", &ByGuests::internal));
}

struct Reason {
    std::variant<ByTitle, ByGuests> value;
    friend bool operator==(const Reason&, const Reason&) = default;
};
// The names pair with the variant's alternatives by position: "titulo" with ByTitle, "convidados"
// with ByGuests. Reordering one list means reordering the other.
constexpr auto describe(json::Tag<Reason>) {
    return json::tagged<Reason>("Reason", "kind", &Reason::value, {"titulo", "convidados"});
}

} // namespace

TEST(JsonParse, KeepsRepeatedKeysInDocumentOrder) {
    auto doc = json::parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(doc);
    // Reads the members as a plain sequence, because a lookup by key would show only one of the
    // two "a" entries.
    const json::Value::object_t::Container& members = doc->get_ref<const json::Value::object_t&>();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].first, "a");
    EXPECT_EQ(members[2].first, "a");
    EXPECT_EQ(members[2].second, 3);
    EXPECT_EQ(*json::find(*doc, "a"), 3) << "the last occurrence is the one a lookup sees";
    // The repeated key keeps its first place but takes its last value, so "a" still comes before
    // "b" and holds 3.
    EXPECT_EQ(json::write(json::without_repeats(*doc)), R"({"a":3,"b":2})");
    // Repeats are accepted when reading a plain value; a record refuses them for its declared
    // fields.
    EXPECT_EQ(outcome<json::Value>(R"({"a":1,"a":2})"), "ok");
}

TEST(JsonParse, RefusesMalformedText) {
    // Among these, "01" has a leading zero, "1e400" is too large for a double and the last is a
    // string holding a byte that is not UTF-8.
    for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "tru", "'a'", "{a:1}", "01", "1e400", "\"\xff\""}) {
        auto doc = json::parse(text);
        EXPECT_FALSE(doc) << "input: " << text;
        if (!doc) {
            EXPECT_FALSE(doc.error().message.empty());
            // The message must be plain text for the caller, without an exception's own prefix.
            EXPECT_EQ(doc.error().message.find("[json.exception"), std::string::npos);
        }
    }
    EXPECT_TRUE(json::parse(" \n[1, 2.5, -3, \"x\", true, null, {}] \t"));
}

TEST(JsonParse, SyntaxErrorDoesNotEchoTheText) {
    // The stray word follows the string directly, so an error text quoting what was read just
    // before the fault would carry the value.
    auto doc = json::parse(R"({"token": "s3cr3t-value" oops})");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message.find("s3cr3t"), std::string::npos) << doc.error().message;
}

TEST(JsonParse, LimitsNesting) {
    // Builds that many arrays inside one another: nested(2) is "[[]]".
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 128 levels is the deepest text accepted; one more is refused with its own message.
    EXPECT_TRUE(json::parse(nested(128)));
    auto deep = json::parse(nested(129));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
    // A very deep text must come back as a refusal too, without using up the stack on the way.
    EXPECT_FALSE(json::parse(nested(100000)));
}

// A long plain string becomes its value in the text's own buffer; everything else reads as
// `parse` reads it: the same value where the long string sits anywhere (a key's included), the
// same refusal with the text left as it was.
TEST(JsonParse, TakingTheLongestStringKeepsTheValueAndTheRefusals) {
    const std::string long_text(5000, 'Q');
    for (const std::string& text : {R"({"id":1,"cmd":"x","args":{"name":"a.pdf","data":")" + long_text + R"("}})",
                                   "\"" + long_text + "\"",
                                   R"([1,["x",")" + long_text + R"("],{"k":"short"}])",
                                   R"({")" + long_text + R"(":1,"b":"short"})",
                                   R"({"a":"\u0041)" + long_text + R"(","b":"bb"})",
                                   R"({"a":"bb","a":")" + long_text + R"("})"}) {
        auto plain = json::parse(text);
        ASSERT_TRUE(plain) << text.substr(0, 40);
        // parse_taking() may empty the string it is given, so it works on a copy and the original
        // stays for the messages.
        std::string taken = text;
        auto read = json::parse_taking(taken, 1000);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, *plain) << text.substr(0, 40);
    }
    // The frame's own buffer carries the value: no second buffer of its size.
    std::string frame = R"({"data":")" + long_text + R"("})";
    // Noted before the call, since the frame no longer owns this buffer afterwards.
    const auto* buffer = frame.data();
    auto read = json::parse_taking(frame, 1000);
    ASSERT_TRUE(read);
    // Equal addresses mean the value took over the frame's buffer. In the frame the string began
    // nine bytes in, after {"data":", so its text has to move to the front.
    EXPECT_EQ((*read)["data"].get_ref<const std::string&>().data(), buffer);
    EXPECT_TRUE(frame.empty());
    // A stray word, a string that never closes and a trailing comma: each fault shows only after
    // the long string has been gone through, when its buffer might already have been taken.
    for (const std::string& bad : {R"({"data":")" + long_text + R"(" x})", R"({"data":")" + long_text, R"([")" + long_text + R"(",])"}) {
        std::string taken = bad;
        auto refused = json::parse_taking(taken, 1000);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, json::parse(bad).error().message);
        // A refused text is handed back byte for byte, so the caller can still use it.
        EXPECT_EQ(taken, bad);
    }
}

// Elements of the arrays under "t" handed out; every call noted.
struct Collector : json::Pieces {
    std::vector<std::string> seen;
    // Counts every note in `seen`, the "begin" ones too. A negative number never stops the
    // reading.
    int stop_after = -1;
    // The path must be exactly "t" and one key below it. An array directly under the root has a
    // shorter path, and a "t" deeper in the document does not come first in its path.
    bool wanted(std::span<const std::string> path) override { return path.size() == 2 && path[0] == "t"; }
    bool begin(std::span<const std::string> path, const json::Value& so_far) override {
        seen.push_back("begin " + path[1] + " after " + json::write(so_far));
        return true;
    }
    bool element(std::span<const std::string> path, json::Value element) override {
        seen.push_back(path[1] + ": " + json::write(element));
        // Returning false ends the reading. With stop_after at 2, "begin" is the first note and
        // the first element the second, so 2 < 2 fails and no further element arrives.
        return stop_after < 0 || static_cast<int>(seen.size()) < stop_after;
    }
};

// Reads `text` in pieces of `piece` bytes; then `after_end` (0: the end; none: a failure).
json::PieceReader reader(const std::string& text, std::size_t piece,
                         std::optional<std::size_t> after_end = std::size_t{0}) {
    // The text is copied into the function and the offset lives there too, so each reader starts
    // at the beginning and does not depend on the caller's string.
    return [text, piece, after_end, at = std::size_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
        if (at == text.size()) return after_end;
        // The smallest of the three keeps the copy inside both the buffer and the text. Before the
        // end it is above zero for a non-empty buffer, so 0 can stand for the end.
        const auto n = std::min({piece, buffer.size(), text.size() - at});
        std::copy_n(text.data() + at, n, buffer.data());
        at += n;
        return n;
    };
}

TEST(JsonPieces, HandsOutTheElementsOfTheArraysItIsAskedForAndKeepsTheRest) {
    const std::string text =
        R"({"h":{"x":1},"t":{"a":[[1,"x"], {"k":[2]},3,null],"b":[]},"k":[[9]],"n":[{"t":{"a":[1]}}]})";
    // Pieces of one byte split every token, seven bytes cut at shifting places, and the last size
    // offers the whole text at once. The results must not depend on the cuts.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
        Collector c;
        auto rest = json::parse_in_pieces(reader(text, piece), c, {1000, 1000});
        ASSERT_TRUE(rest) << rest.error().message;
        // The arrays handed out stay in the rest as empty ones, so their keys and order survive.
        // "k" and the inner "t" keep their elements because they were not asked for.
        EXPECT_EQ(json::write(*rest), R"({"h":{"x":1},"t":{"a":[],"b":[]},"k":[[9]],"n":[{"t":{"a":[1]}}]})");
        // An empty array still gets its "begin". When "b" begins, "a" already shows as empty,
        // since its elements went to the handler.
        EXPECT_EQ(c.seen, (std::vector<std::string>{
                              R"(begin a after {"h":{"x":1},"t":{"a":[]}})",
                              R"(a: [1,"x"])",
                              R"(a: {"k":[2]})",
                              "a: 3",
                              "a: null",
                              R"(begin b after {"h":{"x":1},"t":{"a":[],"b":[]}})",
                          }))
            << "pieces of " << piece;
    }
}

TEST(JsonPieces, RefusesWhatItCannotReadWithinItsLimits) {
    // Longer than the 100,000 bytes allowed for an element in the cases that use it, and longer
    // than one 65,536-byte read.
    const std::string spaces(200'000, ' ');
    struct Case {
        const char* name;
        std::string text;
        json::PieceLimits limits;
        std::optional<std::size_t> after_end;
        std::string message;
    };
    // The first limit bounds one element handed out, the second the text kept for the result. The
    // last case holds a complete document and is still refused, because the read after it fails
    // instead of reporting the end.
    const std::vector<Case> cases = {
        {"not JSON", R"({"t":{"a":[1,]}})", {1000, 1000}, 0, ""},
        {"cut short", R"({"t":{"a":[1,2)", {1000, 1000}, 0, ""},
        {"an element too long", R"({"t":{"a":[")" + std::string(100, 'x') + R"("]}})", {50, 1000}, 0,
         "element over the limit"},
        {"too much kept", R"({"k":")" + std::string(100, 'x') + R"("})", {1000, 50}, 0, "kept text over the limit"},
        {"a long run of white space", R"({"t":{"a":[1,)" + spaces + "2]}}", {100'000, 1000}, 0,
         "token over the limit"},
        {"a string longer than an element", R"({"t":{"a":[")" + spaces + R"("]}})", {100'000, 1000}, 0,
         "token over the limit"},
        {"a reading that fails after the document", R"({"t":{"a":[1]}})", {1000, 1000}, std::nullopt,
         "text unreadable"},
    };
    for (const auto& k : cases) {
        Collector c;
        auto rest = json::parse_in_pieces(reader(k.text, 65'536, k.after_end), c, k.limits);
        ASSERT_FALSE(rest) << k.name;
        // An empty message marks a syntax error, which is recognised by its recorded position and
        // not by its wording.
        if (k.message.empty()) {
            EXPECT_TRUE(rest.error().syntax_byte) << k.name;
        } else {
            EXPECT_EQ(rest.error().message, k.message) << k.name;
        }
    }
    // A handler that stops the reading.
    Collector c;
    c.stop_after = 2;
    auto stopped = json::parse_in_pieces(reader(R"({"t":{"a":[1,2,3,4]}})", 64), c, {1000, 1000});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "reading stopped");
    // The "begin" note and the first element; elements 2 to 4 were never handed over.
    EXPECT_EQ(c.seen.size(), 2u);
}

TEST(JsonWrite, CompactAndSafe) {
    json::Value v = json::Value::object();
    // "b" goes in before "a" and comes out first: keys are written in insertion order, not sorted.
    v["b"] = 1;
    // A byte that is not UTF-8 is written as U+FFFD, the three bytes EF BF BD expected below.
    v["a"] = std::string("x\xff");
    // JSON has no form for infinity, so null is written in its place.
    v["c"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(json::write(v), "{\"b\":1,\"a\":\"x\xef\xbf\xbd\",\"c\":null}");
}

TEST(JsonWrite, AStringAppendedAloneIsWrittenAsTheWriterWritesIt) {
    // The explicit lengths, 8 and 12, matter for the string with a zero byte: without one, it
    // would end at "nul ".
    const std::string texts[] = {"", "plain", "a\"b\\c", std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
                                 std::string("nul \0 inside", 12), "acentuação, 漢字 e 🙂"};
    for (const auto& text : texts) {
        // Starts with a bracket to show that write_string() appends and leaves what is already
        // there.
        std::string out = "[";
        json::write_string(out, text);
        EXPECT_EQ(out, "[" + json::write(json::Value(text))) << text;
    }
}

TEST(JsonRead, Scalars) {
    // Each row pairs a text with its outcome: "ok", or the exact refusal. The wording is part of
    // what is tested.
    check_rows<std::string>({
        {R"("héllo")", "ok"},
        {"null", "invalid type: null, expected a string"},
        {"5", "invalid type: integer `5`, expected a string"},
        {"[]", "invalid type: sequence, expected a string"},
        {"{}", "invalid type: map, expected a string"},
    });
    check_rows<bool>({
        {"true", "ok"},
        {"0", "invalid type: integer `0`, expected a boolean"},
        {R"("true")", R"(invalid type: string "true", expected a boolean)"},
    });
    // 9223372036854775808 is one too many for i64 but still fits an unsigned 64-bit integer, so it
    // is refused as a value. 20000000000000000000 is beyond that range too, is read as a float and
    // is refused by type. A whole float such as 3.0 is not converted either.
    check_rows<std::int64_t>({
        {"-9223372036854775808", "ok"},
        {"9223372036854775807", "ok"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"2.5", "invalid type: floating point `2.5`, expected i64"},
        {"3.0", "invalid type: floating point `3.0`, expected i64"},
        {"1e20", "invalid type: floating point `1e20`, expected i64"},
        {"20000000000000000000", "invalid type: floating point `2e19`, expected i64"},
        {R"("12")", R"(invalid type: string "12", expected i64)"},
        {"null", "invalid type: null, expected i64"},
    });
    // Out of range on either side is a wrong value, not a wrong type: the number is an integer,
    // only not one that u32 can hold.
    check_rows<std::uint32_t>({
        {"4294967295", "ok"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
    });
    check_rows<std::int32_t>({
        {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
    });
    // The reverse of the integer readers: a whole number is accepted where a double is expected.
    check_rows<double>({
        {"5", "ok"},
        {"-2.5e-3", "ok"},
        {"true", "invalid type: boolean `true`, expected f64"},
    });
    EXPECT_EQ(json::from_text<double>("7").value(), 7.0);
}

TEST(JsonRead, FloatsAreDescribedInShortestForm) {
    // Whole floats keep ".0" to tell them from integers, up to 1e15; from 1e16 the exponent form
    // is used. The sum 0.1 + 0.2 needs all its 17 digits to read back as the same double.
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.5"},     {1.0, "1.0"},          {-0.5, "-0.5"},    {123456.0, "123456.0"},
        {1e15, "1000000000000000.0"},            {1e16, "1e16"},    {1.5e-7, "1.5e-7"},
        {0.001, "0.001"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (auto [d, text] : cases) {
        EXPECT_EQ(json::unexpected(json::Value(d)), std::string("floating point `") + text + "`");
    }
    // Quotes and line breaks inside a described string are escaped, so the refusal stays on one
    // line.
    EXPECT_EQ(json::unexpected(json::Value("a\"b\n")), R"(string "a\"b\n")");
}

TEST(JsonRead, Containers) {
    using Strings = std::vector<std::string>;
    // One wrong element refuses the whole list, with the element's own text and no mention of its
    // place.
    check_rows<Strings>({
        {R"(["a","b"])", "ok"},
        {"[]", "ok"},
        {R"({"a":1})", "invalid type: map, expected a sequence"},
        {R"(["a",1])", "invalid type: integer `1`, expected a string"},
        {"null", "invalid type: null, expected a sequence"},
    });
    check_rows<std::optional<std::int64_t>>({{"null", "ok"}, {"1", "ok"}, {"1.5", "invalid type: floating point `1.5`, expected i64"}});
    // value() would throw had the read failed, so this checks that null was read and gave an empty
    // optional.
    EXPECT_FALSE(json::from_text<std::optional<std::int64_t>>("null").value());

    using Map = std::map<std::string, std::int64_t>;
    check_rows<Map>({{R"({"a":1})", "ok"}, {"[]", "invalid type: sequence, expected a map"}});
    // A map takes the last of two equal keys where a record would refuse them.
    EXPECT_EQ((json::from_text<Map>(R"({"a":1,"a":2})").value()), (Map{{"a", 2}}));

    using Point = std::array<double, 2>;
    // Too few and too many elements are refused with different texts, and only the first names the
    // length expected.
    check_rows<Point>({
        {"[1, 2.5]", "ok"},
        {"[1]", "invalid length 1, expected an array of length 2"},
        {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
    });
    // The whole number 1 is written as 1.0, so it is still a floating point number when read back.
    EXPECT_EQ(json::to_text(Point{1, 2.5}), "[1.0,2.5]");
}

// What comes from outside and may hold anything: a sifted list keeps the elements that read, and
// a record whose fields are lenient reads from any object (and from no object, as its defaults).
namespace {
struct Entry {
    std::string id;
    std::int64_t size = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};
// The two fields fail differently: a size that does not read becomes 0 and the entry stays, while
// a missing id refuses the entry, and a sifted list then drops it.
constexpr auto describe(json::Tag<Entry>) {
    return json::record<Entry>("Entry", json::required("id", &Entry::id), json::lenient("size", &Entry::size));
}
struct Listing {
    json::Sifted<Entry> entries;
    std::optional<json::Sifted<std::string>> tags;
    friend bool operator==(const Listing&, const Listing&) = default;
};
// Both fields are lenient, yet what a bad value leaves differs by type: an empty list for
// "entries", null for the optional "tags".
constexpr auto describe(json::Tag<Listing>) {
    return json::record<Listing>("Listing", json::lenient("entries", &Listing::entries),
                                 json::lenient("tags", &Listing::tags));
}
} // namespace

TEST(JsonRead, SiftedListsAndRepliesReadAsFarAsTheyGo) {
    using Sifted = json::Sifted<std::string>;
    // Only something that is not an array is refused; elements of the wrong type are passed over.
    check_rows<Sifted>({
        {R"(["a",1,null,"b"])", "ok"},
        {"[]", "ok"},
        {R"({"a":1})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
    });
    EXPECT_EQ(json::from_text<Sifted>(R"(["a",1,null,"b",[]])").value(), (Sifted{"a", "b"}));
    EXPECT_EQ(json::to_text(Sifted{"a"}), R"(["a"])");

    struct Case {
        const char* text;
        const char* read;
    };
    // Each text is paired with the record written back after reading. In the first, {"size":3} has
    // no id and "e3" is no object, so both go, while "e2" stays with size 0. An array is not read
    // by position here, so its entry is not picked up.
    const Case cases[] = {
        {R"({"entries":[{"id":"e1","size":2},{"size":3},{"id":"e2","size":"x"},"e3"],"tags":["t",2]})",
         R"({"entries":[{"id":"e1","size":2},{"id":"e2","size":0}],"tags":["t"]})"},
        {R"({"entries":{"id":"e1"},"tags":"t","other":1})", R"({"entries":[],"tags":null})"},
        {R"({"entries":[],"entries":[{"id":"e1"}]})", R"({"entries":[],"tags":null})"}, // a repeated key
        {R"([[{"id":"e1"}]])", R"({"entries":[],"tags":null})"},                       // no object
        {"null", R"({"entries":[],"tags":null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::to_text(json::read_or_empty<Listing>(json::parse(c.text).value())), c.read) << c.text;
}

TEST(JsonRead, Enumerations) {
    // A name may come bare or as an object whose single key is the name and whose value is null.
    // Matching respects case.
    check_rows<Colour>({
        {R"("green")", "ok"},
        {R"({"blue":null})", "ok"},
        {R"("Green")", "unknown variant `Green`, expected one of `red`, `green`, `blue`"},
        {"1", "invalid type: integer `1`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {R"({"red":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"red":null,"blue":null})", "invalid value: map, expected map with a single key"},
    });
    EXPECT_EQ(json::from_text<Colour>(R"({"blue":null})").value(), Colour::Blue);
    EXPECT_EQ(json::to_text(Colour::Green), R"("green")");
    // Takes the bare name without JSON quotes, and answers an unknown one with nullopt instead of
    // a refusal text.
    EXPECT_EQ(json::enum_from_text<Colour>("red"), Colour::Red);
    EXPECT_EQ(json::enum_from_text<Colour>("RED"), std::nullopt);

    // The wording follows the number of names: none, one, two joined by "or" as in the tagged
    // test, and "one of" for the three colours above.
    const std::string_view one[] = {"a"};
    EXPECT_EQ(json::unknown_variant("b", one).message, "unknown variant `b`, expected `a`");
    EXPECT_EQ(json::unknown_variant("b", {}).message, "unknown variant `b`, there are no variants");
}

TEST(JsonRecord, ObjectForm) {
    // Unknown keys are skipped, even when repeated, but a declared key may occur only once. Null
    // is accepted for the optional fields alone: a default covers an absent key, not a null one.
    check_rows<Probe>({
        {R"({"id":"p"})", "ok"},
        {R"({"id":"p","size":null,"note":null,"extra":[1,{"x":2}]})", "ok"},
        {R"({"size":3})", "missing field `id`"},
        {R"({"id":"p","id":"q"})", "duplicate field `id`"},
        {R"({"id":"p","extra":1,"extra":2})", "ok"},
        {R"({"id":null})", "invalid type: null, expected a string"},
        {R"({"id":"p","tags":null})", "invalid type: null, expected a sequence"},
        {R"({"id":"p","on":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"p","size":1.5})", "invalid type: floating point `1.5`, expected i64"},
        // The first refusal in document order wins.
        {R"({"size":"x","id":"p","id":"q"})", R"(invalid type: string "x", expected i64)"},
        {R"({"id":"p","id":"q","size":"x"})", "duplicate field `id`"},
        {R"({"tags":[1]})", "invalid type: integer `1`, expected a string"},
        {"7", "invalid type: integer `7`, expected struct Probe"},
        {R"("p")", R"(invalid type: string "p", expected struct Probe)"},
    });
    auto probe = json::from_text<Probe>(R"({"secret":"from outside","tags":["a"],"id":"p","size":4})").value();
    EXPECT_EQ(probe, (Probe{"p", 4, std::nullopt, {"a"}, true, "kept"})) << "a write-only key is never read";
    auto defaults = json::from_text<Probe>(R"({"id":"p","size":null})").value();
    EXPECT_EQ(defaults, (Probe{"p", std::nullopt, std::nullopt, {}, true, "kept"}));
}

TEST(JsonRecord, ArrayForm) {
    // The five elements are the fields that can be read. With ["p",null] the third, "note", has
    // neither a value nor a default, so the length is refused; with one more null the remaining
    // two take their defaults.
    check_rows<Probe>({
        {R"(["p",1,"n",["a"],false])", "ok"},
        {R"(["p",null,null])", "ok"},
        // An optional field without a default still needs its element.
        {R"(["p",null])", "invalid length 2, expected struct Probe with 5 elements"},
        {R"(["p"])", "invalid length 1, expected struct Probe with 5 elements"},
        {"[]", "invalid length 0, expected struct Probe with 5 elements"},
        {R"(["p",1,null,[],true,"x"])", "invalid length 6, expected fewer elements in array"},
        {R"(["p","1"])", R"(invalid type: string "1", expected i64)"},
    });
    EXPECT_EQ(json::from_text<Probe>(R"(["p",null,null])").value(), (Probe{"p", std::nullopt, std::nullopt, {}, true}))
        << "missing trailing elements with defaults take them";
    EXPECT_EQ(json::from_text<Probe>(R"(["p",2,"n",["t"],false])").value(), (Probe{"p", 2, "n", {"t"}, false}));
}

TEST(JsonRecord, WritesDeclaredOrder) {
    Probe p{"p", std::nullopt, std::nullopt, {"a", "b"}, false, "s"};
    // Both optional fields are empty, yet only "size" appears, as null: "note" is declared to be
    // left out while empty. The write-only field is written like the others.
    EXPECT_EQ(json::to_text(p), R"({"id":"p","size":null,"tags":["a","b"],"on":false,"secret":"s"})");
    p.note = "n";
    p.size = -3;
    EXPECT_EQ(json::to_text(p), R"({"id":"p","size":-3,"note":"n","tags":["a","b"],"on":false,"secret":"s"})");

    json::Value row = json::Value::object();
    // Writes the fields into an existing object, so a caller can add keys of its own after them.
    json::write_fields(row, p);
    row["present"] = true;
    EXPECT_EQ(json::write(row), R"({"id":"p","size":-3,"note":"n","tags":["a","b"],"on":false,"secret":"s","present":true})");
}

TEST(JsonRecord, ValueThrowsTheReadersText) {
    auto r = json::from_text<Probe>("{}");
    EXPECT_THROW(
        {
            try {
                (void)r.value();
            } catch (const json::ReadFailed& e) {
                EXPECT_STREQ(e.what(), "missing field `id`");
                // Thrown again so that EXPECT_THROW sees it; the inner catch is there only to
                // compare the text.
                throw;
            }
        },
        json::ReadFailed);
}

TEST(JsonTagged, TagFirstThenTheAlternativesKeys) {
    // The tag and the alternative's fields share one object, with the tag written first and no
    // nested object for the value.
    EXPECT_EQ(json::to_text(Reason{ByGuests{2, 1}}), R"({"kind":"convidados","cliente":2,"interno":1})");
    EXPECT_EQ(json::to_text(std::vector<Reason>{{ByTitle{"Acme"}}}), R"([{"kind":"titulo","termo":"Acme"}])");

    // On reading, the tag may stand anywhere: "cliente" comes before it here. The unknown "x" is
    // skipped and the absent "interno" stays 0.
    EXPECT_EQ(json::from_text<Reason>(R"({"cliente":3,"kind":"convidados","x":1})").value(), (Reason{ByGuests{3, 0}}));
    // The tag follows the rules of a required field, refused when missing or repeated. Once it is
    // known, the refusals are those of the chosen alternative. Unlike a plain record, a tagged one
    // has no array form.
    check_rows<Reason>({
        {R"({"kind":"titulo","termo":"a"})", "ok"},
        {R"({"termo":"a"})", "missing field `kind`"},
        {R"({"kind":"titulo","kind":"titulo","termo":"a"})", "duplicate field `kind`"},
        {R"({"kind":"dominio"})", "unknown variant `dominio`, expected `titulo` or `convidados`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":"titulo"})", "missing field `termo`"},
        {R"({"kind":"convidados","cliente":-1})", "invalid value: integer `-1`, expected u64"},
        {R"(["titulo","a"])", "invalid type: sequence, expected internally tagged enum Reason"},
    });
}
