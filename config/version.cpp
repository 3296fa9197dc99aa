// The version this program was built as. Its own object, so a build of the same program under
// another version (the updater's end-to-end run installs one) links its own copy instead.
#include "config/app_config.hpp"

#ifndef ZEL_VERSION
#define ZEL_VERSION "1.0.27"
#endif

namespace zel::config {

std::string_view version() { return ZEL_VERSION; }

} // namespace zel::config
