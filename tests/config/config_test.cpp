#include "config/app_config.hpp"
#include "config/assets.hpp"

#include <gtest/gtest.h>

using namespace zel::config;

TEST(Config, IdentityAndMainWindow) {
    auto ctx = build_context();
    EXPECT_EQ(product_name, "ZEL Desktop");
    EXPECT_EQ(version, "1.0.27");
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
    EXPECT_TRUE(p.starts_with("default-src 'self'; img-src 'self' data: asset: http://asset.localhost https:; "
                              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
                              "connect-src 'self' ipc: http://ipc.localhost; frame-src https://*."))
        << p;
    EXPECT_EQ(ctx.security.development_policy, p + " http://localhost:* http://127.0.0.1:*");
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

TEST(Config, SemanticVersion) {
    EXPECT_TRUE(parse_semver("1.0.27"));
    EXPECT_FALSE(parse_semver("1.0"));
    EXPECT_FALSE(parse_semver("01.0.1"));
    EXPECT_FALSE(parse_semver("1.0.27-beta"));
}
