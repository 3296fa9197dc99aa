// Recording hints: key terms, speaker count and the prompt in both languages, and the message.
#include "storage/store.hpp"
#include "transcription/base/hints.hpp"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using transcription::Hints;

// Checks how a meeting, its project and a language become recording hints, which are then written
// out as a JSON message. Most cases build records in memory and pass them straight to
// from_records, so its rules are tested without a store. The last test goes through for_meeting,
// which loads the same records from the store and must give an equal result. Missing records are
// not errors: the hints then carry little more than the language.
domain::Meeting meeting(std::string title, std::vector<domain::Attendee> attendees) {
    domain::Meeting m;
    m.id = "m1";
    m.title = std::move(title);
    m.attendees = std::move(attendees);
    return m;
}

// The client id is always set, even when no client is given, so a project can refer to a client
// whose record is absent. Only the record supplies a client name to the hints.
domain::Project project(std::string title, std::optional<std::string> client) {
    domain::Project p;
    p.id = "p1";
    p.client_id = "c1";
    p.title = std::move(title);
    if (client) p.client = domain::Client{"c1", *client, {}, {}, {}, {}, true};
    return p;
}

// One attendee has a second value and one has none, which covers both prompt forms: "Ana (a1)" and
// plain "Bruno".
const std::vector<domain::Attendee> ana_and_bruno = {{"Ana", "a1"}, {"Bruno", std::nullopt}};

TEST(Hints, TheExamplesOfBothLanguages) {
    struct Case {
        std::string name;
        std::optional<domain::Meeting> meeting;
        std::optional<domain::Project> project;
        std::optional<std::string> language;
        // The values are, in order, key terms, language, prompt and maximum speakers. Terms run
        // client, project, attendees; the meeting's title appears in the prompt but is never a
        // term.
        Hints expected;
    } cases[] = {
        {"pt", meeting("  Kick-off  ", ana_and_bruno), project("Portal", "ACME"), "pt",
         {{"ACME", "Portal", "Ana", "Bruno"}, "pt",
          "Reunião de trabalho da Velmora. Cliente: ACME. Projeto: Portal. Assunto: Kick-off. Participantes: Ana (a1), Bruno.", 2}},
        {"en", meeting("  Kick-off  ", ana_and_bruno), project("Portal", "ACME"), "en",
         {{"ACME", "Portal", "Ana", "Bruno"}, "en",
          "Work meeting at Velmora. Client: ACME. Project: Portal. Subject: Kick-off. People: Ana (a1), Bruno.", 2}},
        {"pt-BR counts as none", meeting("Kick-off", {}), std::nullopt, "pt-BR",
         {{}, std::nullopt, "Reunião de trabalho da Velmora. Assunto: Kick-off.", std::nullopt}},
        {"EN counts as none", meeting("Kick-off", {}), std::nullopt, "EN",
         {{}, std::nullopt, "Reunião de trabalho da Velmora. Assunto: Kick-off.", std::nullopt}},
        {"empty language", meeting("Kick-off", {}), std::nullopt, "",
         {{}, std::nullopt, "Reunião de trabalho da Velmora. Assunto: Kick-off.", std::nullopt}},
        {"project without client", meeting("", {}), project("Portal", std::nullopt), std::nullopt,
         {{"Portal"}, std::nullopt, "Reunião de trabalho da Velmora. Projeto: Portal.", std::nullopt}},
        {"nothing to say", meeting("   ", {}), std::nullopt, "en", {{}, "en", std::nullopt, std::nullopt}},
        {"no meeting", std::nullopt, project("Portal", "ACME"), "pt", {{}, "pt", std::nullopt, std::nullopt}},
        {"names trimmed for terms, as stored in the prompt, empty ones listed",
         meeting("", {{" Ana ", std::nullopt}, {"", "x@y"}, {"Ana", std::nullopt}}), std::nullopt, std::nullopt,
         {{"Ana"}, std::nullopt, "Reunião de trabalho da Velmora. Participantes:  Ana ,  (x@y), Ana.", 3}},
    };
    // Only the exact codes "pt" and "en" are accepted. Anything else, even "pt-BR" or "EN", leaves
    // the language unset and the prompt in Portuguese. A blank title adds no subject, and without
    // a meeting the project is ignored too.
    for (const auto& c : cases) EXPECT_EQ(Hints::from_records(c.meeting, c.project, c.language), c.expected) << c.name;
}

