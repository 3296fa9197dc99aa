// Accent folds, LIKE escaping and snippets, and the full-text query builder.
#include "storage/texto.hpp"

#include <gtest/gtest.h>

namespace zel::storage {
namespace {

TEST(Folding, FoldsTheSmallAccentedLettersOnly) {
    EXPECT_EQ(dobrar_acentos("àáâãä ç èéêë ìíîï ñ òóôõö ùúûü"), "aaaaa c eeee iiii n ooooo uuuu");
    EXPECT_EQ(dobrar_acentos("åæðø÷ýÿß ÁÇ"), "åæðø÷ýÿß ÁÇ");
    EXPECT_EQ(dobrar_acentos("ñandu", Enhe::Manter), "ñandu");
    EXPECT_EQ(dobrar_acentos("Ação", Enhe::Manter), "Acao");
}

TEST(Folding, SemAcentoLowerCasesFirst) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AÇÃO Çà", "acao ca"},
        {"ÑANDU", "nandu"},
        {"ÅÆØ", "åæø"},
        {"Straße", "straße"},
        {"İstanbul", "i\u0307stanbul"},
        {"ΟΔΟΣ ΣΑ", "οδος σα"},
        {"plain ASCII", "plain ascii"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sem_acento(in), out) << in;
    EXPECT_EQ(sem_acento("ÉÊ"), sem_acento("éê"));
}

TEST(Like, EscapingAndItsInverseInTheSnippet) {
    EXPECT_EQ(escapar_like("\\%_"), "\\\\\\%\\_");
    EXPECT_EQ(escapar_like("50% de_x"), "50\\% de\\_x");
    for (std::string term : {"\\%_", "a\\\\b", "100%", "x_y", "\\"}) {
        const std::string text = "antes " + term + " depois";
        EXPECT_EQ(trecho_do_like(text, escapar_like(term)), text) << term;
    }
}

TEST(Like, SnippetAroundTheFirstHit) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += static_cast<char>('a' + i % 26);
    text += "ALVO";
    while (text.size() < 300) text += 'z';
    const std::string snippet = trecho_do_like(text, "alvo");
    // "…", 50 characters before the term, the term, 100 more, "…".
    EXPECT_EQ(snippet, "\u2026" + text.substr(70, 104) + "\u2026");

    const std::string missing = trecho_do_like(text, "nada");
    EXPECT_EQ(missing, text.substr(0, 104) + "\u2026");

    EXPECT_EQ(trecho_do_like("  curto \n\t texto  ", "texto"), "curto texto");
    // Characters, not bytes, and the hit found case-insensitively.
    const std::string accented = std::string(60, 'x') + " Ação";
    EXPECT_EQ(trecho_do_like(accented, "AÇÃO"), "\u2026" + std::string(49, 'x') + " Ação");
}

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
    for (const auto& [in, out] : cases) EXPECT_EQ(busca::filtro_fts(in), out) << in;
}

} // namespace
} // namespace zel::storage
