/*
 * Opens WebSocket connections over plain TCP or TLS and gives them out behind the Socket
 * interface. parse_address first splits and checks the URL; open_socket then resolves the host,
 * connects, does the TLS handshake when the address asks for it, and finishes with the WebSocket
 * upgrade. Both kinds of connection share one class template and differ only in the layer under
 * the WebSocket. A socket has a single read buffer, so one read must end before the next begins,
 * and the same holds for writes.
 */
#include "stt/socket.hpp"

#include "backend/http.hpp"
#include "lib/process.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>

namespace zel::stt::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Makes an operation return its error code as the first part of a tuple instead of throwing, so
// each caller has to check it.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Compares exact text, so the host must already be in lower case and without brackets, as
// parse_address leaves it.
bool is_loopback(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

bool lower_starts(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

ssl::context& tls_context() {
    // Built on first use and never freed, so it outlives the TLS streams that refer to it.
    static ssl::context* ctx = [] {
        auto* c = new ssl::context(ssl::context::tls_client);
        c->set_default_verify_paths();
        // Makes the handshake fail when the certificate chain cannot be verified. The host name is
        // a separate check, set for each socket in open_socket.
        c->set_verify_mode(ssl::verify_peer);
        c->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        return c;
    }();
    return *ctx;
}

std::string host_header(const Address& a) {
    // A colon in the host means an IPv6 address, which needs its brackets back: "::1" with port
    // 443 gives "[::1]:443".
    std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
    return host + ":" + a.port;
}

template <class Next>
class BeastSocket final : public Socket {
public:
    // The extra arguments go to the layer below: none for plain TCP, the TLS context for a TLS
    // stream.
    template <class... Args>
    explicit BeastSocket(asio::any_io_executor ex, Args&&... args) : ws_(ex, std::forward<Args>(args)...), ex_(ex) {}

    websocket::stream<Next>& ws() { return ws_; }

    asio::awaitable<Frame> read() override {
        buffer_.clear();
        // One read gives one whole message, however many WebSocket frames it came in.
        auto [ec, n] = co_await ws_.async_read(buffer_, use_tuple);
        Frame f;
        if (!ec) {
            f.kind = ws_.got_text() ? Frame::Kind::text : Frame::Kind::binary;
            f.data = beast::buffers_to_string(buffer_.data());
            buffer_.clear();
        } else if (ec == websocket::error::closed || (ec == asio::error::operation_aborted && !ws_.is_open())) {
            // The second form: a read that was waiting while our own close finished.
            f.kind = Frame::Kind::closed;
            const auto& reason = ws_.reason();
            // The close code stays unset when the other side gave none.
            if (reason.code != websocket::close_code::none) f.close_code = static_cast<std::uint16_t>(reason.code);
            f.close_reason = std::string(reason.reason.data(), reason.reason.size());
        } else if (ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
                   ec == ssl::error::stream_truncated) {
            // The connection ended without a WebSocket closing handshake.
            f.kind = Frame::Kind::ended;
        } else {
            // Everything else, such as an idle timeout or a message over the size limit, with the
            // error's text for the caller.
            f.kind = Frame::Kind::failed;
            f.error = ec.message();
        }
        co_return f;
    }

    asio::awaitable<bool> write_binary(std::span<const std::uint8_t> bytes) override {
        // The text or binary mode stays set on the stream, so each write sets it anew; otherwise a
        // block sent after a text would go out as text.
        ws_.binary(true);
        // The buffer only refers to the caller's bytes, which must stay alive and unchanged until
        // the write is done.
        auto [ec, n] = co_await ws_.async_write(asio::buffer(bytes.data(), bytes.size()), use_tuple);
        co_return !ec;
    }

    asio::awaitable<bool> write_text(std::string_view text) override {
        ws_.text(true);
        auto [ec, n] = co_await ws_.async_write(asio::buffer(text.data(), text.size()), use_tuple);
        co_return !ec;
    }

    asio::awaitable<void> close() override {
        // Sends a normal close and waits for the closing handshake. The result is dropped because
        // the connection is over either way.
        auto [ec] = co_await ws_.async_close(websocket::close_code::normal, use_tuple);
        (void)ec;
    }

    void abort() override {
        beast::error_code ignored;
        // Ends the connection at once, with no close message. Pending operations finish with an
        // error, which is what wakes a waiting read.
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

    asio::any_io_executor executor() override { return ex_; }

private:
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    asio::any_io_executor ex_;
};

using PlainSocket = BeastSocket<beast::tcp_stream>;
using TlsSocket = BeastSocket<beast::ssl_stream<beast::tcp_stream>>;

// Returns the error's text on failure and nothing on success, so a value here means failure.
template <class S>
asio::awaitable<std::optional<std::string>> upgrade(S& socket, const Address& address) {
    auto& ws = socket.ws();
    // The deadline set for connecting must be removed, since the WebSocket layer keeps its own
    // time limits and the old timer would cut the live connection.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = open_timeout;
    limits.idle_timeout = idle_timeout;
    // Pings go out while the connection is quiet, so silence alone does not reach the idle limit
    // as long as the other side answers.
    limits.keep_alive_pings = true;
    ws.set_option(limits);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "zel-desktop"); }));
    // A message larger than 16 MiB (16,777,216 bytes) makes the read fail.
    ws.read_message_max(16 * 1024 * 1024);
    auto [ec] = co_await ws.async_handshake(host_header(address), address.target, use_tuple);
    if (ec) co_return ec.message();
    co_return std::nullopt;
}

} // namespace

