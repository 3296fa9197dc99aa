// The headless shell: the windows of the interface served over loopback HTTP, with a
// WebSocket per page for calls and events. Every request carries a per-run credential:
//  - a page: "?k=<secret>" in its own address ("/" is the main window, "/?w=<label>" another);
//    the answer sets an HttpOnly, SameSite=Strict cookie named after the port;
//  - the files a page loads (scripts, styles, fonts): that cookie (or "?k=");
//  - the WebSocket: "/ipc?k=<secret>&w=<label>".
// The cookie holds a second random key that opens the interface's files and nothing else:
// browsers send cookies for 127.0.0.1 to every port, so any local server may see it, and
// the secret that opens "/ipc" never travels in one. Anything else gets 403. Neither key
// reaches a log line.
#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"
#include "lib/web_url.hpp"
#include "shell/backend.hpp"
#include "shell/headless_front.hpp"
#include "shell/page_calls.hpp"
#include "shell/pages.hpp"
#include "shell/services.hpp"
#include "shell/shell.hpp"
#include "shell/window_events.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace zel::shell {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t max_frame_bytes = 64 * 1024 * 1024;
constexpr std::size_t max_queued_bytes = 256 * 1024 * 1024;
// Frames written together in one message stop adding up here (a larger frame goes alone):
// Chromium takes messages of 1 MiB ten times slower than the same frames in messages of 64 KiB.
constexpr std::size_t max_message_bytes = 64 * 1024;
// What a page's socket may hold on its way out (the kernel caps it at net.core.wmem_max).
constexpr int send_buffer_bytes = 4 * 1024 * 1024;

struct VirtualWindow {
    std::string page; // a page of the interface; empty for a remote page
    std::string url;  // the remote address otherwise
    std::string title;
    lib::Extent size;
    lib::Point position;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool always_on_top = false;
    bool all_workspaces = false;
    double zoom = 1;
};

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        auto amp = query.find('&');
        auto part = query.substr(0, amp);
        auto eq = part.find('=');
        if (lib::percent_decode(part.substr(0, eq), true) == key)
            return eq == std::string_view::npos ? std::string() : lib::percent_decode(part.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto semi = header.find(';');
        auto part = header.substr(0, semi);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        auto eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

// What a request may bring.
void limit(http::request_parser<http::string_body>& parser) {
    parser.body_limit(64 * 1024);
    parser.header_limit(16 * 1024);
}

class HeadlessBackend;

// One page's WebSocket. Reads and writes run on the connection's strand. A page that asked for
// it ("m=1" in the socket's address) takes several frames in one message, a line each: what
// waits when a write ends goes out together (a frame's JSON holds no raw line feed).
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(websocket::stream<beast::tcp_stream> ws, std::string label, bool frames_together = false)
        : ws_(std::move(ws)), label_(std::move(label)), page_(next_page_number()), frames_together_(frames_together) {}

    const std::string& label() const { return label_; }
    std::uint64_t page() const { return page_; }

    // The events this page follows (from any thread).
    void set_interest(std::string_view event, bool on) {
        std::lock_guard lock(interest_mutex_);
        if (on) {
            listening_.emplace(event);
        } else if (auto it = listening_.find(event); it != listening_.end()) {
            listening_.erase(it);
        }
    }
    bool listens(std::string_view event) const {
        std::lock_guard lock(interest_mutex_);
        return listening_.find(event) != listening_.end();
    }

    // From any thread. `taken` (when given) runs once the frame is written to the socket, or
    // when the connection is gone.
    void send(std::string frame, std::function<void()> taken = {}) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame), taken = std::move(taken)]() mutable {
            if (self->closed_) {
                if (taken) taken();
                return;
            }
            self->queued_bytes_ += frame.size();
            self->queue_.push_back({std::move(frame), std::move(taken)});
            if (self->queued_bytes_ > max_queued_bytes) {
                // A page that reads nothing does not hold the core's memory.
                log::warn("zel::shell", "página não lê as mensagens; conexão fechada", {{"janela", self->label_}});
                self->shut();
                return;
            }
            if (self->open_ && !self->writing_) {
                self->writing_ = true;
                asio::co_spawn(self->ws_.get_executor(), self->write_loop(), asio::detached);
            }
        });
    }

    void close() {
        asio::post(ws_.get_executor(), [self = shared_from_this()] { self->shut(); });
    }

    // Completes the handshake; events sent before it are kept and go out right after.
    asio::awaitable<bool> accept(const Request& request) {
        auto [ec] = co_await ws_.async_accept(request, use_tuple);
        if (ec) {
            closed_ = true;
            drop_queue();
            co_return false;
        }
        open_ = true;
        if (!queue_.empty() && !writing_) {
            writing_ = true;
            asio::co_spawn(ws_.get_executor(), write_loop(), asio::detached);
        }
        co_return true;
    }

    asio::awaitable<void> run(HeadlessBackend& backend);

