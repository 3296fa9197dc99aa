// The shared meeting records: their written form and how each read record refuses bad input.
#include <gtest/gtest.h>

#include "domain/json/strict.hpp"
#include "domain/rows.hpp"
#include "domain/records.hpp"

namespace json = zel::json;
using namespace zel::domain;

using zel::test::check_rows;
using zel::test::outcome;

namespace {

} // namespace

// The comparisons are on the whole written text, so key order, escaping and the choice between "",
// [] and null are all pinned: a text that was not set is "", the attendee list is [], and each
// unset optional is null instead of being left out.
TEST(MeetingRecord, WritesEveryKeyWithNullForAbsent) {
    Meeting m;
    m.id = "m1";
    m.title = "Kick-off \"Q1\"";
    m.started_at_ms = 1700000000000;
    EXPECT_EQ(json::to_text(m),
              R"({"id":"m1","title":"Kick-off \"Q1\"","startedAtMs":1700000000000,"notes":"","sharedNotes":"",)"
              R"("enhancedNotes":"","enhancedAtMs":null,"attendees":[],"calendarEventId":null,"projectId":null,)"
              R"("meetingTypeId":null,"groupId":null,"presentPeople":null})");

    m.enhanced_notes = "# Ata";
    // A negative time is a value like another: -5 is written as it stands and is not mistaken for
    // an absent time.
    m.enhanced_at_ms = -5;
    m.attendees = {{"Ana", "ana@x.com"}, {"Bia", std::nullopt}};
    m.project_id = "p";
    // An optional that holds an empty list is not the same as an unset one: the unset field was
    // written as null in the first text, while this one must come out as [].
    m.present_people = std::vector<std::string>{};
    auto v = json::to_value(m);
    // Bia has no email, yet the key stays with null, so both attendees are written with the same
    // two keys.
    EXPECT_EQ(json::write(v["attendees"]), R"([{"name":"Ana","email":"ana@x.com"},{"name":"Bia","email":null}])");
    EXPECT_EQ(v["enhancedAtMs"], -5);
    EXPECT_EQ(json::write(v["presentPeople"]), "[]") << "attendance with nobody present is an empty list";
    EXPECT_EQ(v["projectId"], "p");
}

// Segments follow the opposite rule from meetings: an absent speaker or label drops its key
// altogether instead of writing null. The three texts step through neither, the label alone, and
// both.
TEST(TranscriptSegmentRecord, LeavesOutAbsentSpeakerKeys) {
    TranscriptSegment s{7, "m1", SpeakerSource::Them, 1500, "olá", std::nullopt, std::nullopt};
    EXPECT_EQ(json::to_text(s), R"({"id":7,"meetingId":"m1","source":"them","atMs":1500,"text":"olá"})");
    s.speaker_label = "B";
    EXPECT_EQ(json::to_text(s), R"({"id":7,"meetingId":"m1","source":"them","atMs":1500,"text":"olá","speakerLabel":"B"})");
    // The speaker is set after the label but written before it, since the key order comes from the
    // record's writer and not from the order of assignment.
    s.speaker = "Ana";
    EXPECT_EQ(json::to_text(s),
              R"({"id":7,"meetingId":"m1","source":"them","atMs":1500,"text":"olá","speaker":"Ana","speakerLabel":"B"})");
}

TEST(WrittenOnlyRecords, KeyOrder) {
    EXPECT_EQ(json::to_text(ChatMessage{3, "m", Role::Assistant, "oi", 9}),
              R"({"id":3,"meetingId":"m","role":"assistant","text":"oi","atMs":9})");
    EXPECT_EQ(json::to_text(Session{"Ana", "ana@x.com"}), R"({"name":"Ana","email":"ana@x.com"})");
    // Fields left out of the braces take the struct's own defaults, so the optional ones are
    // written as null and active as false. A meeting type, by contrast, starts out active.
    EXPECT_EQ(json::to_text(Person{"p1", Side::Client, "Rui"}),
              R"({"id":"p1","side":"client","name":"Rui","email":null,"image":null,"jobTitle":null,"role":null,"active":false})");
}

