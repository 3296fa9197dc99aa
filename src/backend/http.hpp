#pragma once
// The plain HTTP client of the core (libcurl behind an asynchronous interface).
//
// Every transfer runs on one background thread that drives a curl multi handle; the
// awaiting coroutine resumes on its own executor when the transfer ends. Nothing blocks
// an asynchronous worker.
//
//   HttpRequest req{.method = "POST", .url = url};
//   req.headers.push_back({"Content-Type", "application/json"});
//   req.body = text;
//   auto r = co_await zel::backend::send(std::move(req));
//   if (!r) log(r.error().text());          // no reply at all: resolve, connect, TLS, time-out, …
//   else if (r->ok()) use(r->body);         // any status is a reply; judging it is the caller's
//
// Multipart forms: parts in `form` are sent in order as "multipart/form-data" (curl writes
// the boundary and the content type); a part with a file name is a file part:
//
//   req.form = {{.name = "name", .data = "Ata padrão"},
//               {.name = "file", .data = bytes, .file_name = "modelo.docx", .content_type = docx}};
//
// Streams: `stream(req, handlers)` calls `on_head` once with the status and headers (as soon
// as the header block has arrived), then `on_chunk` for each piece of the body as it arrives
// (return false to stop the transfer); `LineSplitter` turns chunks into lines for event
// streams. The handlers run on the client's thread: keep them short and hand work elsewhere.
// A body too large to hold goes the other way as a `BodySource`, read a piece at a time while
// it is sent.
//
// Streams read at the reader's pace: `open_stream(req)` answers once the head has arrived;
// the body is then read with `BodyReader::next` by one task. The client's thread never waits
// for the reader: what arrives meanwhile is kept (up to the route class's reply cap).
// Dropping the reader stops the transfer at once.
//
//   auto opened = co_await zel::backend::open_stream(std::move(req));
//   if (!opened) …                                   // no head: resolve, connect, time-out, …
//   opened->head.status;                             // any status; judging it is the caller's
//   while (auto piece = co_await opened->body.next()) {
//       if (!*piece) break;                          // the end of the body
//       use(**piece);                                // the bytes that arrived since the last call
//   }                                                // a failed result: the transfer broke
//
// Limits: every request has a connect time-out and an idle time-out (no byte received for
// that long, streams included), and the limits of its route class: a total time for the
// whole transfer, so a peer that drips a byte now and then still ends in
// `HttpErrorKind::Timeout`, and a cap on the reply's size, counted after decompression,
// over which the transfer stops with `HttpErrorKind::TooLarge` (a gzip bomb included).
//
//   class      total     reply cap   for
//   Api        60 s      32 MiB      JSON routes of the backend, the sign-in provider, the calendar
//   Stream     30 min    64 MiB      event streams (AI answers, progress), counted as delivered
//   Transfer   30 min    2 GiB       files (backups, images, documents, packages)
//   Package    2 h       1 GiB       large downloads read at the reader's pace (plug-in engines)
//
// `total_timeout` and `max_reply_bytes` may only tighten the class's limits.
//
// Addresses: only https, except http to the loopback host (127.0.0.1, localhost, [::1])
// when `loopback_http_allowed()`: a development build run with ZEL_BACKEND_URL set, or
// a test that called `set_loopback_http_allowed(true)`. Redirects are not followed unless a
// request sets `max_redirects`: then at most that many, to https addresses only.
//
// A stream read by `open_stream` whose request sets `pause_above` holds the transfer (curl's
// pause) while more than that many bytes wait unread, so a slow reader never makes the client
// keep a large body in memory and never stalls the other transfers; time paused is not idle.
// Header values are never logged.
#include <boost/asio/awaitable.hpp>
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::backend {

struct Header {
    std::string name;
    std::string value;
};

// Lets another task stop a transfer; the transfer then ends with `HttpErrorKind::Aborted`.
class CancelToken {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

enum class RouteClass { Api, Stream, Transfer, Package };

// What one request of a class may take.
struct Limits {
    std::chrono::milliseconds total; // the whole transfer, from the first connect attempt
    std::size_t reply_bytes;         // the reply's body after decompression
};

Limits limits_of(RouteClass route_class);
// Tests: replaces the limits of a class for the rest of the process.
void set_limits_for_tests(RouteClass route_class, Limits limits);

// One part of a multipart form: a text field, or a file part when it has a file name.
struct FormPart {
    std::string name;
    std::string data; // sent as is (any bytes)
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

// A body read a piece at a time while it is sent, in place of `body` (a file too large to
// hold): `size` bytes, announced as the body's length. `read` fills the buffer it is given and
// answers how many bytes it put there, or none when it cannot (the transfer then fails); it
// runs on the client's thread.
struct BodySource {
    std::uint64_t size = 0;
    std::function<std::optional<std::size_t>(std::span<char> buffer)> read;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::optional<std::string> body;
    std::vector<FormPart> form; // a multipart body; `body` must then be empty
    std::optional<BodySource> body_source;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds idle_timeout{30'000};
    RouteClass route_class = RouteClass::Api;
    std::chrono::milliseconds total_timeout{0}; // 0: the class's; otherwise the shorter of the two
    std::size_t max_reply_bytes = 0;            // 0: the class's; otherwise the smaller of the two
    std::shared_ptr<CancelToken> cancel;
    // PEM certificates trusted besides the system's: only development builds' plug-in sites
    // (a test's own authority) set it.
    std::string extra_ca_pem;
    int max_redirects = 0;       // redirects followed (https targets only); a further one fails
    std::size_t pause_above = 0; // `open_stream`: bytes unread over which the transfer pauses; 0: never
};

struct HttpResponse {
    int status = 0;
    std::vector<Header> headers;
    std::string body; // empty for streams (the chunks went to the handler)

    bool ok() const { return status >= 200 && status <= 299; }
    // First header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

enum class HttpErrorKind {
    InvalidUrl, // malformed, or a scheme/host this build refuses
    Resolve,
    Connect,
    Tls,
    Timeout,  // connect, idle or total time-out
    Transfer, // the connection broke or the reply was malformed
    Aborted,  // cancelled, or a stream handler asked to stop
    TooLarge, // the reply (after decompression) or its headers passed the cap
};

struct HttpError {
    HttpError() = default;
    HttpError(HttpErrorKind k, std::string d) : kind(k), detail(std::move(d)) {}
    HttpErrorKind kind = HttpErrorKind::Transfer;
    std::string detail; // the client's own description, without headers or bodies
    int head_status = 0; // a reply's status when its head was cut short (a header too large); else 0

    // "falha de conexão: …" style text for log lines.
    std::string text() const;
};

[[noreturn]] void throw_exception_from_error(const HttpError& e, const boost::source_location& loc);

using HttpResult = zel::Result<HttpResponse, HttpError>;

struct StreamHandlers {
    std::function<bool(const HttpResponse& head)> on_head;   // false: stop
    std::function<bool(std::string_view chunk)> on_chunk;    // false: stop
    std::function<bool()> full;                              // true: hold the transfer until it is false
};

boost::asio::awaitable<HttpResult> send(HttpRequest request);
boost::asio::awaitable<HttpResult> stream(HttpRequest request, StreamHandlers handlers);

namespace detail {
struct Pipe;
}

// The body of a streamed reply, read by one task at a time. Moving it keeps the transfer;
// destroying it stops the transfer and drops what was not read.
class BodyReader {
public:
    BodyReader() = default;
    explicit BodyReader(std::shared_ptr<detail::Pipe> pipe);
    BodyReader(BodyReader&&) noexcept = default;
    BodyReader& operator=(BodyReader&& other) noexcept;
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;
    ~BodyReader();

    // Every byte that arrived since the previous call (waiting for one when none has), none
    // once the body has ended, or the failure that broke the transfer (after the bytes that
    // came before it).
    boost::asio::awaitable<zel::Result<std::optional<std::string>, HttpError>> next();

    // Stops the transfer now; later calls of `next` answer the end.
    void close();

private:
    std::shared_ptr<detail::Pipe> pipe_;
};

struct StreamedResponse {
    HttpResponse head; // status and headers; `body` stays empty
    BodyReader body;
};

// Sends the request and answers once the reply's head has arrived (see the top of this file).
boost::asio::awaitable<zel::Result<StreamedResponse, HttpError>> open_stream(HttpRequest request);

// Ends the HTTP client before the program returns: transfers still running end as aborted and
// the client's thread is joined; later requests fail at once.
void shutdown();

// Whether an address may be requested by this build (see the top of this file).
bool url_allowed(std::string_view url);
bool loopback_http_allowed();
void set_loopback_http_allowed(bool allowed); // tests

// Splits a byte stream into lines ("\n" or "\r\n"); keeps a partial last line until more
// arrives or `finish` is called.
class LineSplitter {
public:
    template <class F>
    void feed(std::string_view chunk, F&& on_line) {
        buffer_.append(chunk);
        std::size_t start = 0;
        for (;;) {
            auto nl = buffer_.find('\n', start);
            if (nl == std::string::npos) break;
            auto end = nl;
            if (end > start && buffer_[end - 1] == '\r') --end;
            on_line(std::string_view(buffer_).substr(start, end - start));
            start = nl + 1;
        }
        buffer_.erase(0, start);
    }
    template <class F>
    void finish(F&& on_line) {
        if (!buffer_.empty()) {
            std::string rest;
            rest.swap(buffer_);
            if (!rest.empty() && rest.back() == '\r') rest.pop_back();
            on_line(std::string_view(rest));
        }
    }

private:
    std::string buffer_;
};

} // namespace zel::backend
