// Accent folds, LIKE escaping and snippets, and the full-text query builder.
#include "storage/text.hpp"

#include <gtest/gtest.h>

namespace zel::storage {
namespace {

// Checks the text helpers used for searching: accent folding, LIKE escaping, the excerpt around a
// hit and the full-text expression. They are plain functions from text to text, so no store is
// opened. Escaping and excerpts belong together, since like_snippet takes the term in the form
// escape_like produces.
TEST(Folding, FoldsTheSmallAccentedLettersOnly) {
    EXPECT_EQ(fold_accents("àáâãä ç èéêë ìíîï ñ òóôõö ùúûü"), "aaaaa c eeee iiii n ooooo uuuu");
    EXPECT_EQ(fold_accents("åæðø÷ýÿß ÁÇ"), "åæðø÷ýÿß ÁÇ");
    EXPECT_EQ(fold_accents("ñandu", Enye::Keep), "ñandu");
    EXPECT_EQ(fold_accents("Ação", Enye::Keep), "Acao");
}

// The order matters: "AÇÃO" becomes "ação" and then "acao". Folding first would leave the capitals
// alone and end at "ação".
TEST(Folding, LowerUnaccentedLowerCasesFirst) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AÇÃO Çà", "acao ca"},
        {"ÑANDU", "nandu"},
        {"ÅÆØ", "åæø"},
        {"Straße", "straße"},
        {"İstanbul", "i\u0307stanbul"},
        {"ΟΔΟΣ ΣΑ", "οδος σα"},
        {"plain ASCII", "plain ascii"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lower_unaccented(in), out) << in;
    EXPECT_EQ(lower_unaccented("ÉÊ"), lower_unaccented("éê"));
}

TEST(Like, EscapingAndItsInverseInTheSnippet) {
    // The literal is the three characters \%_ and each gains a backslash, which makes six.
    EXPECT_EQ(escape_like("\\%_"), "\\\\\\%\\_");
    EXPECT_EQ(escape_like("50% de_x"), "50\\% de\\_x");
    for (std::string term : {"\\%_", "a\\\\b", "100%", "x_y", "\\"}) {
        const std::string text = "antes " + term + " depois";
        EXPECT_EQ(like_snippet(text, escape_like(term)), text) << term;
    }
}

TEST(Like, SnippetAroundTheFirstHit) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += static_cast<char>('a' + i % 26);
    text += "ALVO";
    while (text.size() < 300) text += 'z';
    // The hit starts at 120, so the excerpt starts at 120 - 50 = 70, and its 104 characters end at
    // 174.
    const std::string snippet = like_snippet(text, "alvo");
    // "…", 50 characters before the term, the term, 100 more, "…".
    EXPECT_EQ(snippet, "\u2026" + text.substr(70, 104) + "\u2026");

    // Without a hit the excerpt is the start of the text, 100 characters plus the term's length of
    // 4, with an ellipsis only at the end.
    const std::string missing = like_snippet(text, "nada");
    EXPECT_EQ(missing, text.substr(0, 104) + "\u2026");

    EXPECT_EQ(like_snippet("  curto \n\t texto  ", "texto"), "curto texto");
    // Characters, not bytes, and the hit found case-insensitively.
    const std::string accented = std::string(60, 'x') + " Ação";
    // The hit is at character 61, so the excerpt starts at 11 and keeps 60 - 11 = 49 of the x's.
    EXPECT_EQ(like_snippet(accented, "AÇÃO"), "\u2026" + std::string(49, 'x') + " Ação");
}

// Quoting turns words such as NEAR, OR and AND into ordinary search terms. Input without a single
// word gives nullopt rather than an empty expression, and an invalid UTF-8 byte separates words
// just as punctuation does.
TEST(FullTextQuery, BuildsQuotedPrefixTermsOfTheFirstEightWords) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {" ;-!? \"*()", std::nullopt},
        {"a-b", R"("a"* "b"*)"},
        {"Reunião: orçamento 2025!", R"("reunião"* "orçamento"* "2025"*)"},
        {"um dois três quatro cinco seis sete oito nove dez",
         R"("um"* "dois"* "três"* "quatro"* "cinco"* "seis"* "sete"* "oito"*)"},
        {"NEAR(x y) OR AND \"col\":z", R"("near"* "x"* "y"* "or"* "and"* "col"* "z"*)"},
        {"日本語 テスト", R"("日本語"* "テスト"*)"},
        {std::string("in\xff" "valid"), R"("in"* "valid"*)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fulltext::match_expression(in), out) << in;
}

} // namespace
} // namespace zel::storage
