#include "updater/updater.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/web_url.hpp"
#include "signature/signature.hpp"
#include "updater/installed_files.hpp"
#include "updater/package_file.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace zel::updater {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using Kind = UpdaterError::Kind;

namespace {

constexpr std::string_view target = "zel::updater";

// A progress event as the dialog reads it.
void emit_progress(const lib::AppHandle& app, std::string_view event, std::optional<Json> data) {
    Json payload{{"event", event}};
    if (data) payload["data"] = std::move(*data);
    lib::emit(app, progress_event, payload);
}

std::uint64_t content_length(const backend::HttpResponse& head) {
    auto value = head.header("Content-Length");
    if (!value) return 0;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    return ec == std::errc() && end == value->data() + value->size() ? n : 0;
}

UpdaterError from_http(const backend::HttpError& e) {
    if (e.kind == backend::HttpErrorKind::TooLarge) return UpdaterError(Kind::TooLarge, e.text());
    return UpdaterError(Kind::Unreachable, e.text());
}

// What a download learnt on the HTTP client's thread, read after it ends.
struct Transfer {
    std::optional<PackageFile> file;
    std::optional<ProgressSteps> progress;
    std::optional<UpdaterError> failure;
    std::optional<std::string> redirect; // a redirect's Location ("" when it gave none)
};

// Redirects a package download follows: release hosts hand packages out through object storage.
constexpr int max_redirects = 5;

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A Location longer than this is refused before it is read as an address.
constexpr std::size_t max_location_bytes = 8192;

UpdaterError location_too_long() {
    return UpdaterError(Kind::Unreachable, "redirecionamento recusado (endereço longo demais)");
}

// Where a redirect from `from` leads, when this build may go there: https only (and the
// development loopback the release endpoint may use), never another scheme, and never with a
// user name or password (the client would send them as credentials to whatever host follows).
UpdaterResult<std::string> redirect_target(const std::string& from, const std::string& location) {
    if (location.empty()) return UpdaterError(Kind::Unreachable, "redirecionamento sem endereço");
    if (location.size() > max_location_bytes) return location_too_long();
    auto base = lib::parse_web_url(from);
    auto next = base ? lib::resolve_web_url(*base, location) : std::nullopt;
    if (!next || next->has_credentials() || !backend::url_allowed(next->href))
        return UpdaterError(Kind::Unreachable, "redirecionamento recusado (só https, sem usuário nem senha)");
    return next->href;
}

// One GET of the package (true: it answered with a redirect, whose Location `transfer` holds).
asio::awaitable<UpdaterResult<bool>> download(const lib::AppHandle& app, const Limits& limits, const std::string& url,
                                              std::shared_ptr<Transfer> transfer) {
    backend::HttpRequest request;
    request.url = url;
    request.route_class = backend::RouteClass::Transfer;
    request.max_reply_bytes = limits.package_bytes;
    request.connect_timeout = limits.connect;
    request.idle_timeout = limits.idle;
    request.total_timeout = limits.total;
    backend::StreamHandlers handlers;
    handlers.on_head = [transfer, app, cap = limits.package_bytes](const backend::HttpResponse& head) {
        if (is_redirect(head.status)) {
            // Nothing of this answer is the package: its Location is the next address.
            transfer->redirect = head.header("Location").value_or("");
            return false;
        }
        if (!head.ok()) {
            transfer->failure = UpdaterError(Kind::Unreachable, "o servidor respondeu " + std::to_string(head.status));
            return false;
        }
        auto total = content_length(head);
        if (total > cap) {
            transfer->failure = UpdaterError(Kind::TooLarge, std::to_string(total) + " bytes");
            return false;
        }
        emit_progress(app, "Started", Json{{"contentLength", total}});
        transfer->progress.emplace(total, [app](std::uint64_t length) {
            emit_progress(app, "Progress", Json{{"chunkLength", length}});
        });
        return true;
    };
    handlers.on_chunk = [transfer](std::string_view chunk) {
        if (auto written = transfer->file->write(chunk); !written) {
            transfer->failure = written.error();
            return false;
        }
        transfer->progress->add(chunk.size());
        return true;
    };
    auto reply = co_await backend::stream(std::move(request), std::move(handlers));
    if (transfer->redirect) co_return true;
    if (transfer->failure) co_return *transfer->failure;
    // By hand: a download failure is judged by its kind (too large, unreachable) here only.
    if (!reply) {
        // A redirect whose Location the HTTP client would not even read.
        if (reply.error().kind == backend::HttpErrorKind::TooLarge && is_redirect(reply.error().head_status))
            co_return location_too_long();
        co_return from_http(reply.error());
    }
    if (!reply->ok()) co_return UpdaterError(Kind::Unreachable, "o servidor respondeu " + std::to_string(reply->status));
    co_return false;
}

} // namespace