private:
    struct Queued {
        std::string frame;
        std::function<void()> taken;
    };

    // On the strand: the connection closes; what waited to go out is dropped.
    void shut() {
        *gone_ = true;
        if (!closed_) {
            closed_ = true;
            beast::error_code ec;
            beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
            beast::get_lowest_layer(ws_).close();
        }
        drop_queue();
    }

    // On the strand: the frames that will not go out are taken as gone (those being written
    // stay until their write ends).
    void drop_queue() {
        std::deque<Queued> dropped;
        const auto in_write = static_cast<std::ptrdiff_t>(std::min(in_write_, queue_.size()));
        if (writing_ && in_write > 0) {
            dropped.assign(std::make_move_iterator(queue_.begin() + in_write), std::make_move_iterator(queue_.end()));
            queue_.erase(queue_.begin() + in_write, queue_.end());
        } else {
            dropped.swap(queue_);
        }
        for (auto& q : dropped) {
            queued_bytes_ -= q.frame.size();
            if (q.taken) q.taken();
        }
    }

    asio::awaitable<void> write_loop() {
        auto self = shared_from_this();
        std::vector<asio::const_buffer> message;
        static constexpr char line_feed = '\n';
        while (!queue_.empty() && !closed_) {
            // The frames in the queue (up to a message's worth), written from where they wait.
            message.clear();
            std::size_t bytes = 0;
            in_write_ = 0;
            for (const auto& q : queue_) {
                if (in_write_ > 0 && (!frames_together_ || bytes + 1 + q.frame.size() > max_message_bytes)) break;
                if (in_write_ > 0) message.emplace_back(&line_feed, 1);
                message.emplace_back(q.frame.data(), q.frame.size());
                bytes += q.frame.size() + (in_write_ > 0 ? 1 : 0);
                ++in_write_;
            }
            ws_.text(true);
            auto [ec, n] = co_await ws_.async_write(message, use_tuple);
            std::vector<std::function<void()>> taken;
            for (; in_write_ > 0 && !queue_.empty(); --in_write_) {
                queued_bytes_ -= queue_.front().frame.size();
                if (queue_.front().taken) taken.push_back(std::move(queue_.front().taken));
                queue_.pop_front();
            }
            in_write_ = 0;
            for (auto& t : taken) t();
            if (ec) {
                closed_ = true;
                *gone_ = true;
                break;
            }
        }
        writing_ = false;
        if (closed_) drop_queue();
    }

    websocket::stream<beast::tcp_stream> ws_;
    mutable std::mutex interest_mutex_;
    std::set<std::string, std::less<>> listening_;
    std::string label_;
    std::uint64_t page_ = 0;
    std::deque<Queued> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t in_write_ = 0; // the frames at the queue's front the write in progress holds
    bool frames_together_ = false;
    bool writing_ = false;
    bool open_ = false;
    bool closed_ = false;
    // This page's calls that are not answered yet, and whether the page has gone.
    lib::Semaphore calls_{CALLS_IN_FLIGHT};
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

class HeadlessBackend final : public Backend {
public:
    // Without an application the backend only answers requests handed to it (`answer`).
    explicit HeadlessBackend(std::optional<lib::AppHandle> app = std::nullopt)
        : app_(std::move(app)), guard_(asio::make_work_guard(loop_)), loop_thread_(std::this_thread::get_id()) {}

    // ---- loop ----
    void post(std::function<void()> fn) override { asio::post(loop_, std::move(fn)); }
    bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
    void run_loop() override {
        loop_thread_ = std::this_thread::get_id();
        loop_.run();
    }
    void quit() override {
        asio::post(loop_, [this] {
            guard_.reset();
            loop_.stop();
        });
    }

