/*
 * Checks the values and rules built into the application: its identity and main window, the
 * content policies, the embedded interface files, which backend addresses are accepted, and how
 * versions are read and ranked. The tests share no state and can run in any order. Several compare
 * two sources that must agree, such as the frame rule with the policy sent with a page, or the
 * embedded scripts with their hashes. Some expectations depend on whether this is a development
 * build.
 */
#include "config/app_config.hpp"
#include "config/assets.hpp"

#include <gtest/gtest.h>

using namespace zel::config;

TEST(Config, IdentityAndMainWindow) {
    auto ctx = build_context();
    EXPECT_EQ(product_name, "ZEL Desktop");
    // The version is checked as text here and as numbers in the package data below, so a new
    // release has to change these expectations together.
    EXPECT_EQ(version(), "1.0.27");
    EXPECT_EQ(ctx.package.version.major, 1u);
    EXPECT_EQ(ctx.package.version.patch, 27u);
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Velmora OS");
    EXPECT_EQ(w.inner_size.width, 1180);
    EXPECT_EQ(w.inner_size.height, 760);
    ASSERT_TRUE(w.min_inner_size);
    EXPECT_EQ(w.min_inner_size->width, 900);
    EXPECT_EQ(ctx.updater.endpoints.size(), 1u);
    EXPECT_TRUE(ctx.updater.endpoints[0].ends_with("/releases/latest.json"));
}

TEST(Config, PoliciesAreWholeTexts) {
    auto ctx = build_context();
    const auto& p = ctx.security.production_policy;
    // Only the beginning is compared, up to the wildcard of frame-src. The whole text is printed
    // on failure because a prefix check does not show where it differs.
    EXPECT_TRUE(p.starts_with("default-src 'self'; img-src 'self' data: asset: http://asset.localhost https:; "
                              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
                              "connect-src 'self' ipc: http://ipc.localhost; frame-src https://*."))
        << p;
    // The local sources are added to the end of the text and so join its last directive. A
    // directive placed after frame-src in the production policy would receive them instead.
    EXPECT_EQ(ctx.security.development_policy, p + " http://localhost:* http://127.0.0.1:*");
}

TEST(Config, FramesComeOnlyFromThePolicysSources) {
    struct Case {
        const char* scheme;
        const char* host;
        bool allowed;
    };
    // The local machine's expected results follow the kind of build, so the same table holds for
    // both. Hosts under the domain need https in either.
    const bool dev = development_build();
    for (const auto& c : std::vector<Case>{
             {"https", "plugins.zel.app", true},
             {"https", "a.b.app.zel.app", true},
             {"https", "zel.app", false},       // the domain itself is not a subdomain
             {"https", "evilzel.app", false},   // a look-alike ends with the text, not the domain
             {"http", "plugins.zel.app", false},
             {"https", "127.0.0.1", dev},       // the local machine only in development builds
             {"http", "localhost", dev},
             {"https", "127.0.0.2", false},
             {"file", "localhost", false},
         })
        EXPECT_EQ(frame_allowed(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
    // The served pages carry the same rule.
    auto policy = page_policy("/index.html");
    // Compares presence with dev in both directions: the source must be there in a development
    // build and absent in any other.
    EXPECT_EQ(policy.find("http://127.0.0.1:*") != std::string::npos, dev) << policy;
}

TEST(Config, EveryServedScriptHasItsHashInThePolicy) {
    auto policy = page_policy("/index.html");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    const auto& assets = interface_assets();
    std::size_t scripts = 0;
    for (auto path : assets.paths()) {
        if (!path.ends_with(".js")) continue;
        ++scripts;
    }
    // One hash for each .js file: a script added without its hash, or a hash left from a removed
    // script, makes the counts differ.
    EXPECT_EQ(assets.script_hashes().size(), scripts);
    for (auto* h : assets.script_hashes()) {
        EXPECT_EQ(std::string_view(h).size(), 53u) << h;
        EXPECT_NE(policy.find(h), std::string::npos) << h;
    }
    // The index page is there and decompresses to a page.
    auto index = assets.find("/index.html");
    ASSERT_TRUE(index);
    auto html = decompress(*index);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<html"), std::string::npos);
    EXPECT_FALSE(assets.find("/nope.html"));
}

TEST(Config, BackendOriginRules) {
    struct Case {
        const char* url;
        bool loopback_http;
        const char* expected; // nullptr: refused
    };
    const Case cases[] = {
        {"https://api.zel.app", false, "https://api.zel.app"},
        {"https://api.zel.app/", false, "https://api.zel.app"},
        {"https://api.zel.app:8443", false, "https://api.zel.app:8443"},
        {"http://127.0.0.1:5000", false, nullptr},
        {"http://127.0.0.1:5000", true, "http://127.0.0.1:5000"},
        {"http://localhost:5000/", true, "http://localhost:5000"},
        {"http://evil.example:80", true, nullptr},
        {"https://api.zel.app/api", false, nullptr},
        {"https://user@api.zel.app", false, nullptr},
        {"ftp://api.zel.app", false, nullptr},
        {"https://", false, nullptr},
        {"https://host:port", false, nullptr},
    };
    for (const auto& c : cases) {
        auto got = normalize_origin(c.url, c.loopback_http);
        if (c.expected) {
            ASSERT_TRUE(got) << c.url;
            EXPECT_EQ(*got, c.expected);
        } else {
            EXPECT_FALSE(got) << c.url;
        }
    }
}

TEST(Config, SemanticVersionsReadOnlyWhole) {
    // Each text breaks one rule: a missing part, a leading zero, an empty or repeated suffix, a
    // character that is not allowed, or surrounding text. 4294967296 is 2^32, one more than an
    // unsigned 32-bit number can hold, and must be refused instead of wrapping to 0.
    const char* refused[] = {"1.0",      "01.0.1",      "1.0.27-",  "1.0.27-beta..1", "1.0.27-01",
                             "1.0.27+",  "1.0.27+a+b",  "v1.0.27",  "1.0.27 ",        "1.0.27-beta_1",
                             "4294967296.0.0", ""};
    for (const char* text : refused) EXPECT_FALSE(parse_semver(text)) << text;
    auto full = parse_semver("1.0.28-beta.2+build.7");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->patch, 28u);
    EXPECT_EQ(full->pre_release, (std::vector<std::string>{"beta", "2"}));
    EXPECT_EQ(full->build, "build.7");
}

// Pre-release parts are compared one by one: numbers by value, so beta.2 is below beta.11, and a
// number below a word, so alpha.1 is below alpha.beta. When all shared parts are equal the longer
// list ranks higher, and a version without a pre-release ranks above its own candidates.
TEST(Config, SemanticVersionPrecedence) {
    // Each version ranks above every one before it; the build part never counts.
    const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.27",           "1.0.28-rc.1",   "1.0.28",           "1.1.0",
                               "2.0.0"};
    // Only neighbours are compared; the rest of the order follows if the comparison is transitive.
    // Testing both directions also catches one that calls two versions less than each other.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto low = parse_semver(ascending[i]), high = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(low && high) << ascending[i];
        EXPECT_TRUE(*low < *high) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_FALSE(*high < *low) << ascending[i + 1];
    }
    // The build part is kept when reading, as the test above shows, but two versions that differ
    // in nothing else are equal.
    EXPECT_TRUE(*parse_semver("1.0.27+a") == *parse_semver("1.0.27+b"));
}
