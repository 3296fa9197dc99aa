/*
 * Runs websocket rooms that a test scripts and inspects. RoomHub::serve matches an upgrade request
 * to a room, logs it, applies the script's and the token's checks, and turns an accepted socket
 * into a Connection whose read loop records frames in the room's Impl. Commands from test threads
 * are posted to the live connections' executors, while counters and recorded frames are read under
 * the Impl mutex. A Connection owns its room through a shared_ptr and the room holds its
 * connections weakly, which avoids an ownership cycle.
 */
#include "fake_room.hpp"

#include "room_hub.hpp"
#include "support/hang_limit.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdlib>
#include <deque>
#include <thread>

namespace zel::fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
class Connection;
} // namespace

// State shared by the room's connections and the test's threads. RoomHub::make fills in id, url
// and token before anyone else can see the room and nothing writes them again, so they are read
// without the lock.
struct FakeRoom::Impl {
    std::string id;
    std::string url;
    std::string token;

    // Guards every field below. It is not recursive, so live(), Connection::relay() and
    // Connection::listen(), which lock it themselves, must not be called while it is held.
    mutable std::mutex mutex;
    RoomScript script;
    std::vector<RoomFrame> frames;
    std::vector<Request> upgrades;
    std::size_t accepted = 0;
    std::size_t client_closes = 0;
    std::vector<std::weak_ptr<Connection>> live;
    std::size_t next_phrase = 0;
    std::size_t segments_written = 0; // speech segments written to a socket
    std::int64_t next_seq = 1;
};

namespace {

std::vector<std::shared_ptr<Connection>> live(FakeRoom::Impl& room);

// What a relayed note or presence message becomes for the others; nothing for other messages.
std::optional<std::string> relayed(const Json& message) {
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return std::nullopt;
    auto type = message["type"].get<std::string>();
    // Rebuilt from its two known fields, so extras are left behind:
    // {"type":"note","update":"abc","x":1} goes on as {"type":"note","update":"abc"}.
    if (type == "note" && message.contains("update") && message["update"].is_string())
        return Json{{"type", "note"}, {"update", message["update"]}}.dump();
    if (type == "presence" && message.contains("state") && message["state"].is_string())
        return Json{{"type", "presence"}, {"state", message["state"]}}.dump();
    return std::nullopt;
}

// The rate to count silence by, taken from the script's own "ready" text. A missing text, one that
// is not JSON, or a rate that is not an unsigned integer falls back to 16,000: a sampleRate of
// 48000 is used as it is, while -1 or "48000" gives 16,000.
std::uint32_t rate_of(const std::optional<std::string>& ready) {
    if (!ready) return 16'000;
    auto doc = Json::parse(*ready, nullptr, false);
    if (doc.is_object() && doc.contains("sampleRate") && doc["sampleRate"].is_number_unsigned())
        return doc["sampleRate"].get<std::uint32_t>();
    return 16'000;
}

// One accepted socket. Its outgoing queue and stream are used on the stream's executor, so calls
// from other threads are posted there. The shared_from_this() in posted handlers and in both
// coroutines keeps the object alive until the last of them ends.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<FakeRoom> room, std::size_t number,
               RoomScript script)
        : ws_(std::move(ws)), room_(std::move(room)), number_(number), script_(std::move(script)),
          rate_(rate_of(script_.ready)) {}

    // From any thread.
    void send(std::string data, bool binary = false) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), data = std::move(data), binary]() mutable {
            self->queue(Out{std::move(data), std::nullopt, binary});
        });
    }
    void close(std::uint16_t code, std::string reason) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
            // Goes through the same queue as data, so messages queued earlier are written before
            // the close frame.
            self->queue(Out{{}, websocket::close_reason(static_cast<websocket::close_code>(code), reason)});
        });
    }
    // Bypasses the queue, so messages still waiting there are lost. Clearing open_ first stops
    // queue() and write_loop() from taking more work; closing the socket then makes the pending
    // read in run() fail, which ends the connection.
    void drop() {
        asio::post(ws_.get_executor(), [self = shared_from_this()] {
            self->open_ = false;
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(self->ws_).close();
        });
    }
    bool open() const { return open_; }

    // The connection after the upgrade, to its end. Runs on the connection's strand.
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        // Queued ahead of "ready", so with a delay they can go out while the timer runs. Reading
        // starts only after the delay; frames the client sends meanwhile are recorded once it has
        // passed.
        for (auto& m : script_.before_ready) queue(Out{m, std::nullopt});
        if (script_.ready) {
            if (script_.ready_delay.count() > 0) {
                asio::steady_timer timer(ws_.get_executor(), script_.ready_delay);
                co_await timer.async_wait(use_tuple);
            }
            queue(Out{*script_.ready, std::nullopt});
        }
        // serve() has already put this connection in the live list, so it has to leave itself out.
        if (script_.compact_on_join)
            for (auto& other : live(room_->impl()))
                if (other.get() != this) other->send(R"({"type":"note_compact"})");
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, n] = co_await ws_.async_read(buffer, use_tuple);
            if (ec) {
                // `closed` means the closing handshake took place. we_closed_ tells whether
                // write_loop() began it, so only closes begun by the client are counted; a cut
                // socket gives another error.
                if (ec == websocket::error::closed && !we_closed_) {
                    std::lock_guard lock(room_->impl().mutex);
                    ++room_->impl().client_closes;
                }
                break;
            }
            RoomFrame f;
            f.connection = number_;
            f.binary = ws_.got_binary();
            // Size and bytes are taken before consume(). Without emptying the buffer, the next
            // message would be appended to this one.
            f.size = buffer.size();
            auto bytes = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            if (f.binary) {
                if (script_.keep_audio) f.audio = bytes;
                if (script_.speech) listen(bytes);
            } else {
                f.json = Json::parse(bytes, nullptr, false);
                if (f.json.is_discarded()) f.json = nullptr;
                f.text = std::move(bytes);
                if (script_.relay) relay(f.json);
            }
            // Locked only now, since listen() and relay() take the same mutex. Recording last also
            // means that once a test sees the frame, its relay has been posted and any segment it
            // completed has been queued. The lock ends with this pass of the loop, before the next
            // co_await.
            std::lock_guard lock(room_->impl().mutex);
            room_->impl().frames.push_back(std::move(f));
        }
        open_ = false;
    }

