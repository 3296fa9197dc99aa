#include "limpeza/limpeza.hpp"

#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zel::limpeza {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PASTAS[] = {"chats", "meetings", "vault"};
constexpr std::string_view ARQUIVOS[] = {"chat-sync.json", "drive-sync.json", "audio-settings.json"};
constexpr std::string_view PREFIXO = "zel.db.antes-da-limpeza-";

// A name as it is recorded: invalid UTF-8 reads as the replacement character.
std::string legivel(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) lib::utf8::append(out, lib::utf8::next_char(bytes, i));
    return out;
}

std::string texto_do_erro(const std::error_code& ec) { return ec.message(); }

constexpr int FUNDO_MAXIMO = 256;

std::error_code erro_do_sistema() { return {errno, std::system_category()}; }

// Empties the directory open at `fd` and closes it. Every entry is looked at without
// following a link and removed relative to its own folder, so nothing outside is reached
// even when an entry is swapped for a link meanwhile.
bool esvaziar(int fd, int fundo, std::error_code& ec) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ec = erro_do_sistema();
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            ec = erro_do_sistema();
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            if (fundo >= FUNDO_MAXIMO) {
                ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                ok = false;
                break;
            }
            int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !esvaziar(sub, fundo + 1, ec) || ::unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) {
                if (!ec) ec = erro_do_sistema();
                ok = false;
                break;
            }
        } else if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) {
            ec = erro_do_sistema();
            ok = false;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

// Removes the folder `name` of `dir` with everything inside it.
bool apagar_pasta(const fs::path& dir, std::string_view name, std::error_code& ec) {
    int parent = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        ec = erro_do_sistema();
        return false;
    }
    const std::string n(name);
    bool ok = false;
    int fd = ::openat(parent, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ec = erro_do_sistema();
    } else if (esvaziar(fd, 1, ec)) {
        ok = ::unlinkat(parent, n.c_str(), AT_REMOVEDIR) == 0;
        if (!ok) ec = erro_do_sistema();
    }
    ::close(parent);
    return ok;
}

} // namespace

void apagar_arquivo(const fs::path& path, const std::string& nome, std::vector<std::string>& apagados) {
    std::error_code ec;
    if (fs::remove(path, ec) && !ec) {
        apagados.push_back(nome);
        return;
    }
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    log::warn("limpeza", "não deu para apagar o arquivo do app antigo", {{"error", texto_do_erro(ec)}, {"arquivo", nome}});
}

std::vector<std::string> limpar(const fs::path& dir) {
    std::vector<std::string> apagados;
    // 1. The old folders, looked at without following a link.
    for (auto name : PASTAS) {
        const fs::path p = dir / name;
        std::error_code ec;
        auto st = fs::symlink_status(p, ec);
        if (ec || !fs::exists(st)) continue;
        if (fs::is_directory(st)) {
            if (apagar_pasta(dir, name, ec)) {
                apagados.push_back(std::string(name) + "/");
            } else {
                log::warn("limpeza", "não deu para apagar a pasta do app antigo",
                          {{"error", texto_do_erro(ec)}, {"pasta", name}});
            }
        } else {
            apagar_arquivo(p, std::string(name), apagados);
        }
    }
    // 2. The old JSON files: regular files (a link counts when it leads to one; the link goes).
    for (auto name : ARQUIVOS) {
        const fs::path p = dir / name;
        std::error_code ec;
        if (fs::is_regular_file(fs::status(p, ec)) && !ec) apagar_arquivo(p, std::string(name), apagados);
    }
    // 3. Old copies of the database, among the directory's own entries only.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto& entry = *it;
            std::error_code tec;
            auto type = entry.symlink_status(tec);
            if (tec || !fs::is_regular_file(type)) continue;
            const std::string raw = entry.path().filename().string();
            if (raw.size() < PREFIXO.size() || raw.compare(0, PREFIXO.size(), PREFIXO) != 0) continue;
            apagar_arquivo(entry.path(), legivel(raw), apagados);
        }
    }
    // 4.
    if (!apagados.empty()) {
        std::string lista;
        for (const auto& n : apagados) {
            if (!lista.empty()) lista += ", ";
            lista += n;
        }
        log::info("limpeza", "restos do app antigo apagados", {{"apagados", "[" + lista + "]"}});
    }
    return apagados;
}

void em_segundo_plano(const lib::AppHandle& app, fs::path dir) {
    app.runtime().start_thread("zel-limpeza", [dir = std::move(dir)](std::stop_token) { (void)limpar(dir); });
}

} // namespace zel::limpeza
