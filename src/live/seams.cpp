/*
 * Answers per meeting from one copilot state, which names a single meeting id.
 */
#include "live/seams.hpp"

#include "copilot/copilot.hpp"

namespace zel::live {

bool copilot_running(const lib::AppHandle& app, const std::string& meeting_id) {
    const auto state = copilot::state(app);
    return state.on && state.meeting_id == meeting_id;
}

} // namespace zel::live
