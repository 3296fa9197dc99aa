// Links and the manual download page, called through the dispatcher with a recording opener.
#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "dispatch/support.hpp"
#include "links/commands.hpp"
#include "lib/web_url.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace zel {
namespace {

// The test's application, whose browser opener keeps what it was given.
struct RecordingOpener : test::TestApp {
    std::vector<std::string> opened;
    std::error_code failure;

    RecordingOpener() {
        auth::set_browser_opener(app, [this](const std::string& url) {
            opened.push_back(url);
            return failure;
        });
    }
};

// The answer as the page receives it: its JSON text.
struct Text {
    bool ok = false;
    std::string json;
};

Text call(const lib::AppHandle& app, const std::string& command, const std::string& args) {
    lib::Reply reply;
    int answers = 0;
    lib::Call c = test::make_call(command, args, "main", [&](lib::Reply r) {
        reply = std::move(r);
        ++answers;
    });
    EXPECT_TRUE(lib::dispatch(test::command_rows(), app, c));
    EXPECT_EQ(answers, 1) << "immediate commands answer before dispatch returns";
    return {reply.ok, json::write(reply.value)};
}

std::string url_args(const std::string& url) {
    std::string escaped;
    for (char c : url) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return R"({"url":")" + escaped + R"("})";
}

struct LinkCase {
    std::string url;
    std::string opened; // empty: refused with "parametro_invalido", nothing opened
};

TEST(OpenLink, OpensAcceptedSchemesAndRefusesTheRest) {
    const std::vector<LinkCase> cases{
        {"https://velmora.com/ata?id=1#topo", "https://velmora.com/ata?id=1#topo"},
        {"HTTPS://Velmora.COM:443/a/./b/../c d", "https://velmora.com/a/c%20d"},
        {"  http://velmora.com:8080\n  ", "http://velmora.com:8080/"},
        {"mailto:ana@velmora.com?subject=Ata", "mailto:ana@velmora.com?subject=Ata"},
        {"ms-word:ofe|u|https://velmora.sharepoint.com/a.docx", "ms-word:ofe|u|https://velmora.sharepoint.com/a.docx"},
        {"msteams:/l/meetup-join/19%3ameeting", "msteams:/l/meetup-join/19%3ameeting"},
        {"onenote://velmora.com/caderno", "onenote://velmora.com/caderno"},
        {"https://", ""},
        {"https://:443/x", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"data:text/html,<p>oi</p>", ""},
        {"velmora", ""},
        {"/tmp/ata.docx", ""},
        {"velmora.com/ata", ""},
        {"", ""},
        {"-https://velmora.com", ""},
        {"https://velm ora.com/", ""},
        {"https://velmora.com:99999/", ""},
        // a user name or password before the host
        {"https://ana:senha@velmora.com/ata", ""},
        {"https://velmora.com@exemplo.org/", ""},
        {"http://ana@velmora.com/", ""},
        {"onenote://ana:senha@velmora.com/caderno", ""},
    };
    for (const auto& c : cases) {
        RecordingOpener opener;
        auto reply = call(opener.app, "open_link", url_args(c.url));
        if (c.opened.empty()) {
            EXPECT_FALSE(reply.ok) << c.url;
            EXPECT_EQ(reply.json, R"("parametro_invalido")") << c.url;
            EXPECT_TRUE(opener.opened.empty()) << c.url;
        } else {
            EXPECT_TRUE(reply.ok) << c.url << " → " << reply.json;
            EXPECT_EQ(reply.json, "null") << c.url;
            EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened}) << c.url;
        }
    }
}

TEST(OpenLink, ASystemFailureAnswersInternal) {
    RecordingOpener opener;
    opener.failure = std::make_error_code(std::errc::no_such_file_or_directory);
    auto reply = call(opener.app, "open_link", url_args("https://velmora.com/"));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("interno")");
}

TEST(OpenManualDownload, OpensTheDownloadPageOfTheBackend) {
    RecordingOpener opener;
    auto reply = call(opener.app, "open_manual_download", "{}");
    EXPECT_TRUE(reply.ok) << reply.json;
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], config::app_config().backend_url + "/baixar/linux");

    opener.opened.clear();
    opener.failure = std::make_error_code(std::errc::permission_denied);
    reply = call(opener.app, "open_manual_download", "{}");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, "\"" + opener.failure.message() + "\"");
}

TEST(WebUrl, ReadsHostsAndPathsAsABrowserDoes) {
    struct Case {
        std::string input, scheme, host, href;
        bool has_host;
    };
    const std::vector<Case> cases{
        {"http:velmora.com", "http", "velmora.com", "http://velmora.com/", true},
        {"https://ana:s3nha@velmora.com/", "https", "velmora.com", "https://ana:s3nha@velmora.com/", true},
        {"https://[::1]:8443/a/..", "https", "[::1]", "https://[::1]:8443/", true},
        {"https://velmora.com/ação?q=são", "https", "velmora.com", "https://velmora.com/a%C3%A7%C3%A3o?q=s%C3%A3o", true},
        {"https://velmora.com\\a\\b", "https", "velmora.com", "https://velmora.com/a/b", true},
        {"mailto:ana@velmora.com", "mailto", "", "mailto:ana@velmora.com", false},
        {"msteams://", "msteams", "", "msteams://", false},
        // No host, and a path that starts "//" once resolved: written with "/." before it,
        // or it would read back with the host "evil.example".
        {"mailto:/.//evil.example/x", "mailto", "", "mailto:/.//evil.example/x", false},
        {"mailto:/a/..//evil.example", "mailto", "", "mailto:/.//evil.example", false},
        {"ms-word:/%2e//evil.example", "ms-word", "", "ms-word:/.//evil.example", false},
    };
    for (const auto& c : cases) {
        auto url = lib::parse_web_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->scheme, c.scheme) << c.input;
        EXPECT_EQ(url->has_host(), c.has_host) << c.input;
        if (c.has_host) {
            EXPECT_EQ(*url->host, c.host) << c.input;
        }
        EXPECT_EQ(url->href, c.href) << c.input;
        // What is written reads back as the same address.
        auto again = lib::parse_web_url(url->href);
        ASSERT_TRUE(again) << url->href;
        EXPECT_EQ(again->href, url->href);
        EXPECT_EQ(again->host, url->host) << url->href;
    }
    EXPECT_FALSE(lib::parse_web_url("https://velmorã.com/"));
    EXPECT_FALSE(lib::parse_web_url("1http://velmora.com"));
}

} // namespace
} // namespace zel