Settings Settings::from_config() {
    const auto& ctx = config::context();
    Settings s;
    s.endpoint = ctx.updater.endpoints.empty() ? std::string() : ctx.updater.endpoints.front();
    s.public_key = ctx.updater.pubkey;
    s.platform = ctx.updater.platform;
    s.running_version = std::string(config::version());
    for (const auto& file : installed_beside) s.package_files.emplace_back(file.name);
    return s;
}

Updater::Updater(Installation installation, Settings settings)
    : installation_(std::move(installation)), settings_(std::move(settings)) {}

std::optional<std::string> Updater::installed_version() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

asio::awaitable<std::optional<Release>> Updater::check() {
    if (settings_.public_key.empty()) {
        // Nothing could be installed: nothing is offered, and the release host is not asked.
        log::warn(target, "atualização desligada: nenhuma chave pública configurada", {});
        co_return std::nullopt;
    }
    auto running = config::parse_semver(settings_.running_version);
    if (!running) {
        log::warn(target, "versão em execução ilegível; sem atualização", {{"versao", settings_.running_version}});
        co_return std::nullopt;
    }
    backend::HttpRequest request;
    request.url = settings_.endpoint;
    request.headers.push_back({"Accept", "application/json"});
    request.connect_timeout = settings_.limits.connect;
    request.idle_timeout = settings_.limits.idle;
    request.max_reply_bytes = settings_.limits.manifest_bytes;
    auto reply = co_await backend::send(std::move(request));
    if (!reply) {
        log::warn(target, "não deu para buscar o manifesto de versão", {{"error", reply.error().text()}});
        co_return std::nullopt;
    }
    if (!reply->ok()) {
        log::warn(target, "o servidor de versões recusou o manifesto", {{"status", reply->status}});
        co_return std::nullopt;
    }
    auto release = read_manifest(reply->body, settings_.platform, *running);
    if (!release) {
        log::warn(target, "sem atualização", {{"motivo", release.error().message()}, {"versao", settings_.running_version}});
        co_return std::nullopt;
    }
    if (failed_version(installation_) == release->version) {
        log::warn(target, "sem atualização: esta versão já falhou ao começar aqui", {{"versao", release->version}});
        co_return std::nullopt;
    }
    log::info(target, "nova versão disponível", {{"versao", release->version}});
    std::lock_guard lock(mutex_);
    found_ = *release;
    co_return std::move(*release);
}

asio::awaitable<UpdaterResult<void>> Updater::download_and_install(lib::AppHandle app,
                                                                    std::optional<std::string> version) {
    if (busy_.exchange(true)) co_return UpdaterError(Kind::Busy);
    struct Idle {
        std::atomic<bool>& busy;
        ~Idle() { busy = false; }
    } idle{busy_};

    if (!installation_.installed) co_return UpdaterError(Kind::NotInstalled, installation_.folder.string());
    std::optional<Release> release;
    {
        std::lock_guard lock(mutex_);
        if (found_ && (!version || *version == found_->version)) release = found_;
    }
    if (!release) release = co_await check();
    if (!release || (version && *version != release->version)) co_return UpdaterError(Kind::NothingChecked);
    auto done = co_await install(std::move(app), std::move(*release));
    if (!done) {
        log::warn(target, "a atualização falhou", {{"error", done.error().message()}});
        // A retry asks the release host again: it may have mended the release meanwhile.
        std::lock_guard lock(mutex_);
        found_.reset();
    }
    co_return done;
}

