#include "vtt/vtt.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zel::vtt {
namespace {

TEST(VttTime, Forms) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> ms;
    };
    const std::vector<Case> cases = {
        {"00:01:02.5", 62'500},
        {"01:02", 62'000},
        {"00:61.000", std::nullopt}, // 61 seconds
        {"61:00.000", std::nullopt}, // 61 minutes
        {"1:00:00,250", 3'600'250},
        {"00:05.abc", std::nullopt},
        {"05.5", 5'500},
        {"75.5", std::nullopt}, // 75 seconds
        {"00:00:05.05", 5'050},
        {"00:00:05.1234", 5'123},
        {"00:00:05.", 5'000},
        {"  00:00:07.000 ", 7'000},
        {"100:00:00.000", 360'000'000}, // hours have no bound of their own
        {"+1:02", 62'000},
        {"1:2:3:4", std::nullopt},
        {"", std::nullopt},
        {".5", std::nullopt},
        {"00::05", std::nullopt},
        {"0a:05", std::nullopt},
        {"99999999999999999999:00:00", std::nullopt}, // no 64-bit number
        {"9223372036854775807:00:00", std::nullopt},  // no 64-bit time in milliseconds
    };
    for (const auto& c : cases) EXPECT_EQ(parse_time(c.text), c.ms) << c.text;
}

struct Expected {
    std::string text;
    std::optional<std::string> speaker;
    std::int64_t at_ms;
};

void expect_turns(const std::string& file, const std::vector<Expected>& expected) {
    auto turns = parse(file);
    ASSERT_TRUE(turns) << file;
    ASSERT_EQ(turns->size(), expected.size()) << file;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*turns)[i].text, expected[i].text) << file;
        EXPECT_EQ((*turns)[i].speaker, expected[i].speaker) << file;
        EXPECT_EQ((*turns)[i].at_ms, expected[i].at_ms) << file;
    }
}

TEST(VttParse, HeaderAndEmptyFiles) {
    struct Case {
        std::string file;
        std::optional<VttError> error; // none: it reads
    };
    const std::string cue = "\n\n00:01.000 --> 00:02.000\nOlá\n";
    const std::vector<Case> cases = {
        {"", VttError::NotWebVtt},
        {"\nWEBVTT" + cue, VttError::NotWebVtt},
        {"00:01.000 --> 00:02.000\nOlá\n", VttError::NotWebVtt},
        {"WEBVT" + cue, VttError::NotWebVtt},
        {"WEBVTT" + cue, std::nullopt},
        {"WEBVTT - Reunião semanal" + cue, std::nullopt},
        {"  WEBVTT" + cue, std::nullopt},
        {"\xEF\xBB\xBF\xEF\xBB\xBFWEBVTT" + cue, std::nullopt},
        {"WEBVTT", VttError::NoSpeech},
        {"WEBVTT\n\nNOTE só um comentário\n00:01.000 --> 00:02.000\nOlá\n", VttError::NoSpeech},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ana></v>\n   \n", VttError::NoSpeech},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\n&lrm;\n", VttError::NoSpeech},
    };
    for (const auto& c : cases) {
        auto turns = parse(c.file);
        if (c.error) {
            ASSERT_FALSE(turns) << c.file;
            EXPECT_EQ(turns.error(), *c.error) << c.file;
        } else {
            EXPECT_TRUE(turns) << c.file;
        }
    }
}

TEST(VttParse, CueText) {
    struct Case {
        std::string payload;
        std::string text;
        std::optional<std::string> speaker;
    };
    const std::vector<Case> cases = {
        {"<v Roberto>Bom dia</v>", "Bom dia", "Roberto"},
        {"<v.first.loud Ana>Oi", "Oi", "Ana"},
        {"<v.loud Ana Souza>Oi", "Oi", "Ana Souza"},
        {"Uma <c.yellow>palavra</c> marcada", "Uma palavra marcada", std::nullopt},
        {"1 < 2", "1", std::nullopt},
        {"2 > 1", "2 > 1", std::nullopt},
        {"Ana &amp; Bia &lt;3", "Ana & Bia <3", std::nullopt},
        {"&amp;lt; &quot;x&quot; &#39;y&#39; a&nbsp;b &eacute;", "&lt; \"x\" 'y' a b &eacute;", std::nullopt},
        {"<v>sem nome</v> <v Bia>depois", "sem nome depois", "Bia"},
        {"<vx Ana>não é voz", "não é voz", std::nullopt},
        {"<V Ana>maiúscula não é voz", "maiúscula não é voz", std::nullopt},
        {"<v Ana>primeira <v Bia>segunda", "primeira segunda", "Ana"},
        {"<v Ana>várias\nlinhas   com\tespaços", "várias linhas com espaços", "Ana"},
        {"<v Ana>\nfala na segunda linha", "fala na segunda linha", "Ana"},
        {"linha um\n<v Bia>linha dois", "linha um linha dois", "Bia"},
        {"<v Ana\nsem fechar", "sem fechar", std::nullopt}, // markup never spans lines
        {"texto com --> no meio", "texto com --> no meio", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string file = "WEBVTT\n\n00:01.000 --> 00:02.000\n" + c.payload + "\n";
        expect_turns(file, {{c.text, c.speaker, 1'000}});
    }
}

TEST(VttParse, TimingLines) {
    auto cues = read_cues("WEBVTT\n\n"
                          "00:00:01.000 --> 00:00:04.000 position:10% align:start\nUm\n\n"
                          "00:00:05.000 --> 00:00:03.000\nDois\n\n"
                          "00:00:06.000 -->\nTrês\n\n"
                          "00:00:07.000 --> xx\nQuatro\n\n"
                          "xx --> 00:00:09.000\nfica como identificador\n00:00:08.000 --> 00:00:08.500\nCinco\n");
    ASSERT_TRUE(cues);
    struct Span {
        std::string text;
        std::int64_t start, end;
        std::optional<std::string> key;
    };
    const std::vector<Span> expected = {{"Um", 1'000, 4'000, std::nullopt},
                                        {"Dois", 5'000, 5'000, std::nullopt},
                                        {"Três", 6'000, 6'000, std::nullopt},
                                        {"Quatro", 7'000, 7'000, std::nullopt},
                                        {"Cinco", 8'000, 8'500, "fica como identificador"}};
    ASSERT_EQ(cues->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*cues)[i].text, expected[i].text);
        EXPECT_EQ((*cues)[i].start_ms, expected[i].start);
        EXPECT_EQ((*cues)[i].end_ms, expected[i].end);
        EXPECT_EQ((*cues)[i].key, expected[i].key);
    }
}

TEST(VttParse, IdentifiersAndBlocks) {
    auto cues = read_cues("WEBVTT\nKind: captions\n\n"
                          "a1b2/17-0\n00:01.000 --> 00:02.000\nUm\n\n"
                          "a1b2/17-1\n00:03.000 --> 00:04.000\nDois\n\n"
                          "speaker-x\n00:05.000 --> 00:06.000\nTrês\n\n"
                          "cue-\n00:07.000 --> 00:08.000\nQuatro\n\n"
                          "STYLE\n::cue { color: red }\n00:09.000 --> 00:10.000\nnão é fala\n\n"
                          "REGIONS\nid:r1\n\n"
                          "esquecido\n\n00:11.000 --> 00:12.000\nCinco\n\n"
                          "NOTE\nfim");
    ASSERT_TRUE(cues);
    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    for (const auto& c : *cues) got.emplace_back(c.text, c.key);
    std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"Um", "a1b2/17"}, {"Dois", "a1b2/17"}, {"Três", "speaker-x"}, {"Quatro", "cue-"}, {"Cinco", std::nullopt}};
    EXPECT_EQ(got, expected);
}

TEST(VttParse, Joining) {
    // Cues split by a tool join whatever their timing; without identifiers only within 2 s.
    expect_turns("WEBVTT\n\nx/5-0\n00:01.000 --> 00:02.000\n<v Ana>um\n\n"
                 "x/5-1\n00:30.000 --> 00:31.000\n<v Ana>dois\n\n"
                 "x/5-2\n01:30.000 --> 01:31.000\n<v Ana>três\n",
                 {{"um dois três", "Ana", 1'000}});
    expect_turns("WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ana>um\n\n"
                 "00:04.000 --> 00:05.000\n<v Ana>dois\n\n"
                 "00:07.001 --> 00:08.000\n<v Ana>três\n\n"
                 "00:07.500 --> 00:09.000\n<v Ana>sobreposto\n",
                 {{"um dois", "Ana", 1'000}, {"três sobreposto", "Ana", 7'001}});
    // A key on one side only, or different keys, never join.
    expect_turns("WEBVTT\n\nk-1\n00:01.000 --> 00:02.000\num\n\n"
                 "00:02.000 --> 00:03.000\ndois\n\n"
                 "j-1\n00:03.000 --> 00:04.000\ntrês\n\n"
                 "k-2\n00:04.000 --> 00:05.000\nquatro\n",
                 {{"um", std::nullopt, 1'000},
                  {"dois", std::nullopt, 2'000},
                  {"três", std::nullopt, 3'000},
                  {"quatro", std::nullopt, 4'000}});
    // Two speakers alternating: one turn per cue.
    expect_turns("WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ana>oi\n\n"
                 "00:02.000 --> 00:03.000\n<v Bia>olá\n\n"
                 "00:03.000 --> 00:04.000\n<v Ana>tudo bem?\n",
                 {{"oi", "Ana", 1'000}, {"olá", "Bia", 2'000}, {"tudo bem?", "Ana", 3'000}});
    // The previous cue counts even when it started its own turn.
    expect_turns("WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ana>oi\n\n"
                 "00:02.000 --> 00:10.000\n<v Bia>olá\n\n"
                 "00:11.000 --> 00:12.000\n<v Bia>de novo\n",
                 {{"oi", "Ana", 1'000}, {"olá de novo", "Bia", 2'000}});
}

TEST(VttParse, TurnsStopBeforeSevenHundredCharacters) {
    // The count is of the turn's text, joining spaces included: 349 + 350 = 699 joins into a
    // turn of 700 characters; 349 + " " + 349 = 699 characters, and one more makes 700: a new
    // turn with the same speaker.
    const auto cue = [](int second, const std::string& text) {
        return "00:0" + std::to_string(second) + ".000 --> 00:0" + std::to_string(second + 1) + ".000\n" + text +
               "\n\n";
    };
    const std::string a(349, 'a'), b(350, 'b'), a2(349, 'd'), c(1, 'c');
    expect_turns("WEBVTT\n\n" + cue(1, "<v Ana>" + a) + cue(2, "<v Ana>" + b) + cue(3, "<v Ana>" + c),
                 {{a + " " + b, "Ana", 1'000}, {c, "Ana", 3'000}});
    expect_turns("WEBVTT\n\n" + cue(1, "<v Ana>" + a) + cue(2, "<v Ana>" + a2) + cue(3, "<v Ana>" + c),
                 {{a + " " + a2, "Ana", 1'000}, {c, "Ana", 3'000}});

    // Characters, not bytes.
    std::string accents;
    for (int i = 0; i < 350; ++i) accents += "é";
    expect_turns("WEBVTT\n\n" + cue(1, accents) + cue(2, std::string(349, 'x')),
                 {{accents + " " + std::string(349, 'x'), std::nullopt, 1'000}});
}

TEST(VttParse, LineBreaksOfEveryKindReadAlike) {
    const std::string lf = "WEBVTT\n\nid-1\n00:01.000 --> 00:02.000\n<v Ana>um\nlinha\n\n00:05.000 --> 00:06.000\ndois\n";
    auto expected = parse(lf);
    ASSERT_TRUE(expected);
    for (std::string breaks : {"\r\n", "\r"}) {
        std::string other;
        for (char c : lf) other += c == '\n' ? breaks : std::string(1, c);
        auto turns = parse(other);
        ASSERT_TRUE(turns);
        EXPECT_EQ(*turns, *expected);
    }
}

} // namespace
} // namespace zel::vtt