private:
    struct Out {
        std::string text;
        std::optional<websocket::close_reason> close;
        bool binary = false;
        bool segment = false; // counted once written
    };

    // Adds a message and starts write_loop() if none is running. Beast allows one write at a time
    // on a stream, so writing_ is set before the coroutine is spawned: a message arriving
    // meanwhile joins the deque instead of starting a second loop. Once the connection has ended,
    // messages are discarded.
    void queue(Out out) {
        if (!open_) return;
        outgoing_.push_back(std::move(out));
        if (writing_) return;
        writing_ = true;
        asio::co_spawn(ws_.get_executor(), write_loop(), asio::detached);
    }

    asio::awaitable<void> write_loop() {
        auto self = shared_from_this();
        while (!outgoing_.empty() && open_) {
            auto out = std::move(outgoing_.front());
            outgoing_.pop_front();
            if (out.close) {
                // Set before the wait, as run() may see the closed stream while async_close is
                // still pending. Nothing can follow a close frame, so whatever is queued behind it
                // is cleared.
                we_closed_ = true;
                auto [ec] = co_await ws_.async_close(*out.close, use_tuple);
                (void)ec;
                outgoing_.clear();
                break;
            }
            ws_.binary(out.binary);
            auto [ec, n] = co_await ws_.async_write(asio::buffer(out.text), use_tuple);
            if (ec) break;
            if (out.segment) {
                std::lock_guard lock(room_->impl().mutex);
                ++room_->impl().segments_written;
            }
        }
        writing_ = false;
    }

    void relay(const Json& message) {
        auto out = relayed(message);
        if (!out) return;
        for (auto& other : live(room_->impl()))
            if (other.get() != this) other->send(*out);
    }

    // Speech mode: a loud burst followed by enough quiet becomes one segment.
    void listen(const std::string& bytes) {
        // Judges whole frames: one loud sample makes the frame loud. Samples are 16-bit
        // little-endian, and an odd last byte is ignored.
        const auto& speech = *script_.speech;
        int peak = 0;
        std::size_t samples = bytes.size() / 2;
        for (std::size_t i = 0; i < samples; ++i) {
            auto lo = static_cast<unsigned char>(bytes[2 * i]);
            auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
            // The bytes are joined unsigned, then read as signed: 0x18 0xFC gives 0xFC18, which is
            // -1000 and so a peak of 1000, loud at the default threshold. Widening to int before
            // abs() keeps -32768 in range.
            auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        if (peak >= speech.threshold) {
            speaking_ = true;
            quiet_samples_ = 0;
            return;
        }
        // Quiet before any speech is not counted, and a loud frame above starts the count again,
        // so the quiet has to be unbroken.
        if (!speaking_) return;
        quiet_samples_ += samples;
        // Compares samples times 1000 with milliseconds times rate, which avoids a rounding
        // division. At 16,000 Hz and 600 ms the bound is 9,600,000, so 9,600 quiet samples are
        // needed, or 30 frames of 320.
        if (quiet_samples_ * 1000 < static_cast<std::uint64_t>(speech.quiet.count()) * rate_) return;
        speaking_ = false;
        quiet_samples_ = 0;
        // The burst is already closed here, so an empty list just gives no segment, and the modulo
        // below cannot divide by zero.
        if (speech.phrases.empty()) return;
        Json segment;
        {
            auto& room = room_->impl();
            std::lock_guard lock(room.mutex);
            // Both counters belong to the room, so its connections share one sequence. With five
            // phrases the sixth segment takes index 5 % 5 = 0, while seq keeps rising.
            segment = {{"type", "segment"},
                       {"text", speech.phrases[room.next_phrase++ % speech.phrases.size()]},
                       {"seq", room.next_seq++},
                       {"speaker", speech.speaker},
                       {"replay", false}};
        }
        queue(Out{segment.dump(), std::nullopt, false, true});
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<FakeRoom> room_;
    std::size_t number_;
    RoomScript script_;
    std::uint32_t rate_;
    std::deque<Out> outgoing_;
    bool writing_ = false;
    bool open_ = true;
    bool we_closed_ = false;
    bool speaking_ = false;
    std::uint64_t quiet_samples_ = 0;
};

// A snapshot of the connections still alive; ended ones are skipped. The strong pointers keep them
// valid for the caller's loop after the lock is released.
std::vector<std::shared_ptr<Connection>> live(FakeRoom::Impl& room) {
    std::lock_guard lock(room.mutex);
    std::vector<std::shared_ptr<Connection>> out;
    for (auto& w : room.live)
        if (auto c = w.lock()) out.push_back(std::move(c));
    return out;
}

// Answers a rejected upgrade as plain HTTP and ends the stream. prepare_payload() has to follow
// the body, since it derives Content-Length from it.
asio::awaitable<void> refuse(beast::tcp_stream& stream, unsigned version, int status) {
    http::response<http::string_body> res{static_cast<http::status>(status), version};
    res.set(http::field::content_type, "application/json");
    res.body() = R"({"error":"sala_recusou"})";
    res.keep_alive(false);
    res.prepare_payload();
    (void)co_await http::async_write(stream, res, use_tuple);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

} // namespace

// ---- FakeRoom ----

std::string ready_message(std::uint32_t rate) {
    return Json{{"type", "ready"}, {"sampleRate", rate}}.dump();
}

std::vector<std::string> default_phrases() {
    return {"Bom dia a todos, vamos começar.", "Hoje vamos revisar o andamento do projeto.",
            "Alguém tem alguma dúvida até aqui?", "Vou anotar isso como próximo passo.",
            "Combinado, seguimos na próxima reunião."};
}

FakeRoom::FakeRoom(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
FakeRoom::~FakeRoom() = default;

const std::string& FakeRoom::id() const { return impl_->id; }
const std::string& FakeRoom::url() const { return impl_->url; }
const std::string& FakeRoom::token() const { return impl_->token; }

void FakeRoom::set_script(RoomScript script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

RoomScript FakeRoom::script() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->script;
}

void FakeRoom::send(std::string message) {
    for (auto& c : live(*impl_)) c->send(message);
}

void FakeRoom::send_binary(std::string bytes) {
    for (auto& c : live(*impl_)) c->send(bytes, true);
}

void FakeRoom::drop() {
    for (auto& c : live(*impl_)) c->drop();
}

void FakeRoom::close(std::uint16_t code, std::string reason) {
    for (auto& c : live(*impl_)) c->close(code, reason);
}

std::vector<RoomFrame> FakeRoom::frames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->frames;
}

// A text frame that was not JSON appears as null, so positions match the text frames one to one.
std::vector<Json> FakeRoom::messages() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Json> out;
    for (const auto& f : impl_->frames)
        if (!f.binary) out.push_back(f.json);
    return out;
}

