#include "backup/backup.hpp"

#include "notebook/events.hpp"
#include "backend/api.hpp"
#include "backup/stream.hpp"
#include "chat/chat.hpp"
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "local_boards/folders.hpp"
#include "storage/store.hpp"
#include "sync/requests.hpp"

#include <openssl/crypto.h>

#include <filesystem>
#include <span>


namespace zel::backup {

namespace api = zel::backend::api;
using boost::asio::awaitable;

Key::~Key() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

namespace {

// ---- The backend's replies ----

struct OnServer {
    std::string id;
    std::string created_at;
    std::uint64_t size = 0;
};
constexpr auto describe(json::Tag<OnServer>) {
    return json::record<OnServer>("BackupInfo", json::required("id", &OnServer::id),
                                    json::required("createdAt", &OnServer::created_at),
                                    json::required("size", &OnServer::size));
}

struct List {
    std::vector<OnServer> backups;
};
constexpr auto describe(json::Tag<List>) {
    return json::record<List>("Lista", json::required("backups", &List::backups));
}

struct Sending {
    std::string id;
    std::string upload_url;
};
constexpr auto describe(json::Tag<Sending>) {
    return json::record<Sending>("Envio", json::required("id", &Sending::id),
                               json::required("uploadUrl", &Sending::upload_url));
}

struct Link {
    std::string url;
};
constexpr auto describe(json::Tag<Link>) { return json::record<Link>("Link", json::required("url", &Link::url)); }

struct ServerKey {
    std::string key;
    std::uint8_t version = 0;
};
constexpr auto describe(json::Tag<ServerKey>) {
    return json::record<ServerKey>("Chave", json::required("key", &ServerKey::key),
                                         json::required("version", &ServerKey::version));
}

std::vector<BackupInfo> for_screen(std::vector<OnServer> list) {
    std::vector<BackupInfo> out;
    out.reserve(list.size());
    for (auto& b : list) out.push_back(BackupInfo{std::move(b.id), std::move(b.created_at), b.size});
    return out;
}

// ---- Requests ----

// A refusal answers the server's code, else the status.
constexpr api::ProblemCodes problem_codes{
    .area = "backup",
    .no_token = {"unauthorized"},
    .unauthorized = {"unauthorized"},
    .unreachable = {"network"},
    .outdated = {"backup_outdated"},
    .unreadable = {"network"},
    .refused = {"", "o servidor recusou o backup"},
};

} // namespace

BackupError::BackupError(const api::ApiError& error)
    : BackupError(from_code(api::answer(api::classify(error), problem_codes))) {}

namespace {

// A backup route: its 2xx reply, or the error its status means.
awaitable<BackupResult<backend::HttpResponse>> raw_request(lib::AppHandle app, std::string method, std::string path,
                                                         backend::FormPairs query = {}) {
    api::Route route;
    route.method = std::move(method);
    route.path = path;
    route.query = std::move(query);
    const auto p = sync::timeouts(app);
    route.connect_timeout = p.connection;
    route.idle_timeout = p.silence;
    // 5. The bare routes missing: a server from before backups; a backup that is not there.
    route.kind = path.starts_with("/backups/") ? api::RouteKind::Item : api::RouteKind::Collection;
    const auto kind = route.kind;
    // 1-2.
    ZEL_CO_TRY(auto reply, co_await api::exchange(std::move(app), std::move(route)));
    // 3.
    if (reply.ok()) co_return std::move(reply);
    // 4-6.
    co_return BackupError::from_code(api::answer(api::classify(reply, kind), problem_codes, {{"caminho", path}}));
}

// A backup route whose 2xx reply reads as T (else "network").
template <class T>
awaitable<BackupResult<T>> request(lib::AppHandle app, std::string method, std::string path,
                                 backend::FormPairs query = {}) {
    ZEL_CO_TRY(auto reply, co_await raw_request(std::move(app), std::move(method), std::move(path), std::move(query)));
    auto read = json::from_text<T>(reply.body);
    if (!read) co_return BackupError::Kind::Network;
    co_return std::move(*read);
}

BackupResult<std::string> backup_path(std::string_view id) {
    auto path = api::join_path({"backups", id});
    if (!path) return BackupError::server("invalid");
    return std::move(*path);
}

} // namespace

awaitable<BackupResult<std::vector<BackupInfo>>> list_backups(lib::AppHandle app) {
    ZEL_CO_TRY(auto list, co_await request<List>(app, "GET", "/backups"));
    co_return for_screen(std::move(list.backups));
}

awaitable<BackupResult<Key>> fetch_key(lib::AppHandle app, std::optional<std::uint8_t> version) {
    backend::FormPairs query;
    if (version) query.emplace_back("version", std::to_string(*version));
    // 1.
    ZEL_CO_TRY(auto reply, co_await raw_request(app, "GET", "/backups/key", std::move(query)));
    auto read = json::from_text<ServerKey>(reply.body);
    OPENSSL_cleanse(reply.body.data(), reply.body.size());
    if (!read) co_return BackupError::Kind::Network;
    // 2-3. Strict base64 of exactly 32 bytes.
    auto bytes = lib::base64_decode(read->key);
    OPENSSL_cleanse(read->key.data(), read->key.size());
    if (!bytes) co_return BackupError::Kind::BackupUnreadable;
    Key out(std::move(*bytes), read->version);
    if (out.bytes.size() != KEY_SIZE) co_return BackupError::Kind::BackupUnreadable;
    // 4.
    co_return out;
}

namespace {

// Whether the program is ending: a backup's long work gives up then.
auto stop(const lib::AppHandle& app) {
    return [app] { return app.stopping(); };
}

// Spools go beside the store (an in-memory store has none: the system's temporary directory).
std::filesystem::path draft_folder(const storage::Store& store) { return store.file().parent_path(); }

} // namespace

awaitable<BackupResult<std::vector<BackupInfo>>> create_backup(lib::AppHandle app) {
    auto& store = app.state<storage::Store>();
    // 4. The key first: the dump is sealed while it is read.
    ZEL_CO_TRY(auto key, co_await fetch_key(app, std::nullopt));
    // 1-3 and 5. The dump, its compact text, its gzip stream and the container, a piece at a
    // time into a spool file: never whole in memory.
    ZEL_CO_TRY(auto spool, Spool::create(draft_folder(store)));
    ZEL_CO_CHECK(co_await lib::run_blocking(
        [&] { return seal_dump(store, key.bytes, key.version, *spool, stop(app)); }));
    // 6.
    ZEL_CO_TRY(auto sending, co_await request<Sending>(app, "POST", "/backups"));
    // 7. Straight to object storage, without the identity token, read from the spool as it
    // is sent.
    const auto container_size = spool->size();
    backend::HttpRequest put;
    put.method = "PUT";
    put.url = sending.upload_url;
    put.headers.push_back({"Content-Type", "application/octet-stream"});
    put.body_source = backend::BodySource{
        container_size, [from = spool, offset = std::uint64_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
            auto got = from->read_at(offset, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
            if (!got) return std::nullopt;
            offset += *got;
            return *got;
        }};
    put.route_class = backend::RouteClass::Transfer;
    put.connect_timeout = sync::timeouts(app).connection;
    put.idle_timeout = sync::timeouts(app).silence;
    auto stored = co_await backend::send(std::move(put));
    if (!stored) {
        log::warn("backup", "o envio do backup não chegou ao armazenamento",
                  {{"error", backend::scrub_address(stored.error().text(), sending.upload_url)},
                   {"destino", backend::address_for_log(sending.upload_url)}});
        co_return BackupError::Kind::Network;
    }
    if (!stored->ok()) {
        log::warn("backup", "o MinIO recusou o envio do backup", {{"status", stored->status}});
        co_return BackupError::server("backup_upload");
    }
    // 8. The confirmation; an empty 2xx reply confirms too, and the list is read afresh.
    ZEL_CO_TRY(auto path, backup_path(sending.id));
    ZEL_CO_TRY(auto confirmed, co_await raw_request(app, "POST", path));
    std::vector<BackupInfo> list;
    if (lib::blank(confirmed.body)) {
        auto fresh = co_await list_backups(app);
        if (fresh) {
            list = std::move(*fresh);
        } else {
            list.push_back(BackupInfo{sending.id, lib::iso_utc(app.clock().now_ms()), container_size});
        }
    } else {
        auto read = json::from_text<List>(confirmed.body);
        if (!read) co_return BackupError::Kind::Network;
        list = for_screen(std::move(read->backups));
    }
    // 9.
    log::info("backup", "backup das anotações e do chat enviado");
    co_return list;
}

awaitable<BackupResult<void>> restore_backup(lib::AppHandle app, std::string id) {
    // 1.
    ZEL_CO_TRY(auto path, backup_path(id));
    ZEL_CO_TRY(auto link, co_await request<Link>(app, "GET", path));
    // 2. Straight from object storage into a spool file, a piece at a time.
    auto& store = app.state<storage::Store>();
    auto spool = Spool::create(draft_folder(store));
    if (!spool) co_return BackupError::Kind::Network;
    struct Download {
        std::shared_ptr<Spool> spool;
        bool refused = false;
        int status = 0;
    };
    auto download = std::make_shared<Download>(Download{*spool});
    backend::HttpRequest get;
    get.method = "GET";
    get.url = link.url;
    get.route_class = backend::RouteClass::Transfer;
    get.connect_timeout = sync::timeouts(app).connection;
    get.idle_timeout = sync::timeouts(app).silence;
    backend::StreamHandlers to_spool;
    to_spool.on_head = [download](const backend::HttpResponse& head) {
        // Only a success carries the container: a redirect's body (object storage does not send
        // one to a presigned address; something in between might) is not a backup.
        download->status = head.status;
        download->refused = head.status < 200 || head.status > 299;
        return !download->refused;
    };
    to_spool.on_chunk = [download](std::string_view chunk) { return bool(download->spool->append(bytes_of(chunk))); };
    auto fetched = co_await backend::stream(std::move(get), std::move(to_spool));
    if (!fetched) {
        if (download->refused) {
            log::warn("backup", "o armazenamento não entregou o backup",
                      {{"status", download->status}, {"origem", backend::address_for_log(link.url)}});
        } else {
            log::warn("backup", "o backup não veio do armazenamento",
                      {{"error", backend::scrub_address(fetched.error().text(), link.url)},
                       {"origem", backend::address_for_log(link.url)}});
        }
        co_return BackupError::Kind::Network;
    }
    // 3. The key of the version that sealed the container, so a backup made before the
    // server's key changed still opens.
    ZEL_CO_TRY(auto key, co_await fetch_key(app, key_version(**spool)));
    // 4-7. The container opened end to end first (tag, gzip stream, inflated size), then
    // opened again while its dump is written into the store in one transaction.
    ZEL_CO_CHECK(co_await lib::run_blocking([&]() -> BackupResult<void> {
        ZEL_CHECK(check_container(**spool, key.bytes, stop(app)));
        return restore_container(store, **spool, key.bytes, stop(app));
    }));
    // 8-9.
    log::info("backup", "backup das anotações e do chat recuperado");
    lib::emit(app, notebook::notebook_changed, nullptr);
    chat::notify(app);
    local_boards::notify_folders(app);
    co_return BackupResult<void>();
}

std::string failed(const BackupError& error) {
    log::warn("backup", "backup falhou", {{"error", error.message()}});
    return error.code();
}

} // namespace zel::backup
