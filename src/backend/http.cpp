#include "backend/http.hpp"

#include "config/app_config.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <set>
#include <thread>

namespace zel::backend {

namespace asio = boost::asio;

namespace {

std::atomic<bool> loopback_override{false};

using std::chrono::milliseconds;
constexpr std::size_t MiB = 1024 * 1024;
// Status line and headers together; curl refuses a single header line over 100 KiB.
constexpr std::size_t max_header_bytes = 256 * 1024;

std::mutex limits_mutex;
Limits class_limits[] = {
    {milliseconds(60'000), 32 * MiB},               // Api
    {milliseconds(30 * 60'000), 64 * MiB},          // Stream
    {milliseconds(30 * 60'000), 2048 * MiB},        // Transfer
    {milliseconds(120 * 60'000), 1024 * MiB},       // Package
};

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
}

// One transfer in flight: the easy handle and everything it points into.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_mime* mime = nullptr;
    std::string trusted; // the certificates of CURLOPT_CAINFO_BLOB, while the transfer runs
    HttpRequest request;
    HttpResponse response;
    bool streaming = false;
    bool head_sent = false;
    bool stopped_by_handler = false;
    bool idle_expired = false;
    bool too_large = false;
    bool in_head = false; // a status line was read and its header block has not ended
    int head_status = 0;  // that status line's code
    bool paused = false; // held by `handlers.full`; the client's thread lets it go
    std::size_t max_reply_bytes = 0;
    std::size_t header_bytes = 0;
    std::size_t body_bytes = 0; // after decompression, streams included
    curl_off_t uploaded = 0;
    // Real time, not the core's clock: a stalled peer is a fact of the network.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    StreamHandlers handlers;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::function<void(HttpResult)> done;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (mime) curl_mime_free(mime);
        if (header_list) curl_slist_free_all(header_list);
    }

    bool deliver_head() {
        if (head_sent) return true;
        head_sent = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        response.status = static_cast<int>(code);
        if (streaming && handlers.on_head && !handlers.on_head(response)) {
            stopped_by_handler = true;
            return false;
        }
        return true;
    }
};

// The code of a status line ("HTTP/1.1 302 Found"); 0 when it holds none.
int status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int code = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    t->header_bytes += line.size();
    if (t->header_bytes > max_header_bytes) {
        t->too_large = true;
        return 0; // any other count stops the transfer
    }
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: an interim 1xx reply came first; start over.
        t->response.headers.clear();
        t->in_head = true;
        t->head_status = status_of(line);
        return line.size();
    }
    if (line == "\r\n" || line == "\n") {
        t->in_head = false;
        // The end of a header block: a stream's reader learns the final reply's head now,
        // before any byte of its body.
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        // A redirect curl is about to follow is not the reply.
        const bool followed = t->request.max_redirects > 0 && code >= 300 && code <= 399 &&
                              std::any_of(t->response.headers.begin(), t->response.headers.end(),
                                          [](const Header& h) { return iequals(h.name, "Location"); });
        if (followed) {
            t->response.headers.clear();
            return line.size();
        }
        if (t->streaming && code >= 200 && !t->deliver_head()) return 0;
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->response.headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = std::chrono::steady_clock::now();
    std::string_view chunk(data, size * count);
    // A reader that is behind holds the transfer; curl hands the same bytes over again later.
    if (t->streaming && t->handlers.full && t->handlers.full()) {
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // curl hands over the body decompressed, a piece at a time: the cap holds whatever
    // the compressed size was.
    t->body_bytes += chunk.size();
    if (t->body_bytes > t->max_reply_bytes) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
    if (t->streaming) {
        if (t->handlers.on_chunk && !t->handlers.on_chunk(chunk)) {
            t->stopped_by_handler = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        t->response.body.append(chunk);
    }
    return chunk.size();
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request.cancel && t->request.cancel->cancelled()) return CURL_READFUNC_ABORT;
    const auto capacity = size * count;
    auto n = t->request.body_source->read(std::span<char>(buffer, capacity));
    if (!n || *n > capacity) return CURL_READFUNC_ABORT;
    return *n;
}

int on_socket(void*, curl_socket_t fd, curlsocktype) {
    lib::close_on_exec(fd);
    return CURL_SOCKOPT_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ul_now) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request.cancel && t->request.cancel->cancelled()) return 1;
    // Bytes still going out count as activity; a silent peer after that does not.
    if (ul_now != t->uploaded) {
        t->uploaded = ul_now;
        t->last_activity = std::chrono::steady_clock::now();
    }
    if (t->paused) t->last_activity = std::chrono::steady_clock::now();
    if (std::chrono::steady_clock::now() - t->last_activity > t->request.idle_timeout) {
        t->idle_expired = true;
        return 1;
    }
    return 0;
}

HttpError error_of(CURLcode code, const Transfer& t) {
    HttpError e;
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: e.kind = HttpErrorKind::InvalidUrl; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: e.kind = HttpErrorKind::Resolve; break;
    case CURLE_COULDNT_CONNECT: e.kind = HttpErrorKind::Connect; break;
    case CURLE_OPERATION_TIMEDOUT: e.kind = HttpErrorKind::Timeout; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: e.kind = HttpErrorKind::Tls; break;
    case CURLE_ABORTED_BY_CALLBACK: e.kind = HttpErrorKind::Aborted; break;
    case CURLE_FILESIZE_EXCEEDED: e.kind = HttpErrorKind::TooLarge; break;
    default: e.kind = HttpErrorKind::Transfer; break;
    }
    if (t.stopped_by_handler || (t.request.cancel && t.request.cancel->cancelled())) e.kind = HttpErrorKind::Aborted;
    e.detail = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
    if (t.idle_expired) {
        e.kind = HttpErrorKind::Timeout;
        e.detail = "nenhum byte recebido em " + std::to_string(t.request.idle_timeout.count()) + " ms";
    }
    if (code == CURLE_OUT_OF_MEMORY && t.in_head) {
        // curl refuses a header line over its own limit with "out of memory": the head was
        // too large, not the machine's memory too small.
        e.kind = HttpErrorKind::TooLarge;
        e.detail = "um cabeçalho da resposta passou do limite";
    }
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        e.kind = HttpErrorKind::TooLarge;
        e.detail = "mais de " + std::to_string(t.max_reply_bytes) + " bytes";
    }
    if (e.kind == HttpErrorKind::TooLarge && t.in_head) e.head_status = t.head_status;
    return e;
}

// The background thread with the multi handle.
class Engine {
public:
    Engine() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    void add(Transfer* t) {
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                incoming_.push_back(t);
                t = nullptr;
            }
        }
        if (t) {
            finish(t, CURLE_ABORTED_BY_CALLBACK); // the program is ending: nothing new starts
            return;
        }
        curl_multi_wakeup(multi_);
    }

