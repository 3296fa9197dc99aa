/*
 * Gets the engine a plug-in's manifest names onto the disk and answers with the path of its
 * executable. Control runs through preparar: an engine already marked as installed is returned at
 * once; otherwise the signature is fetched and matched to plug-in, version and platform before the
 * package is asked for. The package streams through the verifier into a temporary file, and only a
 * good final verdict lets instalar unpack it, mark it and rename it into place. Older versions go
 * last. Callers receive short error codes while details go to the log, and scope guards remove
 * half-finished files.
 */
#include "plugins/motor.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/semaphore.hpp"
#include "lib/uuid.hpp"
#include "lib/web_url.hpp"
#include "plugins/plugins.hpp"
#include "unpack/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>

namespace zel::plugins::motor {

namespace {

using boost::asio::awaitable;
namespace fs = std::filesystem;

// Guards test_key, which a test may replace while a preparation is reading it.
std::mutex test_key_mutex;
std::string test_key;
// Milliseconds; zero or less means no override, so the default in Cliente stands.
std::atomic<std::int64_t> idle_for_tests{0};

// One preparation at a time, whatever the plug-in: two never install at once, and a second
// request for an engine waits and then finds it installed.
struct Preparando {
    // A single permit. preparar takes it before looking at the disk and keeps it until it returns,
    // so a waiting request looks only after the previous one has finished.
    lib::Semaphore vez{1};
};

// Accepted names become both path components and pieces of a download address. With no "/" allowed
// and a letter or digit first, "..", ".conferido" and "a/b" are refused, while "1.2.0-beta+3"
// passes. The ranges are spelled out in ASCII so that the locale has no say.
bool nome_ok(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(text.front())) return false;
    for (char c : text)
        if (!alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Reads errno at the moment of the call, so call it right after the failure, before anything else
// can overwrite the value.
std::string errno_text() { return std::strerror(errno); }

// A file removed when the scope ends, whatever happened (errors ignored).
struct Temporario {
    // Empty means there is nothing to remove.
    fs::path path;
    ~Temporario() {
        std::error_code ec;
        if (!path.empty()) fs::remove(path, ec);
    }
};

// A folder removed with its contents when the scope ends, unless kept.
struct PastaTemporaria {
    // Clearing this is how the owner keeps the folder, or says that it was never created.
    fs::path path;
    ~PastaTemporaria() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The detail stays in the log; the caller sees only the general code.
lib::ErrorCode sem_disco(const std::string& error) {
    log::warn("plugins", "não deu para pôr o motor no disco", {{"error", error}});
    return lib::fail("motor_indisponivel");
}

// write may take only part of the data: if it accepts 4 of 10 bytes, the view shrinks to the other
// 6 and the loop goes on. An interrupted call is repeated. Empty input succeeds without writing.
bool escrever_tudo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// GET of an engine server address: the reply's head with its body still to read.
awaitable<lib::Outcome<backend::StreamedResponse>> pedir(const Cliente& c, const std::string& url) {
    backend::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.route_class = backend::RouteClass::Package;
    request.connect_timeout = c.conectar;
    request.idle_timeout = c.parado;
    request.total_timeout = c.total;
    request.max_redirects = c.redirecionamentos;
    request.pause_above = 1 << 20;
    request.extra_ca_pem = c.extra_ca_pem;
    auto reply = co_await backend::open_stream(std::move(request));
    if (!reply) {
        log::info("plugins", "o servidor do motor não respondeu", {{"error", reply.error().text()}});
        co_return lib::fail("offline");
    }
    const int status = reply->head.status;
    // These two mean that the server answered but offers nothing at this address, so they get a
    // different code from the other statuses outside 200-299, which count as "offline".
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

// For a body that breaks off after a good status: the caller gets the same "offline" as when no
// reply came at all.
lib::ErrorCode quebrou(const backend::HttpError& error) {
    log::info("plugins", "o servidor do motor não respondeu", {{"error", error.text()}});
    return lib::fail("offline");
}

} // namespace

lib::Outcome<MotorDoManifesto> ler_motor(const lib::Json& motor) {
    auto indisponivel = [] { return lib::fail("motor_indisponivel"); };
    if (!motor.is_object()) return indisponivel();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = motor.find(key);
        if (it == motor.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto versao = text("versao");
    auto executavel = text("executavel");
    auto base = text("base");
    if (!versao || !nome_ok(*versao, 32) || !executavel || !nome_ok(*executavel, 64) || !base) return indisponivel();
    auto url = lib::parse_web_url(*base);
    // preparar appends "/<versao>/..." to this text, so a query or fragment here would swallow the
    // appended path.
    if (!url || url->scheme != "https" || !url->has_host() || !url->username.empty() || !url->password.empty() ||
        url->query || url->fragment)
        return indisponivel();
    // Trailing slashes go because preparar adds its own: a path ending in "/motor//" becomes
    // "/motor", and the joined address has no doubled slash.
    std::string href = url->href;
    while (href.ends_with('/')) href.pop_back();
    return MotorDoManifesto{std::move(*versao), std::move(*executavel), std::move(href)};
}

lib::Outcome<signature::PublicKey> chave_publica(std::string_view texto) {
    auto key = signature::read_public_key(texto);
    if (!key) return lib::fail("motor_assinatura");
    return *key;
}

lib::Outcome<signature::Signature> ler_assinatura(std::string_view texto) {
    // Invalid UTF-8 reads as replacement characters in the signature's own reader's eyes:
    // such a text never makes a valid signature file, so it is refused whole.
    auto read = signature::read_signature(texto);
    if (!read) return lib::fail("motor_assinatura");
    return std::move(*read);
}

lib::Outcome<signature::Verifier> comecar_conferencia(const signature::PublicKey& chave,
                                                      const signature::Signature& assinatura, const Esperado& esperado) {
    const auto& comment = assinatura.trusted_comment;
    // A genuine signature is not enough, since one key may sign many packages. With "1.2.0"
    // expected, a comment that says "1.1.0" is refused here, as is one made for another plug-in.
    if (signature::comment_token(comment, "zel-plugin") != esperado.plugin ||
        signature::comment_token(comment, "versao") != esperado.versao ||
        signature::comment_token(comment, "plataforma") != esperado.plataforma) {
        log::warn("plugins", "a assinatura do motor é de outro plugin, versão ou plataforma",
                  {{"plugin", esperado.plugin}, {"versao", esperado.versao}, {"plataforma", esperado.plataforma}});
        return lib::fail("motor_assinatura");
    }
    auto check = signature::Verifier::start(chave, assinatura);
    if (!check) {
        log::warn("plugins", "a assinatura do motor não é da chave de plugins",
                  {{"error", check.error().message()}, {"plugin", esperado.plugin}});
        return lib::fail("motor_assinatura");
    }
    return std::move(*check);
}

// Goes one component at a time, so "plugins/agenda/motor" creates or accepts three folders in
// turn. `base` itself must exist already. A folder that was there before keeps its mode.
bool criar_pasta_privada(const fs::path& base, const fs::path& relativa) {
    fs::path at = base;
    for (const auto& part : relativa) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        // lstat does not follow links, so a symbolic link or a file standing where a folder
        // belongs stops the walk, even though mkdir only reported EEXIST.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// Errors are swallowed and read as "not installed", which leads preparar to install again.
bool instalado(const fs::path& destino, std::string_view executavel) {
    std::error_code ec;
    return fs::is_regular_file(destino / ".conferido", ec) && fs::is_regular_file(destino / executavel, ec);
}

// All the work happens in a separate folder; `destino` is touched only after unpacking, the
// executable check and the marker have succeeded. The caller must have verified `pacote` already,
// as nothing here looks at the signature.
lib::Outcome<void> instalar(const fs::path& pacote, const fs::path& destino, std::string_view executavel,
                            std::string_view marca) {
    // 1-2.
    if (!destino.has_parent_path() || destino.parent_path() == destino) return lib::fail("motor_indisponivel");
    // `destino` ends in version and platform, as in "1.2.0/linux-x86_64", so its parent is the
    // version folder.
    const fs::path versao = destino.parent_path();
    {
        std::error_code ec;
        fs::create_directories(versao.parent_path(), ec); // the engine folder (preparing made it private)
        if (!criar_pasta_privada(versao.parent_path(), versao.filename())) return sem_disco(errno_text());
    }
    // Placed beside `destino` so that the final rename stays within one parent folder; the fresh
    // identifier keeps leftovers of an earlier attempt out of the way.
    PastaTemporaria trabalho{versao / (".extraindo-" + lib::new_uuid())};
    if (::mkdir(trabalho.path.c_str(), 0700) != 0) {
        // Copy the message first, then disarm the guard: the folder was not created here, so it
        // must not be removed here.
        const auto error = errno_text();
        trabalho.path.clear();
        return sem_disco(error);
    }
    // 3.
    unpack::Limits limits{.total_bytes = 4ull << 30, .entry_bytes = 2ull << 30, .entries = 100'000};
    // The limits are 4 GiB for everything, 2 GiB for one entry and 100,000 entries. A failure
    // returns with the guard still armed, which removes whatever was unpacked.
    auto unpacked = unpack::extract_tar(pacote, trabalho.path, limits, unpack::Rules::package());
    if (!unpacked) return sem_disco(unpacked.error().message());
    // 4-5. Links inside the folder stay inside it, so following one here stays there too.
    const fs::path exe = trabalho.path / executavel;
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log::warn("plugins", "o pacote do motor não traz o executável do manifesto", {{"executavel", executavel}});
        return lib::fail("motor_indisponivel");
    }
    // Sets the execute permission whatever mode the archive gave the file.
    if (::chmod(exe.c_str(), 0755) != 0) return sem_disco(errno_text());
    // 6.
    {
        const fs::path marker = trabalho.path / ".conferido";
        // O_EXCL makes this fail when the package brought its own ".conferido", so the marker is
        // written by this function or the installation ends.
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return sem_disco(errno_text());
        // The marker goes in after the executable has been checked and before the rename, so it
        // appears in `destino` together with the files it vouches for.
        const bool ok = escrever_tudo(fd, marca) && ::fsync(fd) == 0;
        // Taken before close, which may change errno. The text matters only when `ok` is false.
        const auto error = errno_text();
        ::close(fd);
        if (!ok) return sem_disco(error);
    }
    // 7-8.
    std::error_code ec;
    // A folder that instalado rejected, for instance one without a marker, may still be here, and
    // a rename cannot replace a folder that has contents. A missing folder is not an error for
    // remove_all.
    fs::remove_all(destino, ec);
    if (ec) return sem_disco(ec.message());
    fs::rename(trabalho.path, destino, ec);
    if (ec) return sem_disco(ec.message());
    // The folder now lives under its final name, so the guard has nothing left to remove.
    trabalho.path.clear();
    return {};
}

void limpar_versoes_antigas(const fs::path& pasta_do_motor, std::string_view manter,
                            const std::function<bool(const fs::path&)>& em_uso) {
    std::error_code ec;
    fs::directory_iterator it(pasta_do_motor, ec);
    if (ec) return;
    // With "1.2.0" to keep, a folder "1.1.0" is removed unless in use, and a ".baixando-" file is
    // passed over because it is not a folder.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const auto& path = it->path();
        // Separate from `ec`, so trouble with one folder does not end the walk; only a failure of
        // the iteration itself does.
        std::error_code item;
        if (path.filename() == manter || !fs::is_directory(path, item)) continue;
        // An engine still runs from it: it goes at the next installation.
        if (em_uso && em_uso(path)) continue;
        fs::remove_all(path, item);
    }
}

lib::Outcome<Cliente> cliente() {
    Cliente c;
    // Replaces only the wait between pieces; the connection and total limits keep their defaults.
    if (auto idle = idle_for_tests.load(); idle > 0) c.parado = std::chrono::milliseconds(idle);
    // The plug-in sites' client knows the development builds' extra certificate.
    ZEL_TRY(const auto site, plugins::cliente());
    c.extra_ca_pem = site.extra_ca_pem;
    return c;
}

void set_key_for_tests(std::string key) {
    std::lock_guard lock(test_key_mutex);
    test_key = std::move(key);
}

void set_idle_for_tests(std::chrono::milliseconds idle) { idle_for_tests.store(idle.count()); }

namespace {

// Returns a copy, so the lock is released before the key is parsed. An empty test key falls
// through to the configured one.
std::string chave_embutida() {
    {
        std::lock_guard lock(test_key_mutex);
        if (!test_key.empty()) return test_key;
    }
    return config::plugin_engine_key();
}

// The package into `arquivo`, each piece checked before it is written. Progress once per piece.
awaitable<lib::Outcome<void>> baixar_pacote(const Cliente& c, const std::string& url, const fs::path& pasta,
                                            Temporario& arquivo, signature::Verifier& check, const AoBaixar& progresso,
                                            const std::string& plugin) {
    ZEL_CO_TRY(auto reply, co_await pedir(c, url));
    std::optional<std::uint64_t> total;
    if (auto length = reply.head.header("Content-Length");
        length && !length->empty() && length->find_first_not_of("0123456789") == std::string::npos) {
        // More digits than any length under the limit has is simply too long.
        total = length->size() > 18 ? UINT64_MAX : std::stoull(*length);
    }
    // Refuses an oversized package before a file is created: 536,870,912 bytes pass, one more does
    // not. Without a usable length, only the running count below applies.
    if (total && *total > LIMITE_DO_PACOTE) co_return lib::fail("motor_indisponivel");
    arquivo.path = pasta / (".baixando-" + lib::new_uuid() + ".tar.gz");
    const int fd = ::open(arquivo.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Nothing was created under this name, so the guard must not remove it.
        arquivo.path.clear();
        co_return lib::fail("interno");
    }
    // Closes the descriptor on every way out, which is before the caller unpacks or removes the
    // file.
    struct Fechar {
        int fd;
        ~Fechar() { ::close(fd); }
    } fechar{fd};
    std::uint64_t recebido = 0;
    for (;;) {
        auto piece = co_await reply.body.next();
        if (!piece) co_return quebrou(piece.error());
        // An empty piece holder marks the end of the body, not an error.
        if (!*piece) break;
        std::string bytes = std::move(**piece);
        recebido += bytes.size();
        // Counts what really arrives, since the length may be absent. The piece that crosses the
        // limit is neither reported nor written.
        if (recebido > LIMITE_DO_PACOTE) co_return lib::fail("motor_indisponivel");
        if (progresso) progresso(recebido, total);
        // Capturing by reference works because the coroutine waits for this to finish before
        // touching `bytes` again. That wait also keeps the pieces in order for the verifier.
        auto escrever = [&] {
            check.update(bytes);
            return escrever_tudo(fd, bytes);
        };
        const bool written = co_await lib::run_blocking(std::move(escrever));
        if (!written) co_return lib::fail("interno");
    }
    auto gravar = [fd] { return ::fsync(fd) == 0; };
    const bool flushed = co_await lib::run_blocking(std::move(gravar));
    if (!flushed) co_return lib::fail("interno");
    // The verdict covers the whole package, so the bytes on disk count as unverified until this
    // point.
    auto verdict = check.finish();
    if (!verdict) {
        log::warn("plugins", "o pacote do motor não bate com a assinatura",
                  {{"error", verdict.error().message()}, {"plugin", plugin}});
        co_return lib::fail("motor_assinatura");
    }
    co_return lib::Outcome<void>();
}

} // namespace

// Parameters are taken by value so that they live in the coroutine frame across every wait; the
// lambdas below refer to them there. `plugin` becomes a path component unchecked, so the caller
// must have validated it.
awaitable<lib::Outcome<fs::path>> preparar(lib::AppHandle app, std::string plugin, MotorDoManifesto motor,
                                           AoBaixar progresso, std::function<bool(const fs::path&)> em_uso) {
    auto vez = app.states().ensure<Preparando>();
    auto permit = co_await vez->vez.acquire();
    // 1.
    auto dados = config::app_data_dir();
    if (!dados) co_return lib::fail("interno");
    const fs::path relativa = fs::path("plugins") / plugin / "motor";
    const fs::path pasta = *dados / relativa;
    const fs::path destino = pasta / motor.versao / std::string(PLATAFORMA);
    const fs::path exe = destino / motor.executavel;
    // 2.
    auto ja_instalado = [&] { return instalado(destino, motor.executavel); };
    // Looked up while holding the permit, so a request that waited behind an installation of the
    // same engine returns here without using the network.
    if (co_await lib::run_blocking(std::move(ja_instalado))) co_return exe;
    // 3.
    const Esperado esperado{plugin, motor.versao, std::string(PLATAFORMA)};
    // Read before any request, so an unusable key fails without contacting the server.
    ZEL_CO_TRY(const auto chave, chave_publica(chave_embutida()));
    ZEL_CO_TRY(const auto c, cliente());
    const std::string url = motor.base + "/" + motor.versao + "/" + std::string(PLATAFORMA) + ".tar.gz";
    // 4. The signature, whole, before the package is asked for.
    std::string texto;
    {
        ZEL_CO_TRY(auto reply, co_await pedir(c, url + ".minisig"));
        for (;;) {
            auto piece = co_await reply.body.next();
            if (!piece) co_return quebrou(piece.error());
            if (!*piece) break;
            texto += **piece;
            // Checked after each piece, so an endless reply cannot keep growing the text.
            if (texto.size() > LIMITE_DA_ASSINATURA) co_return lib::fail("motor_assinatura");
        }
    }
    ZEL_CO_TRY(const auto assinatura, ler_assinatura(texto));
    ZEL_CO_TRY(auto check, comecar_conferencia(chave, assinatura, esperado));
    // 5.
    if (!config::ensure_private_dir(*dados) || !criar_pasta_privada(*dados, relativa)) co_return lib::fail("interno");
    Temporario arquivo; // 7: removed however this ends
    ZEL_CO_CHECK(co_await baixar_pacote(c, url, pasta, arquivo, check, progresso, plugin));
    // 6.
    auto instalacao = [&] { return instalar(arquivo.path, destino, motor.executavel, assinatura.trusted_comment); };
    auto installed = co_await lib::run_blocking(std::move(instalacao));
    if (!installed) co_return installed.error();
    // 8.
    log::info("plugins", "motor do plugin conferido e instalado",
              {{"plugin", plugin}, {"versao", motor.versao}, {"plataforma", std::string(PLATAFORMA)}});
    // Runs only after a new installation and still under the permit, so no other preparation is
    // unpacking into a folder being removed. Its failures do not affect the result.
    auto limpeza = [&] { limpar_versoes_antigas(pasta, motor.versao, em_uso); };
    co_await lib::run_blocking(std::move(limpeza));
    co_return exe;
}

} // namespace zel::plugins::motor
