#include "app/app.hpp"

#include <csignal>

int main(int argc, char** argv) {
    // Writing to a closed socket or pipe must return an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return zel::app::run(argc, argv);
}