std::size_t FakeRoom::binary_count() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(
        std::count_if(impl_->frames.begin(), impl_->frames.end(), [](const RoomFrame& f) { return f.binary; }));
}

std::size_t FakeRoom::binary_bytes() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& f : impl_->frames)
        if (f.binary) n += f.size;
    return n;
}

std::vector<Request> FakeRoom::upgrades() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->upgrades;
}

std::size_t FakeRoom::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

std::size_t FakeRoom::open_connections() const {
    std::size_t n = 0;
    for (auto& c : live(*impl_))
        if (c->open()) ++n;
    return n;
}

std::size_t FakeRoom::client_closes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->client_closes;
}

std::size_t FakeRoom::segments_sent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->segments_written;
}

// Runs `condition` without the room's lock, so it may call accessors such as binary_count(). The
// condition is tested before the clock, so it runs at least once even with a limit of zero.
bool FakeRoom::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + test::hang_limit(limit);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- The hub ----

namespace detail {

// Builds and registers a room; the caller holds mutex_, as open() and serve() do. A room already
// stored under the id would be replaced.
std::shared_ptr<FakeRoom> RoomHub::make(std::string id, RoomScript script, std::string token, std::string query) {
    auto impl = std::make_unique<FakeRoom::Impl>();
    impl->url = "ws" + base_url_().substr(4) + "/rooms/" + id + "/socket" + (query.empty() ? "" : "?" + query);
    impl->id = std::move(id);
    impl->token = std::move(token);
    impl->script = std::move(script);
    auto room = std::make_shared<FakeRoom>(std::move(impl));
    rooms_[room->id()] = room;
    return room;
}

std::shared_ptr<FakeRoom> RoomHub::open(RoomScript script, std::string token, std::string query) {
    std::lock_guard lock(mutex_);
    auto n = ++counter_;
    if (token.empty()) token = "tk-" + std::to_string(n) + "-sala";
    return make("sala-" + std::to_string(n), std::move(script), std::move(token), std::move(query));
}

std::shared_ptr<FakeRoom> RoomHub::find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(id);
    return it == rooms_.end() ? nullptr : it->second;
}

