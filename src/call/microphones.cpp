/*
 * Collects the audio host's microphone users into a set for the start watcher.
 */
#include "call/microphones.hpp"

#include "audio/device.hpp"

namespace zel::call {

zel::Result<Microphones, std::string> microphone_users(const lib::AppHandle& app) {
    ZEL_TRY(auto users, audio::host(app)->microphone_users());
    return Microphones(users.begin(), users.end());
}

} // namespace zel::call
