// The local whiteboards and kanbans of notes through their commands: every limit is checked
// before the store is touched, and saves replace whole rows that the search follows.
#include "lib/base64.hpp"
#include "local_boards/local_boards.hpp"
#include "storage/text.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Commands go in as JSON text through invoke and code_of, while rows and found read the store
// directly. A test can so compare what a command answered with what was really kept, which matters
// most after a refusal.
class LocalBoards : public WorkspaceFixture {
protected:
    std::pair<bool, json::Value> call_with(const std::string& command, const Json& args) {
        return invoke(command, args.dump());
    }
    std::string code_with(const std::string& command, const Json& args) { return code_of(command, args.dump()); }
    // The two failures get values no count can have: -1 when the query gives no value and -2 when
    // the store call itself fails. The table name is pasted into the SQL, so pass a literal table
    // name only.
    std::int64_t rows(const std::string& table) {
        auto n = store->with_conn([&](storage::Conn& c) { return c.query_int("SELECT COUNT(*) FROM " + table).value_or(-1); });
        return n ? *n : -2;
    }
    // The snapshot ids the full-text search finds for a word, among the whiteboards of notes.
    std::vector<std::string> found(const std::string& word) {
        // Each hit is returned as kind and id joined by a colon, such as "lousa_notes:lousa1". A
        // failed search gives an empty list just as a search without hits does, so an expectation
        // of emptiness should stand next to one that finds something.
        std::vector<std::string> out;
        auto hits = store->search_hits(*storage::fulltext::match_expression(word), 0, 10,
                                       {"lousa_notes", "lousa_shared", "lousa_notebook"});
        if (hits)
            for (const auto& [kind, id] : hits->documents) out.push_back(kind + ":" + id);
        return out;
    }
};

