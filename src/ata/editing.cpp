/*
 * Keeps one current edit of a minutes document or a template: it downloads the document, writes a
 * private copy, watches the folder, records the edit in AtaAoVivo and starts the desktop's opener.
 * The watcher thread only marks a change and spawns a coroutine, which waits for quiet, hashes the
 * copy and uploads it when the hash differs from base_hash; an accepted upload then moves
 * base_hash forward. Templates also hold a backend lock, renewed by a separate coroutine. One
 * mutex guards the current edit with its base hash, another the edit's upload flags, and neither
 * is held across a co_await.
 */
#include "ata/editing.hpp"

#include "ata/ata.hpp"
#include "ata/catalogue.hpp"
#include "ata/request.hpp"
#include "auth/browser.hpp"
#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace zel::ata {

namespace fs = std::filesystem;
using boost::asio::awaitable;

// ---- names and folders ----

AtaResult<std::string> rota(Alvo alvo, std::string_view id) {
    return caminho({alvo == Alvo::Modelo ? "ata-templates" : "atas", id});
}

namespace {

// The length of a Unicode White_Space character at the start (or, with `at_end`, the end) of
// `text`, 0 when there is none. UTF-8 is assumed; other bytes are never white space.
std::size_t white_space_at(std::string_view text, bool at_end) {
    // Each entry is one whole UTF-8 character starting with its lead byte, so a match at either
    // end never cuts into a neighbouring character. A trailing "\xC2\xA0" answers 2, and both
    // bytes go together.
    static constexpr std::string_view spaces[] = {
        "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
        "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto s : spaces)
        if (at_end ? text.ends_with(s) : text.starts_with(s)) return s.size();
    // Zero is also what ends the trimming loops in nome_de_arquivo.
    return 0;
}

// Keeps an id from changing which folder pasta names: ".." would climb to the parent, a leading
// "/" would replace the whole path, and a NUL would cut it short once it is passed as a C string.
bool one_component(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// Unset and empty variables both come back as "", so callers need a single test.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool private_dir(const fs::path& dir) {
    if (!config::ensure_private_dir(dir)) return false;
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The order matters: replacing comes first, then white space, then dots. "Ata 3/4. " becomes "Ata
// 3-4. ", then "Ata 3-4.", then "Ata 3-4", and is answered as "Ata 3-4.docx". With "/" replaced
// and the suffix added, the result is a single path component and never "." or "..".
std::string nome_de_arquivo(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 5);
    for (char c : name) out += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : '-';
    // A view into out: trimming only moves its ends, so out must stay unchanged until the return
    // copies the text.
    std::string_view text = out;
    while (auto n = white_space_at(text, false)) text.remove_prefix(n);
    while (auto n = white_space_at(text, true)) text.remove_suffix(n);
    while (text.ends_with('.')) text.remove_suffix(1);
    if (text.empty()) return "modelo.docx";
    return std::string(text) + ".docx";
}

std::optional<fs::path> raiz_do_cache() {
    const auto id = std::string(config::app_identifier);
    // A relative XDG_CACHE_HOME is ignored as if unset: with the value "cache", the folder comes
    // from HOME instead.
    if (auto v = env("XDG_CACHE_HOME"); !v.empty() && fs::path(v).is_absolute()) return fs::path(v) / id;
    if (auto v = env("HOME"); !v.empty()) return fs::path(v) / ".cache" / id;
    return std::nullopt;
}

AtaResult<fs::path> pasta(Alvo alvo, std::string_view id) {
    if (!one_component(id)) return AtaError(AtaError::Kind::Disco);
    auto root = raiz_do_cache();
    if (!root) return AtaError(AtaError::Kind::Disco);
    // Each level private: the copies are the organisation's minutes.
    const fs::path kind = *root / (alvo == Alvo::Modelo ? "modelos-de-ata" : "atas");
    const fs::path folder = kind / std::string(id);
    // Goes from the outermost level inward and stops at the first failure, so a folder is not made
    // until its parent has been checked.
    if (!private_dir(*root) || !private_dir(kind) || !private_dir(folder)) return AtaError(AtaError::Kind::Disco);
    return folder;
}

// ---- watcher reports ----

Mudanca mudanca_do_inotify(std::uint32_t mask) {
    // A mask can carry several bits, so the order of these tests decides. Overflow comes first
    // because the kernel has dropped events and what happened to the copy is unknown.
    if (mask & IN_Q_OVERFLOW) return Mudanca::Indefinido;
    // A move into the folder counts as a creation: programs that save by renaming a temporary file
    // over the copy show up this way.
    if (mask & (IN_CREATE | IN_MOVED_TO)) return Mudanca::Criado;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return Mudanca::Modificado;
    if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) return Mudanca::Removido;
    return Mudanca::Outro;
}

bool conta(const Relato& relato, const fs::path& copia) {
    if (relato.erro) return false;
    // An overflow event names no file, so the path is not compared here. A false alarm costs one
    // read of the copy, as send_copy stops when the hash is unchanged.
    if (relato.mudanca == Mudanca::Indefinido) return true;
    if (relato.mudanca != Mudanca::Criado && relato.mudanca != Mudanca::Modificado) return false;
    // The comparison is textual and does not touch the disk: "/a/./b" equals "/a/b", but symbolic
    // links are not resolved. It works because both paths are built from the same folder value.
    for (const auto& p : relato.caminhos)
        if (p.lexically_normal() == copia.lexically_normal()) return true;
    return false;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    // SHA-256 gives 32 bytes and so 64 characters, high half first: 0xA7 becomes "a7".
    for (unsigned i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

namespace {

// Watches one folder (not its subfolders) on a thread of the runtime until `stop`.
class Watcher {
public:
    using Handler = std::function<void(const Relato&)>;

    static AtaResult<std::shared_ptr<Watcher>> start(const lib::AppHandle& app, const fs::path& folder,
                                                     Handler handler) {
        // From here the object owns the descriptors, so each early return closes those that were
        // opened; the destructor skips the ones still at -1.
        auto w = std::shared_ptr<Watcher>(new Watcher());
        w->inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        w->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (w->inotify_ < 0 || w->wake_ < 0) return AtaError(AtaError::Kind::Disco);
        const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                   IN_MOVED_FROM | IN_ONLYDIR;
        if (::inotify_add_watch(w->inotify_, folder.c_str(), mask) < 0) return AtaError(AtaError::Kind::Disco);
        // Both fields must be set before the thread starts, because run reads them without a lock.
        w->folder_ = folder;
        w->handler_ = std::move(handler);
        // The thread's lambda holds a shared_ptr, so the descriptors stay open until run returns,
        // even if the edit lets go of its watcher earlier.
        app.runtime().start_thread("zel-ata-watch", [w](std::stop_token st) { w->run(st); });
        return w;
    }

    ~Watcher() {
        if (inotify_ >= 0) ::close(inotify_);
        if (wake_ >= 0) ::close(wake_);
    }

    // The thread ends and no report is handed on from here.
    void stop() {
        // The flag is set before the write, so the thread sees it once poll wakes. This does not
        // join the thread: a report already past its last check can still reach the handler, where
        // changed tests ended.
        stopped_.store(true);
        const std::uint64_t one = 1;
        if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    }

private:
    Watcher() = default;

    void run(std::stop_token st) {
        // poll waits without a timeout and does not notice a stop token, so the callback turns a
        // stop request into a write on wake_. If the stop was requested earlier, the callback runs
        // right here and the loop is never entered.
        std::stop_callback on_stop(st, [this] { stop(); });
        // The bytes are read as inotify_event records, hence the alignment. One read can return
        // several whole events.
        alignas(inotify_event) char buffer[16 * 1024];
        while (!stopped_.load()) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stopped_.load()) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const auto n = ::read(inotify_, buffer, sizeof buffer);
            // The descriptor is non-blocking, so a read that finds nothing just goes back to poll.
            if (n <= 0) continue;
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                Relato relato;
                relato.mudanca = mudanca_do_inotify(ev->mask);
                // A report about the folder itself names the folder.
                relato.caminhos.push_back(ev->len > 0 ? folder_ / ev->name : folder_);
                if (!stopped_.load()) handler_(relato);
                // Records vary in length: a 16-byte header, then len bytes holding the name and
                // its NUL padding. With len 16 the next record starts 32 bytes on.
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    int inotify_ = -1;
    int wake_ = -1;
    fs::path folder_;
    Handler handler_;
    std::atomic<bool> stopped_{false};
};

// ---- the edit in progress ----

struct Edicao {
    // Shared by the state, the opening coroutine and a running upload loop; the watcher's handler
    // holds it weakly, so reports alone do not keep an edit alive.
    std::string id;
    Alvo alvo = Alvo::Ata;
    fs::path copia;
    std::shared_ptr<Watcher> watcher;
    // A separate shared flag, so keep_alive can run without owning the edit. It is null for
    // minutes, and users test the pointer first.
    std::shared_ptr<std::atomic<bool>> keepalive_stop; // templates only
    // Whoever turns this to true first does the closing work; later callers find it set and leave.
    std::atomic<bool> ended{false};

    // Uploads of this edit, one at a time.
    std::mutex upload_mutex;
    bool uploading = false; // a task waits or sends
    bool again = false;     // a change came while it did
};

// The one edit of the application.
struct AtaAoVivo {
    // Guards both fields below, since a hash means something only together with its edit. take
    // leaves the old hash behind, so readers must check edicao first.
    std::mutex mutex;
    std::shared_ptr<Edicao> edicao;
    std::string base_hash; // of `edicao`
};

AtaAoVivo& live(const lib::AppHandle& app) { return *app.states().ensure<AtaAoVivo>(); }

// Removal happens under the lock, so two concurrent closers cannot both get the same edit. The
// caller then ends it without the mutex, because end suspends.
std::shared_ptr<Edicao> take(const lib::AppHandle& app) {
    auto& state = live(app);
    std::lock_guard lock(state.mutex);
    return std::exchange(state.edicao, nullptr);
}

// Stores `edicao`; answers the edit it replaced.
std::shared_ptr<Edicao> store(const lib::AppHandle& app, std::shared_ptr<Edicao> edicao, std::string base_hash) {
    auto& state = live(app);
    std::lock_guard lock(state.mutex);
    state.base_hash = std::move(base_hash);
    return std::exchange(state.edicao, std::move(edicao));
}

awaitable<void> release_lock(lib::AppHandle app, std::string template_id) {
    auto path = caminho({"ata-templates", template_id, "lock"});
    if (path) (void)co_await pedir<json::Value>(std::move(app), "DELETE", std::move(*path));
}

// Ends an edit taken out of the state: its keep-alive stops before the lock is given back, so
// a late renewal cannot take it again; its watcher stops.
awaitable<void> end(lib::AppHandle app, std::shared_ptr<Edicao> edicao) {
    if (!edicao || edicao->ended.exchange(true)) co_return;
    if (edicao->keepalive_stop) edicao->keepalive_stop->store(true);
    if (edicao->watcher) edicao->watcher->stop();
    if (edicao->alvo == Alvo::Modelo) co_await release_lock(app, edicao->id);
    // Sent after the release request has been answered, so for a template "fechado" follows the
    // attempt to give the lock back.
    avisar(app, simples(edicao->id, "fechado"));
    if (edicao->alvo == Alvo::Modelo) log::info("ata", "edição do modelo encerrada", {{"modelo", edicao->id}});
}

// ---- re-upload ----

std::optional<std::string> read_copy(const fs::path& path, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Checked before appending, so out never grows past cap; a file of exactly cap bytes is
        // accepted and one byte more gives nullopt.
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > cap) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// One check of the copy: sent when it differs from the version the edit stands on.
awaitable<void> send_copy(lib::AppHandle app, std::shared_ptr<Edicao> edicao) {
    const auto cap = backend::limits_of(backend::RouteClass::Transfer).reply_bytes;
    const fs::path copia = edicao->copia;
    // The lambda borrows copia and cap from this frame, which stays alive while the coroutine
    // waits. Hashing and sending then use these same bytes, even if the file changes meanwhile.
    auto bytes = co_await lib::run_blocking([&] { return read_copy(copia, cap); });
    // A copy that cannot be read or is too large ends this check without a notice; a later change
    // report starts another.
    if (!bytes) co_return;
    const std::string local = sha256_hex(*bytes);
    std::string base;
    {
        auto& state = live(app);
        std::lock_guard lock(state.mutex);
        // Stops when the edit was closed or replaced during the read, or when the content equals
        // the base, as after a change of attributes or a save without edits.
        if (!state.edicao || state.edicao->id != edicao->id || state.base_hash == local) co_return;
        base = state.base_hash;
    }
    const std::string& id = edicao->id;
    avisar(app, simples(id, "enviando"));
    auto path = rota(edicao->alvo, id);
    if (!path) co_return;
    Pedido pedido{.method = "PUT", .path = std::move(*path)};
    pedido.form.push_back({.name = "baseHash", .data = base});
    pedido.form.push_back({.name = "file",
                           .data = std::move(*bytes),
                           .file_name = std::string("modelo.docx"),
                           .content_type = std::string(docx_type)});
    auto reply = co_await pedir<VoltaDoEnvio>(app, std::move(pedido));
    // base_hash is left as it was, so the next save is sent against the same base.
    if (!reply) {
        log::info("ata", "o reenvio do modelo falhou", {{"modelo", id}, {"codigo", reply.error().code()}});
        avisar(app, erro_de(id, reply.error()));
        co_return;
    }
    // The new base is the reply's own hash if given, else the returned template's, else the hash
    // of the bytes sent. If local is "a1" and the reply says "b2", the next upload carries "b2" as
    // baseHash.
    std::string novo = local;
    if (reply->content_hash) novo = *reply->content_hash;
    else if (reply->modelo) novo = reply->modelo->content_hash;
    {
        auto& state = live(app);
        std::lock_guard lock(state.mutex);
        // Checked again because the edit may have ended during the request; without this, another
        // document's base would be overwritten.
        if (state.edicao && state.edicao->id == id) state.base_hash = novo;
    }
    log::info("ata", "documento reenviado", {{"id", id}});
    auto aviso = simples(id, "enviado");
    if (reply->modelo) aviso.version = reply->modelo->version;
    avisar(app, aviso);
}

// The upload loop of one edit: waits until the copy has been quiet for the wait, sends it, and
// checks once more when it changed during the send.
awaitable<void> upload_loop(lib::AppHandle app, std::shared_ptr<Edicao> edicao) {
    for (;;) {
        // Each turn waits the full 1200 ms and repeats if a change came meanwhile. With changes at
        // 0 and 500 ms, the turn ending at 1200 clears again, the next one ends quietly at 2400,
        // and the copy is sent then.
        for (;;) {
            co_await lib::sleep_for(espera_do_envio);
            std::lock_guard lock(edicao->upload_mutex);
            if (!edicao->again) break;
            edicao->again = false;
        }
        if (app.stopping()) break;
        co_await send_copy(app, edicao);
        std::lock_guard lock(edicao->upload_mutex);
        // Testing again and clearing uploading under one lock leaves no gap: a change either sets
        // again before this test or finds uploading false and starts a new loop.
        if (!edicao->again || edicao->ended.load()) {
            edicao->uploading = false;
            co_return;
        }
        edicao->again = false;
    }
    std::lock_guard lock(edicao->upload_mutex);
    edicao->uploading = false;
}

// A change of the copy, on the watcher's thread.
void changed(const lib::AppHandle& app, const std::weak_ptr<Edicao>& weak) {
    auto edicao = weak.lock();
    if (!edicao || edicao->ended.load()) return;
    {
        std::lock_guard lock(edicao->upload_mutex);
        // A loop is already running for this edit, so the change is only noted; this keeps uploads
        // of one edit from overlapping.
        if (edicao->uploading) {
            edicao->again = true;
            return;
        }
        edicao->uploading = true;
        edicao->again = false;
    }
    app.spawn(upload_loop(app, std::move(edicao)));
}

// ---- the lock ----

awaitable<void> keep_alive(lib::AppHandle app, std::string template_id, std::shared_ptr<std::atomic<bool>> stop) {
    // Sleeps first, because abrir has just taken the lock with the same POST.
    for (;;) {
        co_await lib::sleep_for(intervalo_do_emprestimo);
        if (stop->load() || app.stopping()) co_return;
        auto path = caminho({"ata-templates", template_id, "lock"});
        if (!path) co_return;
        auto renewed = co_await pedir<json::Value>(app, "POST", std::move(*path));
        // An edit closed while the renewal was under way must not be reported as a conflict.
        if (stop->load()) co_return;
        if (!renewed) {
            log::info("ata", "o empréstimo do modelo caiu", {{"modelo", template_id}});
            AvisoDoModelo aviso = simples(template_id, "conflito");
            aviso.codigo = renewed.error().code();
            aviso.detalhe = renewed.error().message();
            avisar(app, aviso);
            // A failed renewal is not retried: the loop ends after one "conflito" notice, while
            // the edit itself stays stored.
            co_return;
        }
    }
}

// ---- opening ----

awaitable<AtaResult<std::string>> download(const lib::AppHandle& app, std::string url) {
    // app is a reference held across suspension, so callers must await this directly while their
    // own handle lives.
    const auto limits = limits_of(app);
    backend::HttpRequest request;
    request.url = std::move(url);
    request.route_class = backend::RouteClass::Transfer;
    request.connect_timeout = limits.connect;
    request.idle_timeout = limits.idle;
    auto reply = co_await backend::send(std::move(request));
    if (!reply) {
        log::info("ata", "o documento não foi baixado", {{"error", reply.error().text()}});
        co_return AtaError(AtaError::Kind::Fetch);
    }
    // An error page or an expired address is not the document.
    if (!reply->ok()) {
        log::info("ata", "o documento não foi baixado", {{"status", reply->status}});
        co_return AtaError(AtaError::Kind::Fetch);
    }
    co_return std::move(reply->body);
}

bool write_private(const fs::path& path, std::string_view bytes) {
    // O_NOFOLLOW makes the open fail if the copy's name is a symbolic link, and O_TRUNC drops what
    // an earlier edit left.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a newly created file, so an existing copy is narrowed
    // here before any byte is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // close stands first so that it runs even after a failed write, and its own error counts as a
    // failure too.
    return ::close(fd) == 0 && ok;
}

std::vector<std::string> opener_argv(const fs::path& path) {
    if (config::development_build()) {
        if (auto custom = env("ZEL_DOCUMENT_OPENER"); !custom.empty()) return {custom, path.string()};
    }
    // xdg-open takes no options, so no "--": the path is absolute and cannot read as one.
    return {"xdg-open", path.string()};
}

// Places the copy, watches it, stores the edit (ending one a concurrent open stored) and opens
// it with the desktop's handler.
awaitable<AtaResult<void>> place_and_open(lib::AppHandle app, std::shared_ptr<Edicao> edicao, std::string name,
                                          std::string bytes, std::string base_hash) {
    ZEL_CO_TRY(auto folder, pasta(edicao->alvo, edicao->id));
    edicao->copia = folder / nome_de_arquivo(name);
    const fs::path copia = edicao->copia;
    // Written before the watch starts, so this write is not reported as a change by the user.
    const bool written = co_await lib::run_blocking([&] { return write_private(copia, bytes); });
    if (!written) co_return AtaError(AtaError::Kind::Disco);
    // A strong pointer in the handler would form a cycle, edit to watcher to handler to edit, and
    // none of them would be freed.
    std::weak_ptr<Edicao> weak = edicao;
    auto watcher = Watcher::start(app, folder, [app, weak, copia](const Relato& relato) {
        if (conta(relato, copia)) changed(app, weak);
    });
    if (!watcher) co_return watcher.error();
    edicao->watcher = std::move(*watcher);
    if (edicao->alvo == Alvo::Modelo) {
        edicao->keepalive_stop = std::make_shared<std::atomic<bool>>(false);
        app.spawn(keep_alive(app, edicao->id, edicao->keepalive_stop));
    }
    auto replaced = store(app, edicao, std::move(base_hash));
    co_await end(app, std::move(replaced));
    const auto argv = opener_argv(copia);
    auto ec = co_await lib::run_blocking([&] { return auth::open_and_wait(app, argv, espera_do_abridor); });
    if (ec) {
        log::info("ata", "o documento não foi aberto", {{"kind", auth::io_error_kind(ec)}});
        co_return AtaError(AtaError::Kind::Disco);
    }
    avisar(app, simples(edicao->id, "aberto"));
    co_return AtaResult<void>();
}

} // namespace

void encerrar_ao_sair(const lib::AppHandle& app) {
    {
        auto& state = live(app);
        std::lock_guard lock(state.mutex);
        if (!state.edicao) return;
    }
    // Shared with the coroutine because the wait below can give up first; the promise must still
    // exist when set_value runs.
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    app.spawn([app, ended]() -> awaitable<void> {
        co_await fechar(app);
        ended->set_value();
    });
    (void)done.wait_for(std::chrono::seconds(2));
}

awaitable<void> fechar(lib::AppHandle app) { co_await end(app, take(app)); }

awaitable<AtaResult<void>> abrir_ata(lib::AppHandle app, std::string ata_id, std::string url, std::string name,
                                     std::string base_hash) {
    co_await fechar(app);
    if (!one_component(ata_id)) co_return AtaError(AtaError::Kind::Disco);
    ZEL_CO_TRY(auto bytes, co_await download(app, std::move(url)));
    auto edicao = std::make_shared<Edicao>();
    edicao->id = ata_id;
    edicao->alvo = Alvo::Ata;
    ZEL_CO_CHECK(co_await place_and_open(app, edicao, std::move(name), std::move(bytes), std::move(base_hash)));
    log::info("ata", "ata aberta para edição", {{"ata", ata_id}});
    co_return AtaResult<void>();
}

awaitable<AtaResult<Modelo>> abrir(lib::AppHandle app, std::string template_id) {
    co_await fechar(app);
    // Tested before the lock is requested, so a refused id leaves nothing to give back.
    if (!one_component(template_id)) co_return AtaError(AtaError::Kind::Disco);
    ZEL_CO_TRY(auto lock_path, caminho({"ata-templates", template_id, "lock"}));
    ZEL_CO_CHECK(co_await pedir<json::Value>(app, "POST", std::move(lock_path)));
    // From here a failure gives the lock back before it answers: an edit already stored (the
    // handler did not start) ends the usual way, otherwise the lock alone is released.
    auto edicao = std::make_shared<Edicao>();
    edicao->id = template_id;
    edicao->alvo = Alvo::Modelo;
    // The inner coroutine gathers the early returns, so every failure after the lock was taken
    // reaches the cleanup below. Its captures by reference hold because it is awaited on the spot.
    auto opened = co_await [&]() -> awaitable<AtaResult<Modelo>> {
        ZEL_CO_TRY(auto path, caminho({"ata-templates", template_id}));
        ZEL_CO_TRY(auto reply, co_await pedir<RespostaModelo>(app, "GET", std::move(path)));
        if (!reply.url) co_return AtaError(AtaError::Kind::Fetch);
        ZEL_CO_TRY(auto bytes, co_await download(app, std::move(*reply.url)));
        ZEL_CO_CHECK(co_await place_and_open(app, edicao, reply.modelo.name, std::move(bytes),
                                             reply.modelo.content_hash));
        co_return std::move(reply.modelo);
    }();
    if (!opened) {
        std::shared_ptr<Edicao> stored;
        {
            auto& state = live(app);
            std::lock_guard lock(state.mutex);
            // Compares pointers, not ids: a concurrent open of the same template may have stored a
            // different edit with the same id, which must stay.
            if (state.edicao == edicao) stored = std::exchange(state.edicao, nullptr);
        }
        if (stored) co_await end(app, std::move(stored));
        else if (!edicao->ended.exchange(true)) {
            // Reached when the edit is not the stored one and nobody has ended it yet. Either
            // pointer may be null, depending on how far the opening got.
            if (edicao->keepalive_stop) edicao->keepalive_stop->store(true);
            if (edicao->watcher) edicao->watcher->stop();
            co_await release_lock(app, template_id);
        }
        co_return opened.error();
    }
    log::info("ata", "modelo de ata aberto para edição", {{"modelo", template_id}});
    co_return opened;
}

std::optional<EdicaoAtual> edicao_atual(const lib::AppHandle& app) {
    auto& state = live(app);
    std::lock_guard lock(state.mutex);
    if (!state.edicao) return std::nullopt;
    // Copies made under the lock, so id, hash and kind belong together; the edit may still change
    // or end after the return.
    return EdicaoAtual{state.edicao->id, state.base_hash, state.edicao->alvo};
}

} // namespace zel::ata
