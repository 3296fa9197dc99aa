#include "call/microfone.hpp"

#include "audio/device.hpp"

namespace zel::call {

boost::system::result<Microfones, std::string> usando_microfone(const lib::AppHandle& app) {
    auto users = audio::host(app)->microphone_users();
    if (!users) return users.error();
    return Microfones(users->begin(), users->end());
}

} // namespace zel::call
