// Which streaming provider a recording connects through, chosen when the program is built
// (the CMake setting ZEL_STT_PROVIDER: "zel", the room socket, unless set otherwise).
#include "stt/stt.hpp"

#ifndef ZEL_STT_PROVIDER
#define ZEL_STT_PROVIDER "zel"
#endif

namespace zel::stt {

std::string_view provider() { return ZEL_STT_PROVIDER; }

boost::asio::awaitable<ConnectResult> connect(ConnectionConfig config) {
    if (config.provider == "zel") co_return co_await connect_zel(std::move(config.url), std::move(config.token), true);
    if (config.provider == "assemblyai")
        co_return co_await connect_assemblyai(std::move(config.url), std::move(config.token), config.sample_rate);
    co_return SttError{SttError::Kind::Provider, std::move(config.provider)};
}

} // namespace zel::stt
