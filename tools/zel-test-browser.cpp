// A stand-in for the system browser in end-to-end runs (ZEL_BROWSER=<this program>):
// follows the sign-in provider's redirect to the app's loopback listener, as a browser
// would, and exits: 0 when the callback page came back. It prints nothing: it shares the
// app's standard output, which a test may stop reading once it has the line it wanted.
#include "fake_backend/fake_backend.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: zel-test-browser <url>\n");
        return 2;
    }
    auto page = zel::fake::follow_sign_in(argv[1]);
    return page.status == 200 ? 0 : 1;
}