    // Makes the client's thread look at its transfers now (a cancelled one stops at once).
    void wake() { curl_multi_wakeup(multi_); }

    // Ends every transfer (as aborted) and joins the thread; later transfers end at once.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        for (;;) {
            std::deque<Transfer*> fresh;
            bool ending = false;
            {
                std::lock_guard lock(mutex_);
                fresh.swap(incoming_);
                ending = stopping_;
            }
            if (ending) {
                for (auto* t : fresh) finish(t, CURLE_ABORTED_BY_CALLBACK);
                abort_running();
                return;
            }
            for (auto* t : fresh) {
                if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
                    finish(t, CURLE_FAILED_INIT);
                } else {
                    active_.insert(t);
                }
            }
            // Held transfers whose reader has caught up go on.
            for (auto* t : active_) {
                if (t->paused && !(t->handlers.full && t->handlers.full())) {
                    t->paused = false;
                    t->last_activity = std::chrono::steady_clock::now();
                    curl_easy_pause(t->easy, CURLPAUSE_CONT);
                }
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                CURLcode code = msg->data.result;
                curl_multi_remove_handle(multi_, msg->easy_handle);
                active_.erase(t);
                finish(t, code);
            }
            curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
        }
    }

    // The transfers still under the multi handle, each answered as aborted.
    void abort_running() {
        std::vector<Transfer*> running;
        for (auto* t : active_) running.push_back(t);
        active_.clear();
        for (auto* t : running) {
            curl_multi_remove_handle(multi_, t->easy);
            finish(t, CURLE_ABORTED_BY_CALLBACK);
        }
    }

    static void finish(Transfer* t, CURLcode code) {
        std::unique_ptr<Transfer> owned(t);
        if (code == CURLE_OK) {
            t->deliver_head();
            if (t->stopped_by_handler) {
                t->done(HttpError{HttpErrorKind::Aborted, "transferência interrompida"});
                return;
            }
            t->done(std::move(t->response));
        } else {
            t->done(error_of(code, *t));
        }
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<Transfer*> incoming_;
    bool stopping_ = false;
    std::set<Transfer*> active_; // the engine thread's own
};