// The same enumerations are read in two ways: JSON text must match a variant exactly, letter case
// included, while an unknown column text is not refused but turned into a fixed fallback.
TEST(EnumerationRecords, ExactTextsAndLenientColumns) {
    // An unknown word is refused with the list of accepted variants; a number is refused for its
    // type, with a text that names no variants.
    check_rows<SpeakerSource>({
        {R"("me")", "ok"},
        {R"("them")", "ok"},
        {R"("Me")", "unknown variant `Me`, expected `me` or `them`"},
        {R"("THEM")", "unknown variant `THEM`, expected `me` or `them`"},
        {"0", "invalid type: integer `0`, expected string or map"},
    });
    check_rows<Side>({{R"("client")", "ok"}, {R"("external")", "unknown variant `external`, expected `internal` or `client`"}});
    check_rows<Role>({{R"("assistant")", "ok"}, {R"("system")", "unknown variant `system`, expected `user` or `assistant`"}});

    // The fallback differs by type: "Internal" with a capital becomes Client, an empty role
    // becomes Assistant and an unknown source becomes Them. Since no error is raised, a changed
    // fallback would silently change how such texts are read.
    EXPECT_EQ(side_from_column("internal"), Side::Internal);
    EXPECT_EQ(side_from_column("Internal"), Side::Client);
    EXPECT_EQ(role_from_column("user"), Role::User);
    EXPECT_EQ(role_from_column(""), Role::Assistant);
    EXPECT_EQ(source_from_column("me"), SpeakerSource::Me);
    EXPECT_EQ(source_from_column("x"), SpeakerSource::Them);
    // This gives the bare word, without the JSON quotes that a segment's source has in its written
    // form.
    EXPECT_EQ(to_text(SpeakerSource::Them), "them");
}

TEST(MeetingTypeRecord, DefaultsAndStrictness) {
    auto minimal = json::from_text<MeetingType>(R"({"id":"t","name":"Daily"})").value();
    // The expected value names just the two required fields and leaves the rest to the struct, so
    // the reader's defaults must agree with the struct's. The two checks after it fix the actual
    // values, which this comparison alone would not notice changing on both sides.
    EXPECT_EQ(minimal, (MeetingType{.id = "t", .name = "Daily"}));
    EXPECT_TRUE(minimal.active);
    EXPECT_EQ(minimal.sort, 0);

    EXPECT_FALSE(json::from_text<MeetingType>(R"({"id":"t","name":"D","active":false})").value().active);
    // Required, nullable and defaulted fields behave differently here. The context may be missing
    // but not null, while parentId and icon accept null. In the array form values go by position:
    // eight elements reach as far as the color, and sections, active and sort take their defaults.
    // Three elements stop before the context, which an object may omit but an array may not. In
    // ["t","D"] the "D" lands in the parentId place, so the name is the one missing, hence length
    // 2.
    check_rows<MeetingType>({
        {R"({"id":"t","name":"D","sort":2.5})", "invalid type: floating point `2.5`, expected i64"},
        {R"({"id":"t","name":"D","context":null})", "invalid type: null, expected a string"},
        {R"({"id":"t","name":"D","parentId":null,"icon":null})", "ok"},
        {R"({"id":"t","name":"D","sections":[{"instructions":"x"}]})", "missing field `title`"},
        {R"({"id":"t","name":"D","name":"E"})", "duplicate field `name`"},
        {R"({"id":"t"})", "missing field `name`"},
        {"{}", "missing field `id`"},
        {"[]", "invalid length 0, expected struct MeetingType with 11 elements"},
        {R"(["t",null,"D","","","",null,null])", "ok"},
        {R"(["t",null,"D"])", "invalid length 3, expected struct MeetingType with 11 elements"},
        {R"(["t","D"])", "invalid length 2, expected struct MeetingType with 11 elements"},
        {"null", "invalid type: null, expected struct MeetingType"},
    });
}

TEST(MeetingTypeRecord, RoundTripsThroughText) {
    // The values are positional, in the same order as the written keys, so a field added in the
    // middle of the struct shifts those after it. Each top-level field differs from its default; a
    // key lost in writing or reading would therefore show up in the comparison with t.
    MeetingType t{"t", "parent", "Comitê", "ctx", "bp", "cp", "star", "#fff", {{"Pauta", "Liste"}, {"Ações", ""}}, false, -2};
    auto text = json::to_text(t);
    EXPECT_EQ(text, R"({"id":"t","parentId":"parent","name":"Comitê","context":"ctx","bestPractices":"bp",)"
                    R"("copilotPrompt":"cp","icon":"star","color":"#fff","sections":[{"title":"Pauta",)"
                    R"("instructions":"Liste"},{"title":"Ações","instructions":""}],"active":false,"sort":-2})");
    EXPECT_EQ(json::from_text<MeetingType>(text).value(), t);
}