    std::optional<std::string> create_main(const ShellOptions& options) override {
        try {
            acceptor_ = std::make_unique<tcp::acceptor>(asio::make_strand(app_->runtime().executor()),
                                                        tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
            port_ = acceptor_->local_endpoint().port();
        } catch (const std::exception& e) {
            return std::string("não deu para abrir a porta local: ") + e.what();
        }
        lib::close_on_exec(acceptor_->native_handle());
        secret_ = random_secret();
        asset_key_ = random_secret();
        cookie_name_ = "zel_k_" + std::to_string(port_);
        create(main_window_spec(options));
        {
            std::lock_guard lock(mutex_);
            windows_["main"].focused = true;
        }
        app_->spawn([this]() { return accept_loop(); });
        return std::nullopt;
    }

    // The application it serves (a backend that serves pages has one).
    const lib::AppHandle& app() const { return *app_; }

    void ready() override {
        log::console_line("ZEL_HEADLESS_URL=http://127.0.0.1:" + std::to_string(port_) + "/?k=" + secret_);
        log::info("zel::shell", "interface sem janela pronta", {{"porta", port_}});
    }

    // ---- windows ----
    bool exists(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(label);
    }
    std::vector<std::string> labels() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [label, w] : windows_) out.push_back(label);
        return out;
    }
    bool create(const lib::WindowSpec& spec) override {
        VirtualWindow w;
        if (spec.url.starts_with("/")) w.page = spec.url;
        else if (spec.url.starts_with("https://") || spec.url.starts_with("http://")) w.url = spec.url;
        else return false;
        w.title = spec.title;
        w.size = spec.size;
        if (spec.position) w.position = *spec.position;
        w.visible = spec.visible;
        w.always_on_top = spec.always_on_top;
        w.all_workspaces = spec.all_workspaces;
        std::lock_guard lock(mutex_);
        if (spec.label.empty() || windows_.contains(spec.label)) return false;
        windows_.emplace(spec.label, std::move(w));
        return true;
    }
    bool close(std::string_view label) override { return request_close(label); }
    bool show(std::string_view label) override {
        return change(label, [](VirtualWindow& w) { w.visible = true; });
    }
    bool hide(std::string_view label) override {
        return change(label, [](VirtualWindow& w) { w.visible = false; });
    }
    bool focus(std::string_view label) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return false;
        for (auto& [l, w] : windows_) w.focused = false;
        it->second.focused = true;
        return true;
    }
    bool unminimize(std::string_view label) override {
        return change(label, [](VirtualWindow& w) { w.minimized = false; });
    }
    bool set_size(std::string_view label, lib::Extent size) override {
        return change(label, [size](VirtualWindow& w) { w.size = size; });
    }
    bool set_position(std::string_view label, lib::Point position) override {
        return change(label, [position](VirtualWindow& w) { w.position = position; });
    }
    bool set_always_on_top(std::string_view label, bool on) override {
        return change(label, [on](VirtualWindow& w) { w.always_on_top = on; });
    }
    bool set_all_workspaces(std::string_view label, bool on) override {
        return change(label, [on](VirtualWindow& w) { w.all_workspaces = on; });
    }
    std::optional<bool> is_visible(std::string_view label) override {
        return read<bool>(label, [](const VirtualWindow& w) { return w.visible; });
    }
    std::optional<bool> is_minimized(std::string_view label) override {
        return read<bool>(label, [](const VirtualWindow& w) { return w.minimized; });
    }
    std::optional<bool> is_focused(std::string_view label) override {
        return read<bool>(label, [](const VirtualWindow& w) { return w.focused; });
    }
    std::optional<lib::Point> outer_position(std::string_view label) override {
        return read<lib::Point>(label, [](const VirtualWindow& w) { return w.position; });
    }
    std::optional<lib::Extent> outer_size(std::string_view label) override {
        return read<lib::Extent>(label, [](const VirtualWindow& w) { return w.size; });
    }
    std::optional<double> scale_factor(std::string_view label) override {
        return read<double>(label, [](const VirtualWindow&) { return 1.0; });
    }
    // One physical pixel is one logical pixel here; a window's content starts at its position.
    std::optional<lib::Point> inner_position(std::string_view label) override { return outer_position(label); }
    bool set_physical_position(std::string_view label, std::int32_t x, std::int32_t y) override {
        return set_position(label, {double(x), double(y)});
    }
    bool set_physical_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
        return set_size(label, {double(width), double(height)});
    }
    std::vector<lib::Screen> screens() override {
        lib::Screen s;
        s.name = "headless";
        s.size = {1920, 1080};
        s.work_size = {1920, 1080};
        return {s};
    }
    std::optional<lib::Point> cursor_position() override { return std::nullopt; }

    // ---- page-facing window commands ----
    bool request_close(std::string_view label) override {
        if (!exists(label)) return false;
        post([this, label = std::string(label)] {
            WindowEvent event{WindowEventKind::CloseRequested};
            deliver_window_event(*app_, label, event);
            if (event.prevent_close) return;
            {
                std::lock_guard lock(mutex_);
                if (windows_.erase(label) == 0) return;
            }
            for (auto& s : sessions_of(label)) s->close();
            WindowEvent destroyed{WindowEventKind::Destroyed};
            deliver_window_event(*app_, label, destroyed);
        });
        return true;
    }
    bool minimize(std::string_view label) override {
        return change(label, [](VirtualWindow& w) { w.minimized = true; });
    }
    bool toggle_maximize(std::string_view label) override {
        return change(label, [](VirtualWindow& w) { w.maximized = !w.maximized; });
    }
    std::optional<bool> is_maximized(std::string_view label) override {
        return read<bool>(label, [](const VirtualWindow& w) { return w.maximized; });
    }
    bool start_dragging(std::string_view label) override { return exists(label); }
    bool set_zoom(std::string_view label, double factor) override {
        return change(label, [factor](VirtualWindow& w) { w.zoom = factor; });
    }
    std::optional<lib::Extent> inner_size(std::string_view label) override { return outer_size(label); }
    std::optional<std::string> title(std::string_view label) override {
        return read<std::string>(label, [](const VirtualWindow& w) { return w.title; });
    }

    bool run_script(std::string_view label, std::string script) override {
        // Pages here run in a browser the shell does not drive.
        (void)label;
        (void)script;
        return false;
    }

    void save_dialog(const SaveDialog&, SaveDone done) override { done(std::nullopt); }

    // ---- events ----
    void emit(std::string_view event, const lib::Json& payload) override {
        std::optional<std::string> frame;
        for (auto& s : all_sessions()) {
            if (!s->listens(event)) continue;
            if (!frame) frame = event_frame(event, payload);
            s->send(*frame);
        }
    }
    // Taken once every listening page's socket has taken the frame (or the page is gone).
    void emit_then(std::string_view event, const lib::Json& payload, std::function<void()> taken) override {
        std::vector<std::shared_ptr<Session>> listening;
        for (auto& s : all_sessions())
            if (s->listens(event)) listening.push_back(s);
        if (listening.empty()) {
            if (taken) taken();
            return;
        }
        const std::string frame = event_frame(event, payload);
        auto left = std::make_shared<std::atomic<std::size_t>>(listening.size());
        auto shared = std::make_shared<std::function<void()>>(std::move(taken));
        for (auto& s : listening)
            s->send(frame, [left, shared] {
                if (left->fetch_sub(1) == 1 && *shared) (*shared)();
            });
    }
    void emit_to(std::string_view label, std::string_view event, const lib::Json& payload) override {
        std::optional<std::string> frame;
        for (auto& s : sessions_of(label)) {
            if (!s->listens(event)) continue;
            if (!frame) frame = event_frame(event, payload);
            s->send(*frame);
        }
    }
    void set_interest(std::uint64_t page, std::string_view event, bool on) override {
        for (auto& s : all_sessions())
            if (s->page() == page) s->set_interest(event, on);
    }

    // ---- the HTTP front without a socket (the fuzzing seam) ----
    void serve_without_socket(unsigned short port, std::string secret, std::string asset_key) {
        port_ = port;
        secret_ = std::move(secret);
        asset_key_ = std::move(asset_key);
        cookie_name_ = "zel_k_" + std::to_string(port_);
    }
    // The answer to one request; none when a WebSocket upgrade may go ahead.
    std::optional<Response> front(const Request& req) {
        if (websocket::is_upgrade(req)) return upgrade_refusal(req);
        return answer(req);
    }

    // ---- used by the sessions ----
    void attach(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(mutex_);
        sessions_.insert(session);
    }
    void detach(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(mutex_);
        sessions_.erase(session);
    }