void RoomHub::on_demand(RoomScript script) {
    std::lock_guard lock(mutex_);
    on_demand_ = std::move(script);
}

std::optional<std::string> RoomHub::room_id(const std::string& path) {
    const std::string prefix = "/rooms/";
    const std::string suffix = "/socket";
    // The length test rejects an empty id and keeps prefix and suffix from sharing a slash:
    // "/rooms/socket" has 13 characters where more than 14 are needed. "/rooms/sala-1/socket" has
    // 20, which leaves 6 for "sala-1".
    if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    auto id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (id.find('/') != std::string::npos) return std::nullopt;
    return id;
}

asio::awaitable<void> RoomHub::serve(beast::tcp_stream stream, http::request<http::string_body> raw, Request request) {
    auto id = room_id(request.path);
    std::shared_ptr<FakeRoom> room = id ? find(*id) : nullptr;
    if (id && !room) {
        // Rooms opened on demand take whatever token the first upgrade brings.
        std::lock_guard lock(mutex_);
        // Looked up again under the lock, because find() released it and another upgrade may have
        // opened the same room meanwhile; making it twice would replace the first.
        if (on_demand_ && !rooms_.count(*id)) room = make(*id, *on_demand_, request.query_value("token").value_or(""), "");
        else if (rooms_.count(*id)) room = rooms_[*id];
    }
    if (!room) {
        co_await refuse(stream, raw.version(), 404);
        co_return;
    }
    auto& impl = room->impl();
    RoomScript script;
    std::size_t number = 0;
    {
        std::lock_guard lock(impl.mutex);
        // Logged before the checks below. The script is copied under the same lock, so a later
        // set_script() does not touch this connection.
        impl.upgrades.push_back(request);
        script = impl.script;
    }
    if (!script.accept) {
        co_await refuse(stream, raw.version(), script.refuse_status);
        co_return;
    }
    if (request.query_value("token") != impl.token) {
        co_await refuse(stream, raw.version(), 401);
        co_return;
    }
    websocket::stream<beast::tcp_stream> ws(std::move(stream));
    auto [ec] = co_await ws.async_accept(raw, use_tuple);
    if (ec) co_return;
    std::shared_ptr<Connection> conn;
    {
        // Numbering and listing share one lock, so a connection counted by connections() can
        // already be reached by FakeRoom::send(). A failed handshake gets no number.
        std::lock_guard lock(impl.mutex);
        number = ++impl.accepted;
        conn = std::make_shared<Connection>(std::move(ws), room, number, std::move(script));
        impl.live.push_back(conn);
    }
    co_await conn->run();
}

} // namespace detail

} // namespace zel::fake