TEST(SectionRecord, StoredListReading) {
    // A section needs its title, and a single bad section refuses the whole list, as the second
    // row shows. A section may also come as an array: ["A"] leaves the instructions to their
    // default, while a third element is refused.
    check_rows<std::vector<Section>>({
        {R"([{"title":"A"},{"title":"B","instructions":"i"}])", "ok"},
        {R"([{"title":"A"},{"instructions":"i"}])", "missing field `title`"},
        {R"([{"title":"A","title":"B"}])", "duplicate field `title`"},
        {R"("x")", R"(invalid type: string "x", expected a sequence)"},
        {R"([5])", "invalid type: integer `5`, expected struct Section"},
        {R"([["A"]])", "ok"},
        {R"([["A","i","x"]])", "invalid length 3, expected fewer elements in array"},
    });
    EXPECT_EQ(json::from_text<std::vector<Section>>(R"([{"title":"A"}])").value(), (std::vector<Section>{{"A", ""}}));
}

TEST(ProjectRecord, WorkspaceEntry) {
    // Besides the client, the entry carries an unknown key with nested values. It must be skipped
    // without a refusal, and the people after it must still be read.
    const char* entry = R"({"id":"p","clientId":"c","title":"Obra","done":false,"client":{"id":"c","name":"X","active":true},)"
                        R"("extra":{"lots":[1,2]},"people":[{"id":"u","side":"internal","name":"Ana","active":true}]})";
    auto project = json::from_text<Project>(entry).value();
    EXPECT_FALSE(project.client) << "a client given in the input is never read";
    ASSERT_EQ(project.people.size(), 1u);
    EXPECT_EQ(project.people[0].side, Side::Internal);

    // The people list may be left out but not be null, and done has no default. A refusal inside a
    // person comes out unchanged as the refusal of the project. As an array, eight elements are
    // enough because the people, in ninth place, may be missing; a tenth element is one too many.
    check_rows<Project>({
        {R"({"id":"p","clientId":"c","title":"T","done":true})", "ok"},
        {R"({"id":"p","clientId":"c","title":"T"})", "missing field `done`"},
        {R"({"id":"p","clientId":"c","title":"T","done":true,"people":[{"id":"u","side":"Internal","name":"A","active":true}]})",
         "unknown variant `Internal`, expected `internal` or `client`"},
        {R"({"id":"p","clientId":"c","title":"T","done":true,"people":[{"id":"u","side":"client","name":"A"}]})",
         "missing field `active`"},
        {R"({"id":"p","clientId":"c","title":"T","done":true,"people":null})", "invalid type: null, expected a sequence"},
        {R"({"id":"p","clientId":"c","title":"T","done":"no"})", R"(invalid type: string "no", expected a boolean)"},
        // The array form has no place for the client.
        {R"(["p","c","T",null,null,null,true,null])", "ok"},
        {R"(["p","c","T",null,null,null,true,null,[],null])", "invalid length 10, expected fewer elements in array"},
    });
    EXPECT_TRUE(json::from_text<Project>(R"({"id":"p","clientId":"c","title":"T","done":true})").value().people.empty());

    // The client is filled in by code after reading. It is written but not read back, so a project
    // that has one does not survive a round trip through text unchanged.
    project.client = Client{"c", "X", std::nullopt, std::nullopt, "Recife", std::nullopt, true};
    EXPECT_EQ(json::write(json::to_value(project)["client"]),
              R"({"id":"c","name":"X","logo":null,"context":null,"city":"Recife","state":null,"active":true})");
}