// Both sides of the length limit are tried: 64 letters are saved and read back, 65 are refused.
TEST_F(LocalBoards, IdsAreOneToSixtyFourAsciiLettersAndDigits) {
    const std::string longest(64, 'a');
    ASSERT_EQ(code_with("whiteboard_save", {{"id", longest}, {"elements", "[]"}}), "");
    auto [ok, elements] = call_with("whiteboard_get", {{"id", longest}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(elements, "[]");
    // Each bad id breaks the rule in one way: one character too long, empty, a hyphen, an
    // underscore, a colon, a letter outside ASCII (two bytes in UTF-8) and a space. All five
    // commands get every one of them.
    for (const std::string& bad : {std::string(65, 'a'), std::string(), std::string("a-b"), std::string("a_b"),
                                  std::string("a:b"), std::string("lousa\xc3\xa9"), std::string("a b")}) {
        EXPECT_EQ(code_with("whiteboard_get", {{"id", bad}}), "invalid") << bad;
        EXPECT_EQ(code_with("whiteboard_save", {{"id", bad}, {"elements", "[]"}}), "invalid") << bad;
        EXPECT_EQ(code_with("kanban_get", {{"id", bad}}), "invalid") << bad;
        // The state is valid base64, so the id is the only reason left for the refusal.
        EXPECT_EQ(code_with("kanban_save", {{"id", bad}, {"state", "AAE="}}), "invalid") << bad;
        EXPECT_EQ(code_with("whiteboard_snapshot_save",
                            {{"id", bad}, {"ownerKind", "notes"}, {"ownerId", "m1"}, {"text", "t"}}),
                  "invalid")
            << bad;
    }
    // The one row is the whiteboard saved under the longest id. A refused save that had still
    // written its row would raise the sum.
    EXPECT_EQ(rows("whiteboards") + rows("kanbans") + rows("whiteboard_snapshots"), 1);
}

TEST_F(LocalBoards, WhiteboardElementsAreKeptAsWrittenUpToTwentyMebibytes) {
    // An id without a row is a success that answers null, not an error, so a caller can tell a new
    // board from a failed read.
    auto [none_ok, none] = call_with("whiteboard_get", {{"id", "lousa1"}});
    EXPECT_TRUE(none_ok && none.is_null());
    // The elements are opaque text to the command: broken JSON is stored and comes back unchanged.
    ASSERT_EQ(code_with("whiteboard_save", {{"id", "lousa1"}, {"elements", "not json {"}}), "");
    EXPECT_EQ(call_with("whiteboard_get", {{"id", "lousa1"}}).second, "not json {");

    // The limit is inclusive: exactly max_elements_bytes pass and one byte more is refused. The
    // size read last is still that of the accepted text, so the refused save did not replace it.
    const std::string largest(local_boards::max_elements_bytes, 'x');
    ASSERT_EQ(code_with("whiteboard_save", {{"id", "lousa1"}, {"elements", largest}}), "");
    EXPECT_EQ(code_with("whiteboard_save", {{"id", "lousa1"}, {"elements", largest + "x"}}), "invalid");
    EXPECT_EQ(call_with("whiteboard_get", {{"id", "lousa1"}}).second.get<std::string>().size(), largest.size());
}

TEST_F(LocalBoards, KanbanStatesAreStrictBase64) {
    ASSERT_EQ(code_with("kanban_save", {{"id", "kanban1"}, {"state", "AAE="}}), "");
    auto stored = store->kanban_get("kanban1");
    ASSERT_TRUE(stored && *stored);
    // The letters A, A and E stand for 0, 0 and 4, which gives the bits 000000 000000 000100. The
    // first sixteen are the bytes 0x00 and 0x01, and the two left over are zero.
    EXPECT_EQ(**stored, (storage::Blob{0x00, 0x01}));
    EXPECT_EQ(call_with("kanban_get", {{"id", "kanban1"}}).second, "AAE=");
    auto [none_ok, none] = call_with("kanban_get", {{"id", "kanban2"}});
    EXPECT_TRUE(none_ok && none.is_null());

    // In order: padding missing, a newline after, a space before, the URL-safe alphabet, leftover
    // bits that are not zero (F is 5, so they are 01), and a data URL prefix. "AAF=" would decode
    // to the same two bytes as "AAE=" in a lenient decoder, so only a strict one refuses it.
    for (const char* bad : {"AAE", "AAE=\n", " AAE=", "AA-_", "AAF=", "data:application/octet-stream;base64,AAE="})
        EXPECT_EQ(code_with("kanban_save", {{"id", "kanban1"}, {"state", bad}}), "invalid") << bad;
    EXPECT_EQ(call_with("kanban_get", {{"id", "kanban1"}}).second, "AAE=") << "a refused save changed the row";

    // The limit counts decoded bytes, not the base64 text, which is about a third longer. Checking
    // the length of the text against the same constant would refuse this save.
    const std::string largest(local_boards::max_kanban_bytes, '\x7f');
    ASSERT_EQ(code_with("kanban_save", {{"id", "kanban1"}, {"state", lib::base64_encode(largest)}}), "");
    EXPECT_EQ(code_with("kanban_save", {{"id", "kanban1"}, {"state", lib::base64_encode(largest + "x")}}), "invalid");
    EXPECT_EQ((*store->kanban_get("kanban1"))->size(), largest.size());
}

TEST_F(LocalBoards, SnapshotLimits) {
    const Json good = {{"id", "lousa1"}, {"ownerKind", "notes"}, {"ownerId", "m1"}, {"text", "texto"}};
    // Changes one field of an otherwise valid snapshot, or adds it when good lacks it, as with
    // "image". The copy keeps good intact, so every refusal comes from the field under test alone.
    auto with = [&](const char* key, Json value) {
        Json args = good;
        args[key] = std::move(value);
        return code_with("whiteboard_snapshot_save", args);
    };
    for (const char* kind : {"notes", "shared", "notebook"}) EXPECT_EQ(with("ownerKind", kind), "") << kind;
    // The owner kind is compared exactly: another case, a singular or an empty string is not
    // accepted.
    for (const char* kind : {"Notes", "note", "", "chat"}) EXPECT_EQ(with("ownerKind", kind), "invalid") << kind;
    EXPECT_EQ(with("ownerId", std::string(100, 'm')), "");
    EXPECT_EQ(with("ownerId", std::string(101, 'm')), "invalid");
    EXPECT_EQ(with("ownerId", ""), "invalid");
    // Unlike the owner id, the text may be empty. The long texts are plain ASCII, so bytes and
    // characters give the same count here.
    EXPECT_EQ(with("text", ""), "");
    EXPECT_EQ(with("text", std::string(200'000, 't')), "");
    EXPECT_EQ(with("text", std::string(200'001, 't')), "invalid");
    // The picture limit also applies to the decoded bytes and is inclusive.
    EXPECT_EQ(with("image", lib::base64_encode(std::string(local_boards::max_picture_bytes, 'p'))), "");
    EXPECT_EQ(with("image", lib::base64_encode(std::string(local_boards::max_picture_bytes + 1, 'p'))), "invalid");
    EXPECT_EQ(with("image", "data:image/png;base64,AAAA"), "invalid");
    EXPECT_EQ(with("image", "AAA"), "invalid");
}

// A missing key, null and "" all mean no picture. Whitespace alone is different: it is trimmed to
// nothing and stored as an empty picture. Whitespace around the base64 is accepted here, while
// kanban states refuse it.
TEST_F(LocalBoards, SnapshotPictures) {
    const Json base = {{"id", "lousa1"}, {"ownerKind", "notebook"}, {"ownerId", "n1"}, {"text", "t"}};
    struct Case {
        std::optional<Json> image; // none: the key is left out
        std::optional<storage::Blob> stored;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json(""), std::nullopt},
        {Json(" \n\t "), storage::Blob{}},
        {Json("\n AAE= \r\n"), storage::Blob{0, 1}},
        {Json("AAAA"), storage::Blob{0, 0, 0}},
    };
    // Every case saves over the same id, so each one also shows that the row takes its new value
    // whatever the case before left there.
    for (const auto& c : cases) {
        Json args = base;
        if (c.image) args["image"] = *c.image;
        ASSERT_EQ(code_with("whiteboard_snapshot_save", args), "") << args.dump();
        auto snap = store->whiteboard_snapshot("lousa1");
        ASSERT_TRUE(snap && *snap);
        // Comparing the optionals keeps "no picture" apart from a picture of zero bytes.
        EXPECT_EQ((*snap)->image, c.stored) << args.dump();
    }
}

TEST_F(LocalBoards, ASaveReplacesTheSnapshotAndTheSearchFollows) {
    ASSERT_EQ(code_with("whiteboard_snapshot_save", {{"id", "lousa1"},
                                                    {"ownerKind", "notes"},
                                                    {"ownerId", "m1"},
                                                    {"text", "orcamento trimestral"},
                                                    {"image", "AAE="}}),
              "");
    EXPECT_EQ(found("orcamento"), (std::vector<std::string>{"lousa_notes:lousa1"}));
    // The second save changes the owner kind and the text and leaves the picture out. Nothing is
    // merged from the old row, so the omitted picture must end up absent.
    ASSERT_EQ(code_with("whiteboard_snapshot_save",
                        {{"id", "lousa1"}, {"ownerKind", "shared"}, {"ownerId", "m1"}, {"text", "cronograma da obra"}}),
              "");
    auto snap = store->whiteboard_snapshot("lousa1");
    ASSERT_TRUE(snap && *snap);
    EXPECT_EQ((*snap)->image, std::nullopt) << "a save without a picture kept the old one";
    EXPECT_TRUE(found("orcamento").empty());
    // The kind is part of a search entry, so the entry under the old kind has to go as well:
    // "lousa_notes:lousa1" gives way to "lousa_shared:lousa1".
    EXPECT_EQ(found("cronograma"), (std::vector<std::string>{"lousa_shared:lousa1"}));
}

TEST_F(LocalBoards, StoreFailuresAnswerTheirCodes) {
    EXPECT_EQ(local_boards::error_code(storage::StorageError::Open), "storage_open");
    EXPECT_EQ(local_boards::error_code(storage::StorageError::Query), "storage_query");
    EXPECT_EQ(local_boards::error_code(storage::StorageError::NotFound), "not_found");
    EXPECT_EQ(local_boards::error_code(storage::StorageError::Invalid), "invalid");
    // Without its table every kanban query fails while the store itself stays open, which brings a
    // real query error up through the commands.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE kanbans"); }));
    EXPECT_EQ(code_with("kanban_get", {{"id", "kanban1"}}), "storage_query");
    EXPECT_EQ(code_with("kanban_save", {{"id", "kanban1"}, {"state", "AAE="}}), "storage_query");
    // A refused argument still answers "invalid" before the store is asked.
    EXPECT_EQ(code_with("kanban_save", {{"id", "kanban1"}, {"state", "AAE"}}), "invalid");
}

} // namespace
} // namespace zel::test
