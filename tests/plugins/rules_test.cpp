// The plug-in rules that need no network or store: ids, page and icon addresses, SVG icons,
// the manifest reader, data keys and values, file names and contents.
#include "lib/base64.hpp"
#include "lib/web_url.hpp"
#include "plugins/file.hpp"
#include "plugins/data.hpp"
#include "plugins/plugins.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Checks the plug-in rules by giving literal inputs to the functions and comparing exact results,
// so a moved limit, error code or normalisation fails here. The tests share no state and need no
// order. Some rules build on each other: page_url makes the base against which the manifest and
// icon addresses are resolved, and extension reads the name that file_name has already cleaned.
// Several tables use nullptr for a refusal, and their loops print the input so that a failure
// names its case.
TEST(PluginId, AcceptedAndRefused) {
    // 60 letters and the four signs make 64 characters, the longest id accepted; the list below
    // refuses 65.
    EXPECT_TRUE(plugins::valid_id(std::string(60, 'a') + "._-9"));
    EXPECT_TRUE(plugins::valid_id("a"));
    EXPECT_TRUE(plugins::valid_id("..."));
    // Only the exact names "." and ".." are refused among the dot-only ids tried here, since "..."
    // passes above. Upper case, slashes, blanks, percent signs and non-ASCII letters are refused
    // too.
    for (const std::string& bad : std::vector<std::string>{"", "Agenda", std::string(65, 'a'), "a/b", ".", "..", "a b", "é", "a%2e"})
        EXPECT_FALSE(plugins::valid_id(bad)) << bad;
}

TEST(PluginPageBase, NormalisesOrRefuses) {
    struct Case {
        const char* page;
        const char* base; // nullptr: refused
    };
    // Query and fragment are dropped, the host is lower-cased, the default port 443 disappears and
    // a slash is added where the path has none at its end. Refused are schemes other than https, a
    // user name or password (even a password alone), a missing host and a relative address.
    const Case cases[] = {
        {"https://h/p/index.html?q=1#f", "https://h/p/index.html/"},
        {"https://H.example:443/agenda", "https://h.example/agenda/"},
        {"https://h/a/", "https://h/a/"},
        {"https://h", "https://h/"},
        {"http://h/a", nullptr},
        {"https://ana@h/a", nullptr},
        {"https://:senha@h/a", nullptr},
        {"https://", nullptr},
        {"https:", nullptr},
        {"mailto:a@b", nullptr},
        {"/relativo", nullptr},
    };
    for (const auto& c : cases) {
        auto base = plugins::page_url(c.page);
        if (!c.base) {
            EXPECT_FALSE(base) << c.page;
            continue;
        }
        ASSERT_TRUE(base) << c.page;
        EXPECT_EQ(base->href, c.base) << c.page;
    }
    // The manifest lies in the page's own directory.
    auto base = plugins::page_url("https://h/p/index.html?q#f");
    // A relative reference replaces whatever follows the base's last slash. Without the slash
    // page_url adds, index.html would be replaced by the manifest name instead of being kept as a
    // directory.
    EXPECT_EQ(lib::resolve_web_url(*base, "zel-plugin.json")->href, "https://h/p/index.html/zel-plugin.json");
    EXPECT_EQ(lib::resolve_web_url(*plugins::page_url("https://h/a"), "zel-plugin.json")->href,
              "https://h/a/zel-plugin.json");
}