private:
    template <class F>
    bool change(std::string_view label, F&& f) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return false;
        f(it->second);
        return true;
    }
    template <class T, class F>
    std::optional<T> read(std::string_view label, F&& f) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return f(it->second);
    }
    // The page a label shows, when it shows one of the interface.
    std::optional<std::string> page_of(std::string_view label) {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end() || it->second.page.empty()) return std::nullopt;
        return it->second.page;
    }
    std::vector<std::shared_ptr<Session>> all_sessions() {
        std::lock_guard lock(mutex_);
        return {sessions_.begin(), sessions_.end()};
    }
    std::vector<std::shared_ptr<Session>> sessions_of(std::string_view label) {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Session>> out;
        for (const auto& s : sessions_)
            if (s->label() == label) out.push_back(s);
        return out;
    }

    bool host_allowed(std::string_view host) const {
        auto port = std::to_string(port_);
        return host == "127.0.0.1:" + port || host == "localhost:" + port;
    }
    bool origin_allowed(std::string_view origin) const {
        auto port = std::to_string(port_);
        return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
    }

    // The page's policy, with this server's WebSocket among its connection sources.
    std::string policy_for(std::string_view path) const {
        auto policy = config::page_policy(path);
        auto port = std::to_string(port_);
        auto at = policy.find("connect-src");
        if (at != std::string::npos) {
            auto end = policy.find(';', at);
            if (end == std::string::npos) end = policy.size();
            policy.insert(end, " ws://127.0.0.1:" + port + " ws://localhost:" + port);
        }
        return policy;
    }

    Response plain(const Request& req, http::status status, std::string_view text) const {
        Response res{status, req.version()};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.set(http::field::cache_control, "no-store");
        res.keep_alive(req.keep_alive());
        res.body() = std::string(text);
        res.prepare_payload();
        return res;
    }

    Response answer(const Request& req) {
        std::string_view target(req.target().data(), req.target().size());
        auto qmark = target.find('?');
        std::string path = lib::percent_decode(target.substr(0, qmark), true);
        std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
        auto host = req[http::field::host];
        if (!host_allowed(std::string_view(host.data(), host.size())))
            return plain(req, http::status::forbidden, "forbidden");
        auto k = query_value(query, "k");
        auto cookie_header = req[http::field::cookie];
        auto cookie = cookie_value(std::string_view(cookie_header.data(), cookie_header.size()), cookie_name_);
        bool by_query = k && same_secret(*k, secret_);
        bool by_cookie = cookie && same_secret(*cookie, asset_key_);
        if (!by_query && !by_cookie) return plain(req, http::status::forbidden, "forbidden");
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return plain(req, http::status::method_not_allowed, "method not allowed");

        std::string label = "main";
        std::string file_path = path;
        bool window_page = path == "/";
        if (window_page) {
            // A window's page: only with the secret in its own address.
            if (!by_query) return plain(req, http::status::forbidden, "forbidden");
            if (auto w = query_value(query, "w"); w && !w->empty()) label = *w;
            auto page = page_of(label);
            if (!page) return plain(req, http::status::not_found, "no such window");
            file_path = *page;
        }
        if (path.find("..") != std::string::npos) return plain(req, http::status::not_found, "not found");
        auto file = interface_file(file_path);
        if (!file) return plain(req, http::status::not_found, "not found");

        Response res{http::status::ok, req.version()};
        res.set(http::field::content_type, file->mime);
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "no-referrer");
        if (file->page) {
            res.set("Content-Security-Policy", policy_for(file_path));
            // Our pages are always a window's top frame: a frame (a plug-in's, say) never shows one.
            res.set("X-Frame-Options", "DENY");
            res.set(http::field::cache_control, "no-store");
            res.set(http::field::set_cookie,
                    cookie_name_ + "=" + asset_key_ + "; Path=/; HttpOnly; SameSite=Strict");
        }
        res.keep_alive(req.keep_alive());
        if (req.method() == http::verb::get) res.body() = *file->body;
        res.prepare_payload();
        if (req.method() == http::verb::head) res.content_length(file->body->size());
        if (window_page) post([label] { on_page_load(label, PageLoadStage::Started); });
        return res;
    }

    asio::awaitable<void> accept_loop() {
        // The application's end closes the port, which ends the loop.
        auto acceptor_ex = acceptor_->get_executor();
        std::stop_callback on_end(app_->runtime().root_stop(), [this, acceptor_ex] {
            asio::post(acceptor_ex, [this] {
                boost::system::error_code ignored;
                acceptor_->close(ignored);
            });
        });
        for (;;) {
            auto [ec, socket] =
                co_await acceptor_->async_accept(asio::make_strand(app_->runtime().executor()), use_tuple);
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor_->is_open()) co_return;
                // Out of descriptors the waiting connection stays queued and every accept
                // fails at once: pause instead of spinning until some are free again.
                if (auto pause = lib::accept_pause(ec)) {
                    asio::steady_timer timer(acceptor_->get_executor(), *pause);
                    co_await timer.async_wait(use_tuple);
                }
                continue;
            }
            lib::close_on_exec(socket.native_handle());
            // Frames are small and answered at once: no waiting to coalesce them.
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            // A large answer (a tree of 10,000 notes is 1.9 MiB) goes to the kernel in one write
            // rather than 16 KiB at a time, each part waiting for the worker to run again on a
            // busy machine: a fresh connection's buffer only grows as data has already flowed.
            socket.set_option(asio::socket_base::send_buffer_size(send_buffer_bytes), ignored);
            auto ex = socket.get_executor();
            asio::co_spawn(ex, serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            limit(parser);
            stream.expires_after(std::chrono::seconds(60));
            auto [ec, n] = co_await http::async_read(stream, buffer, parser, use_tuple);
            if (ec) co_return;
            auto req = parser.release();
            if (websocket::is_upgrade(req)) {
                co_await upgrade(std::move(stream), std::move(req));
                co_return;
            }
            auto res = answer(req);
            bool keep = res.keep_alive();
            auto [wec, wn] = co_await http::async_write(stream, res, use_tuple);
            if (wec || !keep) {
                beast::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
        }
    }

    // Why a WebSocket upgrade is refused, or none when it may go ahead.
    std::optional<Response> upgrade_refusal(const Request& req) {
        std::string_view target(req.target().data(), req.target().size());
        auto qmark = target.find('?');
        auto path = target.substr(0, qmark);
        std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
        auto k = query_value(query, "k");
        auto label = query_value(query, "w").value_or("main");
        auto host = req[http::field::host];
        auto origin = req[http::field::origin];
        if (!host_allowed(std::string_view(host.data(), host.size())) || !k || !same_secret(*k, secret_) ||
            (!origin.empty() && !origin_allowed(std::string_view(origin.data(), origin.size()))))
            return plain(req, http::status::forbidden, "forbidden");
        if (path != "/ipc") return plain(req, http::status::not_found, "not found");
        if (!page_of(label)) return plain(req, http::status::not_found, "no such window");
        return std::nullopt;
    }

    asio::awaitable<void> upgrade(beast::tcp_stream stream, Request req) {
        std::string_view target(req.target().data(), req.target().size());
        auto qmark = target.find('?');
        std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);
        auto label = query_value(query, "w").value_or("main");
        auto refusal = upgrade_refusal(req);
        if (refusal) {
            refusal->keep_alive(false);
            co_await http::async_write(stream, *refusal, use_tuple);
            co_return;
        }
        stream.expires_never();
        websocket::stream<beast::tcp_stream> ws(std::move(stream));
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.read_message_max(max_frame_bytes);
        // A message goes out as one frame in one gathered write (its header, then the text in
        // place): cut into frames of the stream's 4 KiB buffer, a tree of 10,000 notes took
        // 475 writes and as many reads and deliveries in the browser.
        ws.auto_fragment(false);
        // Attached before the handshake ends, so no event sent after the page's connection
        // opened can miss it.
        auto session = std::make_shared<Session>(std::move(ws), label, query_value(query, "m") == "1");
        attach(session);
        if (co_await session->accept(req)) {
            post([label] { on_page_load(label, PageLoadStage::Finished); });
            co_await session->run(*this);
        }
        detach(session);
    }

    std::optional<lib::AppHandle> app_;
    asio::io_context loop_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread::id loop_thread_;

    std::unique_ptr<tcp::acceptor> acceptor_;
    unsigned short port_ = 0;
    std::string secret_;    // opens pages and "/ipc"; only ever in addresses
    std::string asset_key_; // the cookie's: opens the interface's files only
    std::string cookie_name_;

    std::mutex mutex_;
    std::map<std::string, VirtualWindow, std::less<>> windows_;
    std::set<std::shared_ptr<Session>> sessions_;
};

