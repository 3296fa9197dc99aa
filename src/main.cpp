#include "app/app.hpp"
#include "lib/heap.hpp"

#include <csignal>

int main(int argc, char** argv) {
    // Writing to a closed socket or pipe must return an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Large blocks (a page's frame carrying a file, an answer) go back to the system when freed.
    zel::lib::map_large_blocks();
    return zel::app::run(argc, argv);
}
