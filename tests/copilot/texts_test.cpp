// The copilot's two texts for the AI: voice marks named, whiteboard blocks replaced.
#include "copilot/texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::test {
namespace {

TEST(NameMentions, NamesVoiceMarksAndLeavesEverythingElse) {
    const copilot::Names names{{"A", "Ana"}, {"BC", "Bruno"}};
    struct Case {
        std::string text, named;
    };
    const std::vector<Case> cases = {
        {"Ver com @A e @ZZ", "Ver com Ana e Participante ZZ"},
        {"@BC.", "Bruno."},
        {"x@BC.", "xBruno."},
        {"@A", "Ana"},
        {"@A ", "Ana "},
        {"(@A)", "(Ana)"},
        {"@A-@BC", "Ana-Bruno"},
        {"@ABCD", "@ABCD"},
        {"@Ab", "@Ab"},
        {"@A1", "@A1"},
        {"@A_", "@A_"},
        {"@AÉ", "@AÉ"},   // É is alphabetic
        {"@A٣", "@A٣"},   // an Arabic-Indic digit is numeric
        {"@A🙂", "Ana🙂"}, // an emoji is neither
        {"@", "@"},
        {"a@@A", "a@Ana"},
        {"e-mail ana@EMPRESA.com", "e-mail ana@EMPRESA.com"},
        {"ana@EMP.com", "anaParticipante EMP.com"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(copilot::name_mentions(c.text, names), c.named) << c.text;
}

TEST(FillWhiteboards, ReplacesWhiteboardBlocksByTheirText) {
    const copilot::Boards boards{{"b1", "Lousa: fluxo de aprovação"}};
    struct Case {
        std::string note, replaced;
    };
    // Fences may be indented or have trailing spaces, and the id is the first word of the first
    // line that isn't blank. A block with an unknown id or none vanishes with its lines. One that
    // isn't closed runs to the end of the note, so "nunca fecha" goes too. Other fenced blocks
    // stay as they are.
    const std::vector<Case> cases = {
        {"antes\n```lousa\nb1\n```\ndepois", "antes\nLousa: fluxo de aprovação\ndepois"},
        {"antes\n  ```lousa \n\n   b1 resto\nmais\n ``` \ndepois\n", "antes\nLousa: fluxo de aprovação\ndepois\n"},
        {"antes\n```lousa\nb2\n```\ndepois", "antes\ndepois"},
        {"antes\n```lousa\n```\ndepois", "antes\ndepois"},
        {"antes\n```lousa\nb1\nnunca fecha\n", "antes\n"},
        {"```kanban\nid: k1\n```\n", "```kanban\nid: k1\n```\n"},
        {"```lousa\nb1\n```", "Lousa: fluxo de aprovação\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(copilot::fill_whiteboards(c.note, boards), c.replaced) << c.note;
    // With no whiteboard texts, nothing changes.
    EXPECT_EQ(copilot::fill_whiteboards("a\n```lousa\nb1\n", {}), "a\n```lousa\nb1\n");
}

} // namespace
} // namespace zel::test