asio::awaitable<void> Session::run(HeadlessBackend& backend) {
    auto self = shared_from_this();
    for (;;) {
        // A frame is read only while fewer than CALLS_IN_FLIGHT of this page's calls wait for
        // their answer: a page that sends faster waits in the transport.
        auto slot = co_await calls_.acquire();
        // Each message straight into a text of its own, sized by the frame's header: the
        // call is read from it without a copy (a file's frame is the largest thing a page
        // sends), and nothing of it is kept once the call is answered.
        std::string text;
        auto buffer = asio::dynamic_buffer(text, max_frame_bytes);
        auto [ec, n] = co_await ws_.async_read(buffer, use_tuple);
        if (ec) break;
        if (!ws_.got_text()) continue;
        std::weak_ptr<Session> weak = self;
        auto call = decode_call(std::move(text), label_, page_, [weak](std::string frame) {
            if (auto s = weak.lock()) s->send(std::move(frame));
        });
        if (!call) continue;
        // A large frame holds a slot for every SLOT_BYTES of it, so what this page's calls
        // hold stays bounded in bytes as well.
        std::vector<lib::Semaphore::Permit> slots;
        slots.push_back(std::move(slot));
        while (slots.size() < slots_for(call->frame_bytes)) {
            auto more = co_await calls_.acquire();
            slots.push_back(std::move(more));
        }
        hold_slot(*call, std::move(slots), gone_);
        // Asynchronous commands go from here straight to the dispatcher; built-in services
        // and immediate commands run on the loop thread, as in the desktop shell.
        if (runs_off_loop(call->command)) {
            handle_page_call(backend.app(), std::move(*call));
        } else {
            backend.post([&backend, c = std::move(*call)]() mutable { handle_page_call(backend.app(), std::move(c)); });
        }
    }
    closed_ = true;
    *gone_ = true; // what this page sent and that has not started never runs
    drop_queue();
}

} // namespace