TEST(WebUrlReferences, ResolveLikeABrowser) {
    // The base has every part filled in, so each case shows which parts a reference inherits and
    // which it replaces.
    auto base = *lib::parse_web_url("https://u:p@h.example:8443/a/b/c?q=1#f");
    // An empty reference keeps the query but loses the fragment, while "?z" replaces the query and
    // "#g" keeps it. Surplus ".." steps stop at the root, backslashes count as slashes, and
    // "https:d" is relative because its scheme equals the base's.
    const std::pair<const char*, const char*> cases[] = {
        {"d", "https://u:p@h.example:8443/a/b/d"},
        {"./d/", "https://u:p@h.example:8443/a/b/d/"},
        {"../../../../d", "https://u:p@h.example:8443/d"},
        {"/d?x#y", "https://u:p@h.example:8443/d?x#y"},
        {"?z", "https://u:p@h.example:8443/a/b/c?z"},
        {"#g", "https://u:p@h.example:8443/a/b/c?q=1#g"},
        {"", "https://u:p@h.example:8443/a/b/c?q=1"},
        {"//outro/x", "https://outro/x"},
        {"\\\\outro\\x", "https://outro/x"},
        {"\\d", "https://u:p@h.example:8443/d"},
        {"https:d", "https://u:p@h.example:8443/a/b/d"},
        {"HTTP://X/y", "http://x/y"},
        {" d e ", "https://u:p@h.example:8443/a/b/d%20e"},
    };
    for (const auto& [ref, href] : cases) {
        auto url = lib::resolve_web_url(base, ref);
        ASSERT_TRUE(url) << ref;
        EXPECT_EQ(url->href, href) << ref;
    }
    // A mailto address has no hierarchical path, so a relative reference has nothing to resolve
    // against.
    EXPECT_FALSE(lib::resolve_web_url(*lib::parse_web_url("mailto:a@b"), "x"));
    // The IPv6 bracket is never closed, so the host can't be parsed even though the base is good.
    EXPECT_FALSE(lib::resolve_web_url(base, "//[::1"));
}

TEST(PluginIconAddress, SameOriginOnly) {
    auto base = *plugins::page_url("https://127.0.0.1:8443/app/");
    struct Case {
        const char* icon;
        const char* url; // nullptr: no icon
    };
    // An origin is scheme, host and port together. Against port 8443, the cases with 8444, with no
    // port (which means 443) and with http each differ in one part and give no icon; paths may
    // leave /app/ freely.
    const Case cases[] = {
        {"icone.svg", "https://127.0.0.1:8443/app/icone.svg"},
        {"/icone.svg", "https://127.0.0.1:8443/icone.svg"},
        {"../x/i.svg", "https://127.0.0.1:8443/x/i.svg"},
        {"//127.0.0.1:8443/i.svg", "https://127.0.0.1:8443/i.svg"},
        {"https://127.1:8443/i.svg", "https://127.1:8443/i.svg"}, // the same address, written short
        {"https://127.0.0.1:8444/i.svg", nullptr},
        {"https://127.0.0.1/i.svg", nullptr},
        {"http://127.0.0.1:8443/i.svg", nullptr},
        {"https://outro.example/i.svg", nullptr},
        {"data:image/svg+xml;base64,PHN2Zy8+", nullptr},
        {"https://[::1", nullptr},
    };
    for (const auto& c : cases) {
        auto url = plugins::icon_url(base, c.icon);
        if (!c.url) {
            EXPECT_FALSE(url) << c.icon;
            continue;
        }
        ASSERT_TRUE(url) << c.icon;
        EXPECT_EQ(url->href, c.url) << c.icon;
    }
    // A default port written out is the same origin; IPv6 compares by value.
    auto plain = *plugins::page_url("https://h.example/");
    EXPECT_TRUE(plugins::icon_url(plain, "https://h.example:443/i.svg"));
    auto v6 = *plugins::page_url("https://[::1]/p");
    EXPECT_TRUE(plugins::icon_url(v6, "https://[0:0:0:0:0:0:0:1]/i.svg"));
}

