#pragma once
// The websocket under the room socket, the alternative provider and the dictation socket
// (Beast, with OpenSSL for wss://). Internal to src/stt and src/ditado: one read and one write
// may be in flight at once, and every call runs on the socket's strand (`executor()`: a strand,
// or the audio lane, whose one thread is one).
#include "domain/result.hpp"
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::stt::detail {

// A websocket address taken apart. Holds the token (in `target`): never log it.
struct Address {
    bool tls = true;
    std::string host;   // without brackets for IPv6
    std::string port;
    std::string target; // path and query
};

// wss://, or ws:// to the loopback host when loopback http is allowed; anything else (or
// text that is no address) gives nothing.
std::optional<Address> parse_address(std::string_view url);

struct Frame {
    enum class Kind {
        text,
        binary,
        closed, // the peer's close frame
        ended,  // the stream ended without one
        failed, // a read error
    };
    Kind kind = Kind::failed;
    std::string data;                      // text and binary
    std::optional<std::uint16_t> close_code; // closed: when the frame carried one
    std::string close_reason;
    std::string error; // failed: the client's error text
};

class Socket {
public:
    virtual ~Socket() = default;
    virtual boost::asio::awaitable<Frame> read() = 0;
    virtual boost::asio::awaitable<bool> write_binary(std::span<const std::uint8_t> bytes) = 0;
    virtual boost::asio::awaitable<bool> write_text(std::string_view text) = 0;
    // Sends the close frame and waits for the handshake to finish (bounded); the outcome
    // does not matter.
    virtual boost::asio::awaitable<void> close() = 0;
    // Cuts the transport at once; reads and writes in flight end.
    virtual void abort() = 0;
    virtual boost::asio::any_io_executor executor() = 0;
};

// Time limits of the transport (real time: a stalled peer is a fact of the network): TCP and
// TLS together, then the upgrade; and silence on an open socket, which is probed with a ping
// at half that time before the socket counts as dead.
inline constexpr std::chrono::seconds open_timeout{30};
inline constexpr std::chrono::seconds idle_timeout{60};

// Opens the websocket on `strand`; the calling coroutine runs on it. On failure, the client's
// error text (which holds no address).
boost::asio::awaitable<zel::Result<std::shared_ptr<Socket>, std::string>>
open_socket(Address address, boost::asio::any_io_executor strand);

} // namespace zel::stt::detail