Engine& engine() {
    static Engine* instance = new Engine();
    return *instance;
}

} // namespace

void shutdown() { engine().stop(); }

namespace {

struct Outcome {
    std::optional<HttpResult> result;
};

// The system's trusted certificates as one PEM text (Debian's bundle), read once.
const std::string& system_certificates() {
    static const std::string bundle = [] {
        std::ifstream in("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bundle;
}

// Sets the transfer's easy handle up for its request; the refusal when it cannot run.
std::optional<HttpError> prepare(Transfer* t) {
    if (!url_allowed(t->request.url)) return HttpError{HttpErrorKind::InvalidUrl, "endereço recusado (só https)"};

    CURL* e = curl_easy_init();
    if (!e) return HttpError{HttpErrorKind::Transfer, "cliente HTTP indisponível"};
    t->easy = e;
    const auto& rq = t->request;
    // The class's limits; a request may only tighten them.
    const Limits limits = limits_of(rq.route_class);
    auto total = limits.total;
    if (rq.total_timeout.count() > 0) total = std::min(total, rq.total_timeout);
    t->max_reply_bytes = limits.reply_bytes;
    if (rq.max_reply_bytes > 0) t->max_reply_bytes = std::min(t->max_reply_bytes, rq.max_reply_bytes);
    curl_easy_setopt(e, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    if (rq.max_redirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(rq.max_redirects));
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!rq.extra_ca_pem.empty()) {
        t->trusted = system_certificates() + "\n" + rq.extra_ca_pem;
        curl_blob blob{t->trusted.data(), t->trusted.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, rq.connect_timeout.count())));
    // A new connection per request, closed afterwards: nothing is ever re-sent on a
    // reused connection that the peer had closed.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, total.count())));
    // A declared length over the cap fails before the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->max_reply_bytes));
    // Descriptors of the transfer are never inherited by a program the app starts.
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &on_socket);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    bool has_content_type = false;
    for (const auto& h : rq.headers) {
        if (iequals(h.name, "Content-Type")) has_content_type = true;
        t->header_list = curl_slist_append(t->header_list, (h.name + ": " + h.value).c_str());
    }
    // curl adds "Expect: 100-continue" for larger bodies; the peers here do not need it.
    t->header_list = curl_slist_append(t->header_list, "Expect:");
    if ((rq.body || rq.body_source) && !has_content_type)
        t->header_list = curl_slist_append(t->header_list, "Content-Type: application/octet-stream");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

    // A body would turn a plain GET into a POST: a GET with a body names its method.
    if (rq.method == "GET" && !rq.body && rq.form.empty() && !rq.body_source) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (rq.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
    }
    if (rq.body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, rq.body->data());
    } else if (!rq.form.empty()) {
        // curl copies each part's data and writes the boundary and the content type.
        t->mime = curl_mime_init(e);
        for (const auto& part : rq.form) {
            curl_mimepart* p = curl_mime_addpart(t->mime);
            if (!p || curl_mime_name(p, part.name.c_str()) != CURLE_OK ||
                curl_mime_data(p, part.data.data(), part.data.size()) != CURLE_OK ||
                (part.file_name && curl_mime_filename(p, part.file_name->c_str()) != CURLE_OK) ||
                (part.content_type && curl_mime_type(p, part.content_type->c_str()) != CURLE_OK))
                return HttpError{HttpErrorKind::Transfer, "formulário multipart recusado pelo cliente HTTP"};
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
    } else if (rq.body_source) {
        // The body as a post read through `on_read`, under the request's own method.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body_source->size));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_read);
        curl_easy_setopt(e, CURLOPT_READDATA, t);
    }
    return std::nullopt;
}

asio::awaitable<HttpResult> perform(std::unique_ptr<Transfer> t) {
    if (auto refused = prepare(t.get())) co_return std::move(*refused);
    auto ex = co_await asio::this_coro::executor;
    // The transfer counts as the application's work in flight until its answer is queued back.
    auto* runtime = lib::Runtime::current();
    auto hold = std::make_shared<lib::Runtime::Busy>(runtime ? runtime->busy() : lib::Runtime::Busy());
    // Named, not a temporary of the co_await expression (GCC 12 would destroy it twice).
    auto initiation = [&t, ex, hold](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        t->done = [shared, ex, hold](HttpResult r) {
            auto o = std::make_shared<Outcome>();
            o->result.emplace(std::move(r));
            asio::post(ex, [shared, o]() mutable { std::move(*shared)(o); });
            hold->release();
        };
        engine().add(t.release());
    };
    auto out = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::shared_ptr<Outcome>)>(
        std::move(initiation), asio::use_awaitable);
    co_return std::move(*out->result);
}

bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return h.value;
    return std::nullopt;
}

std::string HttpError::text() const {
    const char* what = "falha de transferência";
    switch (kind) {
    case HttpErrorKind::InvalidUrl: what = "endereço inválido"; break;
    case HttpErrorKind::Resolve: what = "falha ao resolver o nome"; break;
    case HttpErrorKind::Connect: what = "falha de conexão"; break;
    case HttpErrorKind::Tls: what = "falha de TLS"; break;
    case HttpErrorKind::Timeout: what = "tempo esgotado"; break;
    case HttpErrorKind::Transfer: what = "falha de transferência"; break;
    case HttpErrorKind::Aborted: what = "transferência interrompida"; break;
    case HttpErrorKind::TooLarge: what = "resposta grande demais"; break;
    }
    return detail.empty() ? std::string(what) : std::string(what) + ": " + detail;
}

void throw_exception_from_error(const HttpError& e, const boost::source_location&) {
    throw std::runtime_error(e.text());
}

Limits limits_of(RouteClass route_class) {
    std::lock_guard lock(limits_mutex);
    return class_limits[static_cast<int>(route_class)];
}

void set_limits_for_tests(RouteClass route_class, Limits limits) {
    std::lock_guard lock(limits_mutex);
    class_limits[static_cast<int>(route_class)] = limits;
}

bool loopback_http_allowed() {
    if (loopback_override.load()) return true;
    if (!config::development_build()) return false;
    const char* v = std::getenv("ZEL_BACKEND_URL");
    return v && *v;
}

void set_loopback_http_allowed(bool allowed) { loopback_override.store(allowed); }

bool url_allowed(std::string_view url) {
    CURLU* u = curl_url();
    if (!u) return false;
    std::string text(url);
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string_view s(scheme), h(host);
            if (s == "https") ok = !h.empty();
            else if (s == "http") ok = is_loopback_host(h) && loopback_http_allowed();
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

asio::awaitable<HttpResult> send(HttpRequest request) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    co_return co_await perform(std::move(t));
}

asio::awaitable<HttpResult> stream(HttpRequest request, StreamHandlers handlers) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->streaming = true;
    t->handlers = std::move(handlers);
    co_return co_await perform(std::move(t));
}


// ---- Streams read at the reader's pace ----

namespace detail {

// What the client's thread hands a stream's reader: the head, the bytes not read yet and how
// the transfer ended. The lock is held for one update; nobody waits under it.
struct Pipe {
    std::mutex mutex;
    std::optional<HttpResponse> head;
    std::string bytes;
    bool ended = false;
    std::optional<HttpError> failure;
    bool abandoned = false;           // the reader is gone: the transfer stops
    std::size_t pause_above = 0;      // the transfer is held while more bytes than this wait
    std::function<void()> waiting;    // resumes the reader's task, when it waits
    std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();

    // Under `mutex`: takes the waiting reader, to be resumed once the lock is released.
    std::function<void()> take_waiting() {
        std::function<void()> out;
        out.swap(waiting);
        return out;
    }
};

} // namespace detail

namespace {

using detail::Pipe;

// Waits until `ready` (called under the pipe's lock) holds.
template <class Ready>
asio::awaitable<void> wait_on(std::shared_ptr<Pipe> pipe, Ready ready) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [&pipe, &ready](auto handler) {
            auto ex = asio::get_associated_executor(handler);
            auto cell = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            std::function<void()> resume = [cell, ex] {
                if (!*cell) return;
                asio::post(ex, [cell] {
                    auto h = std::move(**cell);
                    cell->reset();
                    std::move(h)();
                });
            };
            {
                std::lock_guard lock(pipe->mutex);
                if (!ready()) {
                    pipe->waiting = std::move(resume);
                    return;
                }
            }
            resume();
        },
        asio::use_awaitable);
}

