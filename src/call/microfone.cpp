#include "call/microfone.hpp"

#include "audio/device.hpp"

namespace zel::call {

zel::Result<Microfones, std::string> usando_microfone() {
    ZEL_TRY(auto users, audio::host()->microphone_users());
    return Microfones(users.begin(), users.end());
}

} // namespace zel::call