asio::awaitable<UpdaterResult<void>> Updater::install(lib::AppHandle app, Release release) {
    // 1. The signature's key and form, before a byte is downloaded.
    auto key = signature::read_public_key(settings_.public_key);
    // By hand: every signature step's failure is the same `Signature` error with its own text.
    if (!key) co_return UpdaterError(Kind::Signature, key.error().message());
    auto sig = signature::read_signature(release.signature);
    // By hand: every signature step's failure is the same `Signature` error with its own text.
    if (!sig) co_return UpdaterError(Kind::Signature, sig.error().message());
    auto verifier = signature::Verifier::start(*key, *sig);
    // By hand: every signature step's failure is the same `Signature` error with its own text.
    if (!verifier) co_return UpdaterError(Kind::Signature, verifier.error().message());

    // 2. The package, streamed to a private file beside the installation.
    int fd = -1;
    ZEL_CO_TRY(auto path, make_sibling_file(installation_, "download", fd));
    auto transfer = std::make_shared<Transfer>();
    transfer->file.emplace(path, fd, std::move(*verifier));
    // The downloaded file goes when this ends, whichever way: the HTTP client may hold its
    // handlers (and so `transfer`) a moment longer.
    struct Discard {
        std::shared_ptr<Transfer> transfer;
        ~Discard() { transfer->file.reset(); }
    } discard{transfer};

    // Redirects are followed here, each target checked as the release's own address is.
    std::string url = release.url;
    for (int redirects = 0;; ++redirects) {
        ZEL_CO_TRY(bool redirected, co_await download(app, settings_.limits, url, transfer));
        if (!redirected) break;
        if (redirects == max_redirects) co_return UpdaterError(Kind::Unreachable, "redirecionamentos demais");
        ZEL_CO_TRY(url, redirect_target(url, *transfer->redirect));
        transfer->redirect.reset();
    }
    if (transfer->progress) transfer->progress->flush();
    emit_progress(app, "Finished", std::nullopt);

    // 3. Nothing is unpacked unless the key signed these bytes as this very version.
    ZEL_CO_TRY(auto trusted, transfer->file->finish());
    auto signed_version = signature::trusted_field(trusted, "version");
    if (signed_version != release.version)
        co_return UpdaterError(Kind::VersionMismatch, "assinado como \"" + signed_version.value_or("") +
                                                          "\", oferecido \"" + release.version + "\"");

    // 4. Unpacked beside the installation, checked, and swapped in.
    ZEL_CO_CHECK(co_await lib::run_blocking([&]() -> UpdaterResult<void> {
        ZEL_TRY(auto staged, make_sibling_folder(installation_, "new"));
        auto unpacked = unpack::extract_tar(transfer->file->path(), staged, settings_.limits.unpack);
        std::vector<std::string_view> also(settings_.package_files.begin(), settings_.package_files.end());
        UpdaterResult<void> result = unpacked ? prepare(staged, installation_, also)
                                              : UpdaterResult<void>(UpdaterError(Kind::Package, unpacked.error().message()));
        if (result) result = swap_in(installation_, staged);
        if (!result) remove_tree(staged);
        return result;
    }));
    {
        std::lock_guard lock(mutex_);
        installed_ = release.version;
    }
    log::info(target, "nova versão instalada; começa no próximo início", {{"versao", release.version}});
    co_return UpdaterResult<void>();
}

Json release_json(const Release& release, std::string_view running_version) {
    return Json{{"version", release.version},
                {"currentVersion", running_version},
                {"notes", release.notes},
                {"pubDate", release.pub_date ? Json(*release.pub_date) : Json(nullptr)}};
}

} // namespace zel::updater