void wake_reader(const std::shared_ptr<Pipe>& pipe, std::unique_lock<std::mutex>& lock) {
    auto resume = pipe->take_waiting();
    lock.unlock();
    if (resume) resume();
}

} // namespace

BodyReader::BodyReader(std::shared_ptr<detail::Pipe> pipe) : pipe_(std::move(pipe)) {}

BodyReader& BodyReader::operator=(BodyReader&& other) noexcept {
    if (this != &other) {
        close();
        pipe_ = std::move(other.pipe_);
    }
    return *this;
}

BodyReader::~BodyReader() { close(); }

void BodyReader::close() {
    if (!pipe_) return;
    bool running = false;
    {
        std::lock_guard lock(pipe_->mutex);
        pipe_->abandoned = true;
        pipe_->bytes.clear();
        running = !pipe_->ended;
    }
    if (running) {
        pipe_->cancel->cancel();
        engine().wake();
    }
    pipe_.reset();
}

asio::awaitable<zel::Result<std::optional<std::string>, HttpError>> BodyReader::next() {
    using Piece = zel::Result<std::optional<std::string>, HttpError>;
    if (!pipe_) co_return Piece(std::optional<std::string>());
    auto pipe = pipe_;
    co_await wait_on(pipe, [&pipe] { return !pipe->bytes.empty() || pipe->ended; });
    std::lock_guard lock(pipe->mutex);
    if (!pipe->bytes.empty()) {
        std::string out;
        out.swap(pipe->bytes);
        // A held transfer goes on now that its bytes are taken.
        if (pipe->pause_above > 0 && out.size() > pipe->pause_above && !pipe->ended) engine().wake();
        co_return Piece(std::optional<std::string>(std::move(out)));
    }
    if (pipe->failure) co_return *pipe->failure;
    co_return Piece(std::optional<std::string>());
}

asio::awaitable<zel::Result<StreamedResponse, HttpError>> open_stream(HttpRequest request) {
    auto pipe = std::make_shared<Pipe>();
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    // One cancellation for the caller (when it gave one) and the reader.
    if (t->request.cancel) pipe->cancel = t->request.cancel;
    else t->request.cancel = pipe->cancel;
    t->streaming = true;
    t->handlers.on_head = [pipe](const HttpResponse& head) {
        std::unique_lock lock(pipe->mutex);
        if (pipe->abandoned) return false;
        pipe->head = head;
        wake_reader(pipe, lock);
        return true;
    };
    t->handlers.on_chunk = [pipe](std::string_view chunk) {
        std::unique_lock lock(pipe->mutex);
        if (pipe->abandoned) return false;
        pipe->bytes.append(chunk);
        wake_reader(pipe, lock);
        return true;
    };
    if (const auto above = t->request.pause_above; above > 0) {
        pipe->pause_above = above;
        t->handlers.full = [pipe, above] {
            std::lock_guard lock(pipe->mutex);
            return !pipe->abandoned && pipe->bytes.size() > above;
        };
    }
    t->done = [pipe](HttpResult result) {
        std::unique_lock lock(pipe->mutex);
        pipe->ended = true;
        if (!result) {
            pipe->failure = std::move(result).error();
        } else if (!pipe->head) {
            pipe->head = std::move(*result);
            pipe->head->body.clear();
        }
        wake_reader(pipe, lock);
    };
    if (auto refused = prepare(t.get())) co_return std::move(*refused);
    engine().add(t.release());

    BodyReader body(pipe);
    co_await wait_on(pipe, [&pipe] { return pipe->head.has_value() || pipe->ended; });
    std::unique_lock lock(pipe->mutex);
    if (!pipe->head) {
        auto failure = pipe->failure.value_or(HttpError{HttpErrorKind::Transfer, "resposta sem cabeçalho"});
        lock.unlock();
        co_return failure;
    }
    StreamedResponse out{*pipe->head, {}};
    lock.unlock();
    out.body = std::move(body);
    co_return out;
}

} // namespace zel::backend
