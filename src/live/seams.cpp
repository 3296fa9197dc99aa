#include "live/seams.hpp"

namespace zel::live {

bool copilot_roda(const lib::AppHandle&, const std::string&) { return false; }

} // namespace zel::live