TEST(Hints, SpeakerCountsAndRepeatedNames) {
    struct Case {
        std::size_t attendees;
        std::optional<std::uint8_t> max;
    } cases[] = {{0, std::nullopt}, {1, 2}, {2, 2}, {7, 7}, {10, 10}, {15, 10}};
    for (const auto& c : cases) {
        // Everyone has the same name here, which shows that the count follows the attendee entries
        // and not the distinct names.
        std::vector<domain::Attendee> people(c.attendees, domain::Attendee{"Pessoa", std::nullopt});
        EXPECT_EQ(Hints::from_records(meeting("x", people), std::nullopt, "pt").max_speakers, c.max) << c.attendees;
    }
    auto twice_in_a_row = Hints::from_records(meeting("x", {{"Ana", {}}, {"Ana", {}}, {"Bia", {}}, {"Ana", {}}}), std::nullopt, {});
    // Only neighbouring repeats collapse: Ana, Ana, Bia, Ana becomes Ana, Bia, Ana.
    EXPECT_EQ(twice_in_a_row.keyterms, (std::vector<std::string>{"Ana", "Bia", "Ana"}));
    // A project titled like its client gives one term.
    EXPECT_EQ(Hints::from_records(meeting("x", {}), project("ACME", "ACME"), {}).keyterms, std::vector<std::string>{"ACME"});
}

TEST(Hints, LimitsOnTermsAndPromptLength) {
    std::vector<domain::Attendee> many;
    for (int i = 0; i < 150; ++i) many.push_back({"P" + std::to_string(i), std::nullopt});
    auto h = Hints::from_records(meeting("x", many), std::nullopt, {});
    ASSERT_EQ(h.keyterms.size(), 100u);
    // The first 100 terms are kept in order, P0 to P99, and the other 50 are dropped.
    EXPECT_EQ(h.keyterms.back(), "P99");

    // 1,800 characters of two bytes each: cut at 1,750 characters, never inside one.
    std::string long_title;
    for (int i = 0; i < 1800; ++i) long_title += "é";
    auto cut = Hints::from_records(meeting(long_title, {}), std::nullopt, "pt");
    ASSERT_TRUE(cut.prompt);
    std::string head = "Reunião de trabalho da Velmora. Assunto: ";
    // size() counts bytes, and the "ã" takes two, so the 42 bytes of the head are 41 characters.
    std::size_t head_chars = head.size() - 1; // one two-byte letter
    std::size_t e_count = 1750 - head_chars;
    // 1,750 - 41 leaves room for 1,709 letters of two bytes each, so the prompt is 42 + 3,418 =
    // 3,460 bytes long.
    EXPECT_EQ(cut.prompt->size(), head.size() + 2 * e_count);
    EXPECT_EQ(cut.prompt->substr(cut.prompt->size() - 2), "é");
}

TEST(Hints, TheMessageHasItsKeysInByteOrder) {
    auto full = Hints::from_records(meeting("Kick-off", ana_and_bruno), project("Portal", "ACME"), "pt");
    // The whole text is compared, so a change in key order fails even if the JSON means the same.
    EXPECT_EQ(full.message(),
              R"({"keyterms":["ACME","Portal","Ana","Bruno"],"language":"pt","maxSpeakers":2,)"
              R"("prompt":"Reunião de trabalho da Velmora. Cliente: ACME. Projeto: Portal. Assunto: Kick-off. Participantes: Ana (a1), Bruno.","type":"hints"})");
    // Empty hints still write every key: the terms as an empty list, the unset values as null.
    EXPECT_EQ(Hints{}.message(), R"({"keyterms":[],"language":null,"maxSpeakers":null,"prompt":null,"type":"hints"})");
}

TEST(Hints, ForMeetingReadsTheMeetingAndItsProjectFromTheStore) {
    lib::AppHandle app = lib::AppHandle::create();
    EXPECT_EQ(Hints::for_meeting(app, "m1", "en"), (Hints{{}, "en", std::nullopt, std::nullopt})); // no store at all
    auto store = storage::Store::open_in_memory();
    ASSERT_TRUE(store);
    app.manage(*store);
    auto p = project("Portal", "ACME");
    // Dereferencing the client is valid because this project was built with one.
    ASSERT_TRUE((*store)->replace_workspace({*p.client}, {p}));
    auto m = meeting("Kick-off", ana_and_bruno);
    m.project_id = "p1";
    ASSERT_TRUE((*store)->insert_meeting(m));
    // The expected value includes the client's name, so the lookup must follow the meeting to its
    // project and on to that project's client.
    EXPECT_EQ(Hints::for_meeting(app, "m1", "pt"), Hints::from_records(m, p, "pt"));
    // An unknown meeting id gives the same result as having no store: just the language.
    EXPECT_EQ(Hints::for_meeting(app, "nenhuma", "pt"), (Hints{{}, "pt", std::nullopt, std::nullopt}));
}

} // namespace
} // namespace zel::test
