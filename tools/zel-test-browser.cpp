// A stand-in for the system browser in end-to-end runs (ZEL_BROWSER=<this program>):
// follows the sign-in provider's redirect to the app's loopback listener, as a browser
// would, and exits. The callback page goes to stdout.
#include "fake_backend/fake_backend.hpp"

#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: zel-test-browser <url>\n");
        return 2;
    }
    auto page = zel::fake::follow_sign_in(argv[1]);
    std::fwrite(page.body.data(), 1, page.body.size(), stdout);
    return page.status == 200 ? 0 : 1;
}