std::optional<Address> parse_address(std::string_view url) {
    Address a;
    std::string_view rest;
    if (lower_starts(url, "wss://")) {
        a.tls = true;
        rest = url.substr(6);
    } else if (lower_starts(url, "ws://")) {
        a.tls = false;
        rest = url.substr(5);
    } else {
        return std::nullopt;
    }
    // Nothing that could end the request line or a header.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    // The authority ends at the first of these characters. "Host:8443/a?b#c" gives authority
    // "Host:8443" and tail "/a?b#c", and in the end host "host", port "8443" and target "/a?b".
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view port;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        // A closing bracket at position 1 means "[]", an empty host.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        a.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        // Splits at the first colon. An IPv6 address without brackets is refused: "::1" leaves an
        // empty host, and "fe80::1" leaves the port ":1", which is not all digits.
        auto colon = authority.find(':');
        a.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (a.host.empty()) return std::nullopt;
    }
    // The second test catches "host:", where the port is empty but a colon was written. That is
    // refused rather than given the default port.
    if (!port.empty() || authority.back() == ':') {
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // At most five digits get here, so the conversion cannot overflow; "99999" is then refused
        // by the range check.
        auto n = std::stoul(std::string(port));
        if (n == 0 || n > 65535) return std::nullopt;
        a.port = std::string(port);
    } else {
        a.port = a.tls ? "443" : "80";
    }
    std::transform(a.host.begin(), a.host.end(), a.host.begin(), [](unsigned char c) { return std::tolower(c); });
    // The fragment is never sent to the server, so it is cut off before the target is built. A
    // tail of "?a=1" then becomes "/?a=1".
    auto hash = tail.find('#');
    if (hash != std::string_view::npos) tail = tail.substr(0, hash);
    if (tail.empty()) a.target = "/";
    else if (tail.front() == '?') a.target = "/" + std::string(tail);
    else a.target = std::string(tail);
    // An address without TLS passes only when the host is this machine and the backend setting
    // allows it. Needs the lowercased host from above.
    if (!a.tls && !(is_loopback(a.host) && backend::loopback_http_allowed())) return std::nullopt;
    return a;
}

asio::awaitable<zel::Result<std::shared_ptr<Socket>, std::string>> open_socket(Address address,
                                                                                       asio::any_io_executor strand) {
    tcp::resolver resolver(strand);
    auto [rec, endpoints] = co_await resolver.async_resolve(address.host, address.port, use_tuple);
    if (rec) co_return rec.message();

    if (!address.tls) {
        auto socket = std::make_shared<PlainSocket>(strand);
        auto& tcp_layer = beast::get_lowest_layer(socket->ws());
        tcp_layer.expires_after(open_timeout);
        auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, use_tuple);
        if (cec) co_return cec.message();
        // Done after connecting, because trying several endpoints can open a new handle for each
        // one.
        lib::close_on_exec(tcp_layer.socket().native_handle());
        if (auto failed = co_await upgrade(*socket, address)) co_return *failed;
        co_return std::shared_ptr<Socket>(std::move(socket));
    }

    auto socket = std::make_shared<TlsSocket>(strand, tls_context());
    auto& tls = socket->ws().next_layer();
    auto& tcp_layer = beast::get_lowest_layer(socket->ws());
    // This one deadline covers the TCP connect and the TLS handshake together; upgrade removes it
    // afterwards.
    tcp_layer.expires_after(open_timeout);
    auto [cec, ep] = co_await tcp_layer.async_connect(endpoints, use_tuple);
    if (cec) co_return cec.message();
    lib::close_on_exec(tcp_layer.socket().native_handle());
    // The server name goes out in the first TLS message, so it must be set before the handshake.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), address.host.c_str()))
        co_return std::string("TLS: nome do servidor recusado");
    // Requires the certificate to match this host. Without it, a valid certificate for some other
    // host would pass.
    tls.set_verify_callback(ssl::host_name_verification(address.host));
    auto [hec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
    if (hec) co_return hec.message();
    if (auto failed = co_await upgrade(*socket, address)) co_return *failed;
    co_return std::shared_ptr<Socket>(std::move(socket));
}

} // namespace zel::stt::detail
