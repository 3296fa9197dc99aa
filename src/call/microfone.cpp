/*
 * Turns the audio host's list of microphone users into the set the end watcher compares.
 */
#include "call/microfone.hpp"

#include "audio/device.hpp"

namespace zel::call {

zel::Result<Microfones, std::string> usando_microfone(const lib::AppHandle& app) {
    ZEL_TRY(auto users, audio::host(app)->microphone_users());
    return Microfones(users.begin(), users.end());
}

} // namespace zel::call
