/*
 * Installs a plug-in's engine, a signed tar.gz package, and answers the path of its executable.
 * `prepare` drives the work: it returns at once when the engine is already installed, otherwise it
 * fetches and checks the signature, downloads the package while feeding the verifier, and unpacks
 * it only after the verdict. `install` builds the new folder beside its final place and renames it
 * in, so a half-made engine is not taken for an installed one. A semaphore in the application's
 * states lets one preparation run at a time, and disk work goes through `run_blocking`.
 */
#include "plugins/engine.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/semaphore.hpp"
#include "lib/uuid.hpp"
#include "lib/web_url.hpp"
#include "plugins/options.hpp"
#include "plugins/plugins.hpp"
#include "unpack/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace zel::plugins::engine {

namespace {

using boost::asio::awaitable;
namespace fs = std::filesystem;

// One preparation at a time, whatever the plug-in: two never install at once, and a second
// request for an engine waits and then finds it installed.
struct Preparing {
    // Kept in the application's states by `prepare`, so every call shares this one permit.
    lib::Semaphore turn{1};
};

// Accepts a name that can serve as a single path component. There is no slash in the alphabet, and
// the first character must be a letter or digit, so "1.2.0" passes while "..", "../x" and
// ".conferido" fail. The last matters because `install` uses dot names for its own files.
bool nome_ok(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(text.front())) return false;
    for (char c : text)
        if (!alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Must be called before another system call can change errno.
std::string errno_text() { return std::strerror(errno); }

// A file removed when the scope ends, whatever happened (errors ignored).
struct Temporary {
    // Empty means there is nothing to remove; `download_package` fills it in just before creating
    // the file.
    fs::path path;
    ~Temporary() {
        std::error_code ec;
        if (!path.empty()) fs::remove(path, ec);
    }
};

// A folder removed with its contents when the scope ends, unless kept.
struct TemporaryFolder {
    // Emptied by `install` once the folder has been renamed into place, or when it could not be
    // created.
    fs::path path;
    ~TemporaryFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

lib::ErrorCode no_disk(const std::string& error) {
    log::warn("plugins", "não deu para pôr o motor no disco", {{"error", error}});
    return lib::fail("motor_indisponivel");
}

// One write may take only part of the bytes, so the loop drops what went out and goes on with the
// rest. An interrupted call is repeated; a result of zero counts as failure, which keeps the loop
// from spinning. Empty input succeeds.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// GET of an engine server address: the reply's head with its body still to read.
awaitable<lib::Outcome<backend::StreamedResponse>> request(const Client& c, const std::string& url) {
    backend::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.route_class = backend::RouteClass::Package;
    request.connect_timeout = c.connect;
    request.idle_timeout = c.stopped;
    request.total_timeout = c.total;
    request.max_redirects = c.redirects;
    request.pause_above = 1 << 20;
    request.extra_ca_pem = c.extra_ca_pem;
    auto reply = co_await backend::open_stream(std::move(request));
    if (!reply) {
        log::info("plugins", "o servidor do motor não respondeu", {{"error", reply.error().text()}});
        co_return lib::fail("offline");
    }
    const int status = reply->head.status;
    // These two statuses mean that no package exists for this version and platform, so the answer
    // differs from the "offline" given for any other status outside 200 to 299.
    if (status == 403 || status == 404) {
        log::info("plugins", "não há pacote de motor neste endereço", {{"url", url}});
        co_return lib::fail("motor_indisponivel");
    }
    if (status < 200 || status > 299) {
        log::info("plugins", "o servidor do motor respondeu com erro", {{"status", status}});
        co_return lib::fail("offline");
    }
    co_return std::move(*reply);
}

lib::ErrorCode broke(const backend::HttpError& error) {
    log::info("plugins", "o servidor do motor não respondeu", {{"error", error.text()}});
    return lib::fail("offline");
}

} // namespace

// Every fault in the manifest's engine gets the same answer. Version and executable become path
// components in `prepare`, hence `nome_ok`; the base must be a plain https address without
// credentials, query or fragment, because more path is appended to it.
lib::Outcome<ManifestEngine> read_engine(const lib::Json& engine) {
    auto unavailable = [] { return lib::fail("motor_indisponivel"); };
    if (!engine.is_object()) return unavailable();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = engine.find(key);
        if (it == engine.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto version = text("versao");
    auto executable = text("executavel");
    auto base = text("base");
    if (!version || !nome_ok(*version, 32) || !executable || !nome_ok(*executable, 64) || !base) return unavailable();
    auto url = lib::parse_web_url(*base);
    if (!url || url->scheme != "https" || !url->has_host() || url->has_credentials() ||
        url->query || url->fragment)
        return unavailable();
    std::string href = url->href;
    while (href.ends_with('/')) href.pop_back();
    return ManifestEngine{std::move(*version), std::move(*executable), std::move(href)};
}

lib::Outcome<signature::PublicKey> public_key(std::string_view text) {
    auto key = signature::read_public_key(text);
    if (!key) return lib::fail("motor_assinatura");
    return *key;
}

lib::Outcome<signature::Signature> read_signature(std::string_view text) {
    // Invalid UTF-8 reads as replacement characters in the signature's own reader's eyes:
    // such a text never makes a valid signature file, so it is refused whole.
    auto read = signature::read_signature(text);
    if (!read) return lib::fail("motor_assinatura");
    return std::move(*read);
}

lib::Outcome<signature::Verifier> start_conference(const signature::PublicKey& key,
                                                      const signature::Signature& signature, const Expected& expected) {
    // The signed comment must name this plug-in, version and platform. Without this, a package
    // properly signed for version 1.0 would pass when 1.1 was asked for. It is compared before the
    // verifier is started.
    const auto& comment = signature.trusted_comment;
    if (signature::comment_token(comment, "zel-plugin") != expected.plugin ||
        signature::comment_token(comment, "versao") != expected.version ||
        signature::comment_token(comment, "plataforma") != expected.platform) {
        log::warn("plugins", "a assinatura do motor é de outro plugin, versão ou plataforma",
                  {{"plugin", expected.plugin}, {"versao", expected.version}, {"plataforma", expected.platform}});
        return lib::fail("motor_assinatura");
    }
    auto check = signature::Verifier::start(key, signature);
    if (!check) {
        log::warn("plugins", "a assinatura do motor não é da chave de plugins",
                  {{"error", check.error().message()}, {"plugin", expected.plugin}});
        return lib::fail("motor_assinatura");
    }
    return std::move(*check);
}

// Creates `relative` one part at a time below `base`, which must already exist. A part that exists
// is accepted only when it is a real directory: `lstat` does not follow a symbolic link, so a link
// is refused. The mode of an existing folder is left as it is.
bool create_private_folder(const fs::path& base, const fs::path& relative) {
    fs::path at = base;
    for (const auto& part : relative) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// Looks for the marker and the executable, without verifying the contents again. The marker is
// written after the package has been unpacked and checked, and both appear under `target` through
// the same rename. A lookup error reads as not installed.
bool installed(const fs::path& target, std::string_view executable) {
    std::error_code ec;
    return fs::is_regular_file(target / ".conferido", ec) && fs::is_regular_file(target / executable, ec);
}

lib::Outcome<void> install(const fs::path& package, const fs::path& target, std::string_view executable,
                            std::string_view mark) {
    // 1-2.
    if (!target.has_parent_path() || target.parent_path() == target) return lib::fail("motor_indisponivel");
    const fs::path version = target.parent_path();
    {
        std::error_code ec;
        // The error is not looked at here: if the folder is missing, the private creation on the
        // next line fails and is reported.
        fs::create_directories(version.parent_path(), ec); // the engine folder (preparing made it private)
        if (!create_private_folder(version.parent_path(), version.filename())) return no_disk(errno_text());
    }
    // The work folder sits in the version folder, beside `target`, so that the final rename stays
    // within one parent folder. Its name must keep the prefix that `remove_leftovers` looks for.
    TemporaryFolder work{version / (".extraindo-" + lib::new_uuid())};
    if (::mkdir(work.path.c_str(), 0700) != 0) {
        const auto error = errno_text();
        // Nothing was created, so the destructor must not remove whatever holds that name.
        work.path.clear();
        return no_disk(error);
    }
    // 3.
    unpack::Limits limits{.total_bytes = 4ull << 30, .entry_bytes = 2ull << 30, .entries = 100'000};
    // The limits allow 4 GiB in all, 2 GiB for one entry and 100,000 entries. On failure the work
    // folder goes away with what was already unpacked.
    auto unpacked = unpack::extract_tar(package, work.path, limits, unpack::Rules::package());
    // By hand: an unpacking failure is the install's "sem_espaco", told with its cause.
    if (!unpacked) return no_disk(unpacked.error().message());
    // 4-5. Links inside the folder stay inside it, so following one here stays there too.
    const fs::path exe = work.path / executable;
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log::warn("plugins", "o pacote do motor não traz o executável do manifesto", {{"executavel", executable}});
        return lib::fail("motor_indisponivel");
    }
    // The mode is set here, so the engine can be run whatever mode the package gave the file.
    if (::chmod(exe.c_str(), 0755) != 0) return no_disk(errno_text());
    // 6.
    {
        const fs::path marker = work.path / ".conferido";
        // O_EXCL makes this fail if the package unpacked a ".conferido" of its own, so the marker
        // is one created here.
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return no_disk(errno_text());
        const bool ok = write_all(fd, mark) && ::fsync(fd) == 0;
        // Read before `close`, which may change errno; the text is used only when `ok` is false.
        const auto error = errno_text();
        ::close(fd);
        if (!ok) return no_disk(error);
    }
    // 7-8.
    std::error_code ec;
    // A rename cannot replace a folder that has contents, so an incomplete earlier one goes first;
    // a missing `target` is no error. If the program stops between the two calls, `installed`
    // finds nothing and the next preparation installs again.
    fs::remove_all(target, ec);
    if (ec) return no_disk(ec.message());
    fs::rename(work.path, target, ec);
    if (ec) return no_disk(ec.message());
    work.path.clear();
    return {};
}

namespace {

// Visits the entries of `folder`; stops at the first one that cannot be read (what is left is
// looked at again the next time).
template <class Visit>
void each_entry(const fs::path& folder, Visit visit) {
    std::error_code ec;
    // A folder that cannot be opened, or does not exist, simply has no entries to visit.
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        visit(it->path());
    }
}

} // namespace

// Looks at the folders directly under `engine_folder`, whose names are versions: keeping "1.2.0"
// keeps that folder with every platform in it. Loose files are passed over. With an empty
// `in_use`, no folder counts as in use, and a failed removal is ignored.
void remove_old_versions(const fs::path& engine_folder, std::string_view keep,
                            const std::function<bool(const fs::path&)>& in_use) {
    each_entry(engine_folder, [&](const fs::path& path) {
        std::error_code item;
        if (path.filename() == keep || !fs::is_directory(path, item)) return;
        // An engine still runs from it: it goes at the next installation.
        if (in_use && in_use(path)) return;
        fs::remove_all(path, item);
    });
}

// Works on two levels: partial downloads lie directly in the engine folder, partial unpackings
// inside each version folder. The prefixes must match the names made by `download_package` and
// `install`. Status is read without following links, so a symbolic link is left alone. It must run
// only while no preparation is writing there, since it cannot tell a live file from an abandoned
// one.
void remove_leftovers(const fs::path& engine_folder) {
    auto leftover = [](const fs::path& path, std::string_view prefix) {
        const auto name = path.filename().string();
        return name.size() > prefix.size() && name.starts_with(prefix);
    };
    each_entry(engine_folder, [&](const fs::path& path) {
        std::error_code item;
        const auto status = fs::symlink_status(path, item);
        if (fs::is_regular_file(status) && leftover(path, ".baixando-") && path.string().ends_with(".tar.gz")) {
            fs::remove(path, item);
        } else if (fs::is_directory(status)) {
            each_entry(path, [&](const fs::path& inside) {
                std::error_code gone;
                if (leftover(inside, ".extraindo-") && fs::is_directory(fs::symlink_status(inside, gone)))
                    fs::remove_all(inside, gone);
            });
        }
    });
}

lib::Outcome<Client> client(const lib::AppHandle& app) {
    Client c;
    // An idle time of zero or less leaves the default of `Client` in place.
    if (auto options = app.try_state<Options>(); options && options->engine_idle > std::chrono::milliseconds(0))
        c.stopped = options->engine_idle;
    // The plug-in sites' client knows the development builds' extra certificate.
    ZEL_TRY(const auto site, plugins::client(app));
    c.extra_ca_pem = site.extra_ca_pem;
    return c;
}

namespace {

// The key that signs engine packages: the build's, unless the application's options give one.
std::string embedded_key(const lib::AppHandle& app) {
    if (auto options = app.try_state<Options>(); options && !options->engine_key.empty()) return options->engine_key;
    return config::plugin_engine_key();
}

// The package into `arquivo`, each piece checked before it is written. Progress once per piece.
awaitable<lib::Outcome<void>> download_package(const Client& c, const std::string& url, const fs::path& folder,
                                            Temporary& file, signature::Verifier& check, const OnDownload& progress,
                                            const std::string& plugin) {
    ZEL_CO_TRY(auto reply, co_await request(c, url));
    std::optional<std::uint64_t> total;
    // A missing length, or one with anything but digits, leaves `total` empty: progress then has
    // no total, and the running count alone enforces the limit. Eighteen digits are at most
    // 999,999,999,999,999,999, which fits in 64 bits, so `stoull` cannot overflow.
    if (auto length = reply.head.header("Content-Length");
        length && !length->empty() && length->find_first_not_of("0123456789") == std::string::npos) {
        // More digits than any length under the limit has is simply too long.
        total = length->size() > 18 ? UINT64_MAX : std::stoull(*length);
    }
    if (total && *total > PACKAGE_LIMIT) co_return lib::fail("motor_indisponivel");
    file.path = folder / (".baixando-" + lib::new_uuid() + ".tar.gz");
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The file was not created here, so `Temporary` must have nothing to remove.
        file.path.clear();
        co_return lib::fail("interno");
    }
    // Closes the file on every way out of the coroutine, so before `prepare` has it unpacked or
    // removed.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    std::uint64_t received = 0;
    for (;;) {
        auto piece = co_await reply.body.next();
        // By hand: a body that broke is logged as the engine server's silence, then answered "offline".
        if (!piece) co_return broke(piece.error());
        // An empty piece without an error marks the end of the body.
        if (!*piece) break;
        std::string bytes = std::move(**piece);
        received += bytes.size();
        // The count includes the piece in hand and is tested before writing, so the file does not
        // grow past the limit even when the declared length was smaller or absent.
        if (received > PACKAGE_LIMIT) co_return lib::fail("motor_indisponivel");
        if (progress) progress(received, total);
        // The verifier gets the same bytes, in the same order, as the file. Each piece is awaited
        // before the next is read, which keeps that order and keeps the captured `bytes` alive.
        auto write = [&] {
            check.update(bytes);
            return write_all(fd, bytes);
        };
        const bool written = co_await lib::run_blocking(std::move(write));
        if (!written) co_return lib::fail("interno");
    }
    auto write = [fd] { return ::fsync(fd) == 0; };
    const bool flushed = co_await lib::run_blocking(std::move(write));
    if (!flushed) co_return lib::fail("interno");
    // The verdict covers the whole package and can be had only after the last piece. Until it is
    // good, `prepare` does not go on to unpack.
    auto verdict = check.finish();
    if (!verdict) {
        log::warn("plugins", "o pacote do motor não bate com a assinatura",
                  {{"error", verdict.error().message()}, {"plugin", plugin}});
        co_return lib::fail("motor_assinatura");
    }
    co_return lib::Outcome<void>();
}

} // namespace

// Parameters are taken by value because the coroutine outlives the call that started it; the
// lambdas below borrow from its frame and are awaited on the spot.
awaitable<lib::Outcome<fs::path>> prepare(lib::AppHandle app, std::string plugin, ManifestEngine engine,
                                           OnDownload progress, std::function<bool(const fs::path&)> in_use) {
    auto turn = app.states().ensure<Preparing>();
    // Held until the coroutine ends. A caller that waited here runs the installed check
    // afterwards, so it finds what the one before it installed.
    auto permit = co_await turn->turn.acquire();
    // 1.
    auto data = config::app_data_dir();
    if (!data) co_return lib::fail("interno");
    const fs::path relative = fs::path("plugins") / plugin / "motor";
    const fs::path folder = *data / relative;
    const fs::path target = folder / engine.version / std::string(PLATFORM);
    const fs::path exe = target / engine.executable;
    // 2.
    auto already_installed = [&] { return installed(target, engine.executable); };
    // This way out needs neither the key nor the network, so an installed engine works offline.
    if (co_await lib::run_blocking(std::move(already_installed))) co_return exe;
    // 3.
    const Expected expected{plugin, engine.version, std::string(PLATFORM)};
    ZEL_CO_TRY(const auto key, public_key(embedded_key(app)));
    ZEL_CO_TRY(const auto c, client(app));
    const std::string url = engine.base + "/" + engine.version + "/" + std::string(PLATFORM) + ".tar.gz";
    // 4. The signature, whole, before the package is asked for.
    std::string text;
    {
        ZEL_CO_TRY(auto reply, co_await request(c, url + ".minisig"));
        for (;;) {
            auto piece = co_await reply.body.next();
            // By hand: a body that broke is logged as the engine server's silence, then answered "offline".
            if (!piece) co_return broke(piece.error());
            if (!*piece) break;
            text += **piece;
            // Checked after each piece, so an endless reply is cut off soon after passing the
            // limit.
            if (text.size() > SIGNATURE_LIMIT) co_return lib::fail("motor_assinatura");
        }
    }
    ZEL_CO_TRY(const auto signature, read_signature(text));
    // Up to here nothing has been written to disk, so a signature that does not fit costs neither
    // a download nor a folder.
    ZEL_CO_TRY(auto check, start_conference(key, signature, expected));
    // 5. What an install of an earlier run left when it was cut short (the program killed while
    // it downloaded or unpacked) goes first: nothing else writes there, one program per data
    // folder and one preparation at a time.
    if (!config::ensure_private_dir(*data) || !create_private_folder(*data, relative)) co_return lib::fail("interno");
    auto sweep = [&] { remove_leftovers(folder); };
    co_await lib::run_blocking(std::move(sweep));
    // Declared here, not in `download_package`, because the file must last until `install` has
    // read it. It is destroyed before the permit, so the removal still happens within this turn.
    Temporary file; // 7: removed however this ends
    ZEL_CO_CHECK(co_await download_package(c, url, folder, file, check, progress, plugin));
    // 6.
    auto installation = [&] { return install(file.path, target, engine.executable, signature.trusted_comment); };
    ZEL_CO_CHECK(co_await lib::run_blocking(std::move(installation)));
    // 8.
    log::info("plugins", "motor do plugin conferido e instalado",
              {{"plugin", plugin}, {"versao", engine.version}, {"plataforma", std::string(PLATFORM)}});
    // Runs only after the new version is in place: a failed download or installation leaves the
    // older versions untouched.
    auto cleanup = [&] { remove_old_versions(folder, engine.version, in_use); };
    co_await lib::run_blocking(std::move(cleanup));
    co_return exe;
}

} // namespace zel::plugins::engine