TEST(WorkspaceRecords, ClientGroupPersonTip) {
    // Unlike a meeting type, a client has no default for active: leaving it out is a refusal.
    check_rows<Client>({
        {R"({"id":"c","name":"X","active":true})", "ok"},
        {R"({"id":"c","name":"X"})", "missing field `active`"},
        {R"({"id":"c","name":"X","active":true,"active":false})", "duplicate field `active`"},
        {"[]", "invalid length 0, expected struct Client with 7 elements"},
        {"true", "invalid type: boolean `true`, expected struct Client"},
    });
    // The refusal for [] names Grupo and not the C++ type, so the name in the message is
    // independent of the type's name and must stay as it is when the type is renamed.
    check_rows<MeetingGroup>({
        {R"({"id":"g","name":"N","projectId":"p","sort":3})", "ok"},
        {R"({"id":"g"})", "missing field `name`"},
        {R"({"id":"g","name":"N","icon":5})", "invalid type: integer `5`, expected a string"},
        {"[]", "invalid length 0, expected struct Grupo with 5 elements"},
    });
    check_rows<Person>({
        {R"({"id":"u","side":"client","name":"A","active":false,"email":null})", "ok"},
        {R"({"id":"u","side":1,"name":"A","active":false})", "invalid type: integer `1`, expected string or map"},
    });
    // Numbers are not converted from text, so an id of "1" is refused. The moment and the answer
    // may be missing, and the answer may also be null, but atMs is required.
    check_rows<Tip>({
        {R"({"id":1,"meetingId":"m","kind":"k","severity":"s","text":"t","atMs":5})", "ok"},
        {R"({"id":"1","meetingId":"m","kind":"k","severity":"s","text":"t","atMs":5})",
         R"(invalid type: string "1", expected i64)"},
        {R"({"id":1,"meetingId":"m","kind":"k","severity":"s","text":"t"})", "missing field `atMs`"},
        {R"({"id":1,"meetingId":"m","kind":"k","severity":"s","text":"t","atMs":5,"answer":null,"moment":"4:05"})", "ok"},
        {"[]", "invalid length 0, expected struct Tip with 8 elements"},
    });
    // The moment stands before the time both in these positional values and in the written keys.
    Tip tip{1, "m", "risk", "high", "t", "1:02:30", 5, std::nullopt};
    EXPECT_EQ(json::to_text(tip),
              R"({"id":1,"meetingId":"m","kind":"risk","severity":"high","text":"t","moment":"1:02:30","atMs":5,"answer":null})");
    EXPECT_EQ(json::from_text<Tip>(json::to_text(tip)).value(), tip);
}

TEST(AttendeeRecord, ReadsStringsAndObjects) {
    struct Case {
        const char* input;
        std::optional<Attendee> expected; // nullopt: refused
    };
    const Case cases[] = {
        {R"("Ana")", Attendee{"Ana", std::nullopt}},
        {R"("ana@x.com")", Attendee{"ana@x.com", "ana@x.com"}},
        {R"(" a@b ")", Attendee{" a@b ", " a@b "}},
        {R"("")", Attendee{"", std::nullopt}},
        {R"({"name":"Ana","email":"ana@x.com","extra":1})", Attendee{"Ana", "ana@x.com"}},
        {R"({"name":"  ","email":"ana@x.com"})", Attendee{"ana@x.com", "ana@x.com"}},
        {"{\"name\":\"\xe3\x80\x80\xc2\xa0\",\"email\":\"e@x\"}", Attendee{"e@x", "e@x"}}, // Unicode blanks
        {R"({"name":"  ","email":null})", Attendee{"  ", std::nullopt}},
        {R"({"email":null})", Attendee{"", std::nullopt}},
        {R"({"email":"e@x"})", Attendee{"e@x", "e@x"}},
        {R"({"name":" Ana "})", Attendee{" Ana ", std::nullopt}},
        {"{}", Attendee{"", std::nullopt}},
        {"42", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {R"(["Ana","a@x"])", std::nullopt},
        {R"({"name":5})", std::nullopt},
        {R"({"name":null})", std::nullopt},
        {R"({"name":"A","email":7})", std::nullopt},
        {R"({"name":"A","name":"B"})", std::nullopt},
        {R"({"email":null,"email":null})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<Attendee>(c.input);
        if (c.expected) {
            // The assertion has to come before the dereference below: it ends the test on a
            // refusal, where there would be no value to compare.
            ASSERT_TRUE(r) << c.input << ": " << r.error().message;
            EXPECT_EQ(*r, *c.expected) << c.input;
        } else {
            ASSERT_FALSE(r) << c.input;
            // The message is the same whatever was wrong, be it a number, a null name or a
            // duplicate key, so the input is printed to tell the cases apart.
            EXPECT_EQ(r.error().message, "data did not match any variant of untagged enum Raw") << c.input;
        }
    }
    // One bad attendee refuses the whole stored list.
    EXPECT_EQ(outcome<std::vector<Attendee>>(R"(["Ana",{"name":"Bia"},42])"),
              "data did not match any variant of untagged enum Raw");
    // An attendee is written as an object with both keys, even when it holds no more than a plain
    // string could give.
    EXPECT_EQ(json::to_text(std::vector<Attendee>{{"Ana", std::nullopt}}), R"([{"name":"Ana","email":null}])");
}
