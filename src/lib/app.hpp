#pragma once

namespace zel::lib {

// The program: logging, the embedded configuration, the window shell and its event loop.
// Returns the process exit status.
int run(int argc, char** argv);

} // namespace zel::lib
