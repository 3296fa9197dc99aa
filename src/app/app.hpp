#pragma once

#include "lib/log.hpp"

namespace zel::app {

// The logging set-up that start-up reads from the environment.
log::Options logging_options();

// The program: logging, the embedded configuration, the window shell and its event loop.
// Returns the process exit status.
int run(int argc, char** argv);

} // namespace zel::app