std::unique_ptr<Backend> make_headless_backend(const ShellOptions& options) {
    return std::make_unique<HeadlessBackend>(options.app);
}

FrontAnswer headless_front_answer(std::string_view raw, unsigned short port, std::string_view secret,
                                  std::string_view asset_key) {
    FrontAnswer out;
    http::request_parser<http::string_body> parser;
    limit(parser);
    parser.eager(true);
    // Fed as a read from the socket feeds it: all the bytes arrive in one read, the parser takes
    // what it can, and when it asks for more the next read meets the peer's end. (The parser
    // must not be handed the same bytes again after it asked for more.)
    beast::error_code ec;
    std::size_t used = 0;
    while (!parser.is_done()) {
        if (used < raw.size()) {
            auto n = parser.put(asio::buffer(raw.data() + used, raw.size() - used), ec);
            used += n;
            if (!ec && n > 0) continue;
            if (ec && ec != http::error::need_more) break;
        }
        ec = {};
        if (parser.got_some()) parser.put_eof(ec); // the peer closed
        else ec = http::error::end_of_stream;
        break;
    }
    if (ec || !parser.is_done()) return out; // the connection would close unanswered
    HeadlessBackend backend;
    backend.serve_without_socket(port, std::string(secret), std::string(asset_key));
    lib::WindowSpec main;
    main.label = "main";
    main.url = "/index.html";
    backend.create(main);
    auto req = parser.release();
    auto res = backend.front(req);
    if (!res) {
        out.upgraded = true;
        return out;
    }
    out.status = res->result_int();
    std::ostringstream text;
    text << *res;
    out.text = text.str();
    return out;
}

} // namespace zel::shell