TEST(PluginSvgIcon, OnlySvgTextBecomesADataAddress) {
    // Encodes the entire text, so an expected value matches only if nothing was trimmed or
    // rewritten before encoding.
    auto data_of = [](std::string_view text) { return "data:image/svg+xml;base64," + lib::base64_encode(text); };
    const std::string two_spaces = "  <svg xmlns='http://www.w3.org/2000/svg'/>";
    EXPECT_EQ(plugins::svg_as_data_url(two_spaces), data_of(two_spaces)); // the spaces are encoded too
    const std::string unicode_space = "\u3000\n<svg/>";
    EXPECT_EQ(plugins::svg_as_data_url(unicode_space), data_of(unicode_space));
    const std::string xml = "<?xml version=\"1.0\"?>\n<svg/>";
    EXPECT_EQ(plugins::svg_as_data_url(xml), data_of(xml));
    // The two tags take 5 + 6 = 11 bytes, so 65,525 spaces bring the text to exactly 65,536 bytes,
    // the largest size accepted.
    std::string exact = "<svg>" + std::string(65'536 - 11, ' ') + "</svg>";
    ASSERT_EQ(exact.size(), 65'536u);
    EXPECT_TRUE(plugins::svg_as_data_url(exact));
    // The PNG header is given its length of 10 because it ends in NUL bytes, at which a plain C
    // string would stop. An XML prologue alone isn't enough: an svg tag must follow it. The last
    // entry is one byte over the limit.
    for (const std::string& bad : std::vector<std::string>{std::string("<SVG/>"), std::string("<?xml version=\"1.0\"?><html/>"),
                            std::string("\x89PNG\r\n\x1a\n\0\0", 10), std::string("<sv"), std::string("   "),
                            std::string("<?xml"), exact + " "})
        EXPECT_FALSE(plugins::svg_as_data_url(bad)) << bad;
}

TEST(PluginManifestReader, ChecksInOrder) {
    struct Case {
        const char* text;
        const char* code; // nullptr: read
    };
    // The text must be a JSON object with nothing after it, then the id must match, and only then
    // is "ponte" judged. That number must be a positive integer in its written form: 1.0 and 1e0
    // equal 1 but are read as floating point and refused.
    const Case cases[] = {
        {"not json", "manifesto_invalido"},
        {"[1]", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":1} x)", "manifesto_invalido"},
        {R"({"id":"outro","ponte":0})", "manifesto_de_outro"}, // the id is judged first
        {R"({"id":"Agenda","ponte":1})", "manifesto_de_outro"},
        {R"({"ponte":1})", "manifesto_de_outro"},
        {R"({"id":7,"ponte":1})", "manifesto_de_outro"},
        {R"({"id":"agenda"})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":0})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":-1})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":1.5})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":1.0})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":1e0})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":"1"})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":null})", "manifesto_invalido"},
        {R"({"id":"agenda","ponte":1})", nullptr},
    };
    for (const auto& c : cases) {
        auto read = plugins::read_manifest(c.text, "agenda");
        if (c.code) {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().code(), c.code) << c.text;
        } else {
            EXPECT_TRUE(read) << c.text;
        }
    }
    // Unknown members such as "outro" don't make the manifest fail.
    auto full = plugins::read_manifest(
        R"({"id":"agenda","ponte":2,"icone":"i.svg","motor":{"versao":"..bad"},"outro":1})", "agenda");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->bridge, 2u);
    EXPECT_EQ(full->icon, "i.svg");
    EXPECT_EQ(full->engine, Json::parse(R"({"versao":"..bad"})")); // handed on unchecked
    // The icon and the engine are optional: a value of the wrong type reads as absent and leaves
    // the rest of the manifest usable.
    auto odd = plugins::read_manifest(R"({"id":"agenda","ponte":2,"icone":3,"motor":[1]})", "agenda");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->icon);
    EXPECT_FALSE(odd->engine);
}

TEST(PluginDataRules, KeysPrefixesAndStoredText) {
    // Keys run from 1 to 200 characters; a slash separates parts, and no part may be empty.
    for (const std::string& ok : std::vector<std::string>{"a", "a/b", "perfil:1", "x.y-z_w", "A/B9", std::string(200, 'k')})
        EXPECT_TRUE(plugins::data::valid_key(ok)) << ok;
    for (const std::string& bad : std::vector<std::string>{"", "/a", "a/", "a//b", "a b", "ação", std::string(201, 'k'), "a%b", "a\\b"})
        EXPECT_FALSE(plugins::data::valid_key(bad)) << bad;
    // A prefix is looser than a key, since it may stop anywhere in one: it can be empty or have
    // slashes at the start, at the end or doubled. The 200 limit still holds.
    for (const std::string& ok : std::vector<std::string>{"", "a/", "/", "a//", std::string(200, '/')})
        EXPECT_TRUE(plugins::data::valid_prefix(ok)) << ok;
    // The percent sign is refused in prefixes just as in keys.
    for (const std::string& bad : std::vector<std::string>{"a%", "a b", "_%", std::string(201, 'a')})
        EXPECT_FALSE(plugins::data::valid_prefix(bad)) << bad;
    // Compact, members in ascending byte order at every depth.
    EXPECT_EQ(plugins::data::value_text(Json::parse(R"({"b":1,"a":[{"z":1,"Z":2}], "é":0, "_":null})")),
              R"({"_":null,"a":[{"Z":2,"z":1}],"b":1,"é":0})");
}

