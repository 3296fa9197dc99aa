// A stand-in for the system browser in end-to-end runs (ZEL_BROWSER=<this program>): records
// every address it is given, one a line, in $HOME/.zel-test-browser when that file exists (the
// app hands its openers only an allow-listed environment, HOME among it);
// follows a sign-in provider's authorize address to the app's loopback listener, as a browser
// would, and exits: 0 when the callback page came back (or for any other address). It prints
// nothing: it shares the app's standard output, which a test may stop reading once it has the
// line it wanted.
#include "fake_backend/fake_backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: zel-test-browser <url>\n");
        return 2;
    }
    std::string_view url = argv[1];
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::string log = std::string(home) + "/.zel-test-browser";
        if (std::FILE* f = std::fopen(log.c_str(), "r+")) {
            std::fseek(f, 0, SEEK_END);
            std::fprintf(f, "%s\n", argv[1]);
            std::fclose(f);
        }
    }
    if (url.find("/oauth2/v2.0/authorize") == std::string_view::npos) return 0;
    auto page = zel::fake::follow_sign_in(argv[1]);
    return page.status == 200 ? 0 : 1;
}
