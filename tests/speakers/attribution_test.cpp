// Speaker attribution's pure pieces: the decision for an account hint, the participants and
// known voices of the suggestion request, and its transcript excerpt.
#include "speakers/speakers.hpp"

#include "domain/json/strict.hpp"

#include <gtest/gtest.h>

namespace zel::speakers {
namespace {

using Kind = Decision::Kind;

domain::Person person(std::string id, std::string name, std::optional<std::string> email = std::nullopt) {
    domain::Person p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.email = std::move(email);
    p.active = true;
    return p;
}

storage::SpeakerMatch match(std::string label, std::optional<std::string> person_id, std::string name) {
    return storage::SpeakerMatch{std::move(label), std::move(person_id), std::move(name)};
}

TEST(Decide, Cases) {
    const std::vector<domain::Person> people = {
        person("p-sem", "Sem E-mail"),
        person("p-ana", "Ana Souza", "  Ana.Souza@ZEL.app\t"),
        person("p-ana2", "Ana de Novo", "ana.souza@zel.app"),
        person("p-joao", "João", "joão@zel.app"),
    };
    struct Case {
        std::string name;
        std::string label;
        std::string email;
        std::vector<storage::SpeakerMatch> matches;
        Decision expected;
    };
    const std::vector<Case> cases = {
        {"blanks and ASCII case do not matter", "B", "ana.souza@zel.app", {}, {Kind::Person, "p-ana", "Ana Souza"}},
        {"the account e-mail is not trimmed", "B", " ana.souza@zel.app", {}, {Kind::Guest, "", ""}},
        {"an accented capital is another letter", "B", "JOÃO@zel.app", {}, {Kind::Guest, "", ""}},
        {"accented letters must be equal", "B", "joão@zel.app", {}, {Kind::Person, "p-joao", "João"}},
        {"a matched label keeps its person", "B", "ana.souza@zel.app", {match("B", "p-outro", "Outro")}, {}},
        {"a label matched to a bare name too", "B", "nova@zel.app", {match("B", std::nullopt, "Alguém")}, {}},
        {"only the first attendee with the e-mail counts",
         "C",
         "ana.souza@zel.app",
         {match("A", "p-ana", "Ana Souza")},
         {}},
        {"nobody has it: a guest", "B", "carla@externo.com", {match("A", "p-ana", "Ana Souza")}, {Kind::Guest, "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(decide(c.label, c.email, c.matches, people), c.expected) << c.name;
}

TEST(Participant, RoleSideAndName) {
    struct Case {
        std::optional<std::string> job_title;
        std::optional<std::string> role;
        domain::Side side;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {" Gerente ", "   ", domain::Side::Internal, R"({"name":"Ana","role":"Gerente","side":"internal"})"},
        {"CTO", " Decisora", domain::Side::Client, R"({"name":"Ana","role":"CTO · Decisora","side":"client"})"},
        {std::nullopt, "Dev", domain::Side::Internal, R"({"name":"Ana","role":"Dev","side":"internal"})"},
        {std::nullopt, std::nullopt, domain::Side::Client, R"({"name":"Ana","role":"","side":"client"})"},
    };
    for (const auto& c : cases) {
        auto p = person("p", "Ana");
        p.job_title = c.job_title;
        p.role = c.role;
        p.side = c.side;
        EXPECT_EQ(json::write(participant(p)), c.expected);
    }
}

TEST(KnownVoices, LeaveOutTheAskedPersonOnly) {
    std::vector<storage::SpeakerMatch> matches = {match("A", "p-ana", "Ana"), match("B", std::nullopt, "Visitante"),
                                                  match("C", "p-bia", "Bia")};
    EXPECT_EQ(json::write(known_voices(matches, "p-ana")),
              R"([{"label":"B","name":"Visitante"},{"label":"C","name":"Bia"}])");
}

domain::TranscriptSegment segment(std::string text, std::optional<std::string> label = std::nullopt,
                                  domain::SpeakerSource source = domain::SpeakerSource::Them) {
    domain::TranscriptSegment s;
    s.text = std::move(text);
    s.speaker_label = std::move(label);
    s.source = source;
    return s;
}

TEST(Excerpt, LinesOfEveryKind) {
    EXPECT_EQ(excerpt_line(segment("  oi  ", std::string("B"))), "[Voz B] oi");
    EXPECT_EQ(excerpt_line(segment("oi")), "[Participante] oi");
    EXPECT_EQ(excerpt_line(segment("oi", std::string("B"), domain::SpeakerSource::Me)), "[Eu] oi");
    // 600 characters, not bytes.
    std::string long_text;
    for (int i = 0; i < 700; ++i) long_text += "é";
    std::string cut;
    for (int i = 0; i < 600; ++i) cut += "é";
    EXPECT_EQ(excerpt_line(segment(long_text, std::string("A"))), "[Voz A] " + cut);
}

TEST(Excerpt, ShortTranscriptsComeWhole) {
    EXPECT_EQ(excerpt({}, {"Ana"}, {"A"}), "");
    std::vector<domain::TranscriptSegment> all = {segment("um", std::string("A")), segment("dois"),
                                                  segment("três", std::string("B"), domain::SpeakerSource::Me)};
    EXPECT_EQ(excerpt(all, {}, {}), "[Voz A] um\n[Participante] dois\n[Eu] três\n");
}

// A transcript long enough that only some lines fit: 50 lines of 500 bytes each, the voices
// A and B alternating.
std::vector<domain::TranscriptSegment> long_transcript() {
    std::vector<domain::TranscriptSegment> all;
    for (int i = 0; i < 50; ++i) {
        std::string text = "fala " + std::to_string(i) + " ";
        text += std::string(500 - 8 - text.size() - 1, 'x'); // "[Voz A] " + text + "\n" = 500 bytes
        all.push_back(segment(text, std::string(i % 2 == 0 ? "A" : "B")));
    }
    return all;
}

// The lines of `from` to `to`, with "…" before each run but the first.
std::string runs(const std::vector<domain::TranscriptSegment>& all,
                 const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    std::string out;
    for (auto [from, to] : spans) {
        if (!out.empty()) out += "…\n";
        for (std::size_t i = from; i <= to; ++i) out += excerpt_line(all[i]) + "\n";
    }
    return out;
}

TEST(Excerpt, LatestLinesFillWhatIsLeft) {
    auto all = long_transcript();
    // 32 lines of 500 bytes make exactly 16,000: the latest ones, with no gap.
    EXPECT_EQ(excerpt(all, {}, {}), runs(all, {{18, 49}}));
}

TEST(Excerpt, MentionsAndLongestTurnsComeFirst) {
    auto all = long_transcript();
    all[5].text = "Bom dia, Jos\u00e9!"; // a mention of "José" (accents and case do not matter)
    all[12].text = "Fal com jo sobre " + std::string(474, 'x'); // "jo" is two letters: no mention
    all[31].text = std::string(1200, 'y'); // B's longest turn, cut to 600 characters
    all[20].text = std::string(495, 'z');  // A's longest turn
    EXPECT_EQ(excerpt_line(all[31]), "[Voz B] " + std::string(600, 'y'));
    // Offered first: the window 3-7 around the mention (4,024 bytes); B's longest turns 31, 1
    // (3 is in); A's 20, 0, 2 (6,637 in all); then from the latest back while they fit: 49 to
    // 27, 31 being in already.
    EXPECT_EQ(excerpt(all, {"  JOSÉ Carlos", "Li", ""}, {"B", "A"}), runs(all, {{0, 7}, {20, 20}, {27, 49}}));
}

TEST(Excerpt, ThreeLetterWordsStartingANameAreMentions) {
    std::vector<domain::TranscriptSegment> all;
    for (int i = 0; i < 60; ++i) all.push_back(segment(std::string(490, static_cast<char>('a' + i % 20))));
    all[0].text = "Ló, pode falar " + std::string(474, 'a'); // "lo" is two letters: no mention of Lorena
    all[15].text = "Ber, e você?";                           // "ber" begins "Bernardo"
    // The window 13-17 (2,053 bytes), then lines of 506 bytes from the latest back: 59 to 33.
    EXPECT_EQ(excerpt(all, {"Bernardo Silva", "Lorena"}, {}), runs(all, {{13, 17}, {33, 59}}));
}

TEST(Normalize, LowerCaseThenTheSpeakerFold) {
    EXPECT_EQ(normalize("ÁRVORE Ção Ñandu ÅSA"), "arvore cao ñandu åsa");
}

} // namespace
} // namespace zel::speakers