TEST(PluginFileNames, SafeNamesAndExtensions) {
    struct Case {
        std::string proposed;
        std::string nome;
        std::optional<std::string> ext;
    };
    const std::string stem200(200, 's');
    // The limit of 120 characters is on the stem, and a recognised extension is put back after the
    // cut. An ending of 11 characters, or one with a hyphen, is no extension, so it is cut along
    // with the stem. Blanks at the ends are trimmed, whereas control characters become "_" and so
    // survive there.
    const std::vector<Case> cases = {
        {"relatório final.PDF", "relatório final.PDF", "PDF"},
        {"a/b:c?.txt", "a_b_c_.txt", "txt"},
        {"relatorio: final?.pdf", "relatorio_ final_.pdf", "pdf"},
        {"...", "arquivo", std::nullopt},
        {". . .", "arquivo", std::nullopt},
        {"", "arquivo", std::nullopt},
        {"dados.tar.gz", "dados.tar.gz", "gz"},
        {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"x.txt.", "x.txt", "txt"},
        {".env", "env", std::nullopt},
        {".bashrc", "bashrc", std::nullopt},
        {". .pdf", "arquivo.pdf", "pdf"},
        {" .txt", "txt", std::nullopt},
        {"nota.abcdefghijk", "nota.abcdefghijk", std::nullopt}, // 11 characters after the dot
        {"nota.tar-gz", "nota.tar-gz", std::nullopt},
        {stem200 + ".csv", std::string(120, 's') + ".csv", "csv"},
        {stem200, std::string(120, 's'), std::nullopt},
        {std::string(130, 'a') + ".abcdefghijk", std::string(120, 'a'), std::nullopt},
        {std::string(119, 'a') + " x.csv", std::string(119, 'a') + ".csv", "csv"}, // the cut leaves a blank
        {"  \t tab\x01" "e\x7f.md  ", "_ tab_e_.md", "md"},
        {"a\xc2\x85" "b.txt", "a_b.txt", "txt"}, // U+0085 is a control character
        {std::string(130, 'a') + "ção.pdf", std::string(120, 'a') + ".pdf", "pdf"},
    };
    for (const auto& c : cases) {
        auto nome = plugins::file::file_name(c.proposed);
        EXPECT_EQ(nome, c.nome) << c.proposed;
        // The extension is read from the cleaned name, not the proposed one: ".env" has become
        // "env", which has none.
        EXPECT_EQ(plugins::file::extension(nome), c.ext) << c.proposed;
    }
    // Characters, not bytes: a stem of 200 "ç" keeps 120 of them.
    std::string cedillas;
    for (int i = 0; i < 200; ++i) cedillas += "ç";
    auto cut = plugins::file::file_name(cedillas + ".csv");
    // "ç" takes two bytes in UTF-8, so 120 of them are 240 bytes and ".csv" adds 4.
    EXPECT_EQ(cut.size(), 120u * 2 + 4);
}

TEST(PluginFileContents, TextAndBase64WithinTheLimits) {
    using plugins::file::content_bytes;
    EXPECT_EQ(*content_bytes("olá", false), "olá");
    // White space around base64 is ignored, but a line break inside it is refused below.
    EXPECT_EQ(*content_bytes("  aGk=\n", true), "hi");
    EXPECT_EQ(*content_bytes("", true), "");
    // In order: an inner line break, missing padding, a stray character, the URL-safe alphabet,
    // too much padding, and leftover bits that aren't zero. For the last, "k" is 100100 and ends
    // in the two unused bits 00, while "l" is 100101 and ends in 01.
    for (const char* bad : {"aG\nk=", "aGk", "aGk=!", "a-_=", "aGk==", "aGl="})
        EXPECT_EQ(content_bytes(bad, true).error().code(), "parametro_invalido") << bad;
    // 52,428,800 bytes is 50 MiB, and the limit itself is still accepted.
    const std::string exact(52'428'800, 'x');
    EXPECT_EQ(content_bytes(exact, false)->size(), exact.size());
    EXPECT_FALSE(content_bytes(exact + "x", false));
    // Base64 of one byte more than the limit fits the text limit but not the byte limit.
    const std::string over = lib::base64_encode(std::string(52'428'801, 'x'));
    EXPECT_FALSE(content_bytes(over, true));
    // A text over the text limit is refused before decoding: even valid base64 of it.
    EXPECT_FALSE(content_bytes(std::string(69'905'069, 'A'), true));
}

} // namespace
} // namespace zel::test
