#pragma once
// Editing a minutes document or a template in the desktop's word processor.
//
// Opening downloads the document into a private copy under the user's cache folder, watches
// the copy's folder, and hands the copy to the desktop's handler. Each save of the copy goes
// back to the backend against the version it was opened from; a template is held under the
// backend's editing lock, renewed 50 s after each reply until the edit ends. One document is
// edited at a time in the whole application: opening one ends the edit before it, and every
// edit ends exactly once, the way `fechar` ends it (a template's lock given back).
//
// In development builds ZEL_DOCUMENT_OPENER names the program that opens the copy in place of
// xdg-open (called with the copy's absolute path as its one argument).
#include "ata/error.hpp"
#include "ata/types.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::ata {

// What an edit is about.
enum class Alvo { Modelo, Ata };

// The backend route of the document ("/ata-templates/{id}" or "/atas/{id}", the id one
// percent-encoded segment).
AtaResult<std::string> rota(Alvo alvo, std::string_view id);

// The editing copy's file name: the nine characters `" * / : < > ? \ |` become "-", Unicode
// white space is trimmed at both ends, then every trailing "."; ".docx" is added
// ("modelo.docx" when nothing is left).
std::string nome_de_arquivo(std::string_view name);

// The user's cache folder for this application: $XDG_CACHE_HOME/<id>, else ~/.cache/<id>.
std::optional<std::filesystem::path> raiz_do_cache();

// The copy's folder ("atas/<id>" or "modelos-de-ata/<id>" under the cache), created private
// (0700). An id that is not one path component ("", ".", "..", a "/" or a NUL) is `Disco`,
// before anything is made.
AtaResult<std::filesystem::path> pasta(Alvo alvo, std::string_view id);

// ---- watching the copy ----

// What a watcher report says happened to a path of the folder.
enum class Mudanca { Criado, Modificado, Removido, Outro, Indefinido };

struct Relato {
    Mudanca mudanca = Mudanca::Outro;
    std::vector<std::filesystem::path> caminhos;
    bool erro = false;
};

// How an inotify event's mask reads as a report's kind.
Mudanca mudanca_do_inotify(std::uint32_t mask);

// Whether a report is a change of the copy itself: a create, a modification or an unspecified
// report naming exactly the copy's path; never an error, a removal, the folder itself or a
// file beside the copy.
bool conta(const Relato& relato, const std::filesystem::path& copia);

// ---- the edit ----

// How long the copy must stay quiet after a change before it is read and sent.
inline constexpr std::chrono::milliseconds espera_do_envio{1200};
// How long after each reply the lock is renewed.
inline constexpr std::chrono::seconds intervalo_do_emprestimo{50};

boost::asio::awaitable<AtaResult<void>> abrir_ata(lib::AppHandle app, std::string ata_id, std::string url,
                                                  std::string name, std::string base_hash);
boost::asio::awaitable<AtaResult<Modelo>> abrir(lib::AppHandle app, std::string template_id);
// Ends the current edit, if any: for a template the keep-alive stops and the lock is given
// back (its outcome ignored), then "fechado". Never fails.
boost::asio::awaitable<void> fechar(lib::AppHandle app);

// How long the desktop's opener is waited for before it counts as started.
inline constexpr std::chrono::milliseconds espera_do_abridor{3000};

// The orderly end: a template edit in progress gives its lock back (waited for up to about
// 2 s). Call before the runtime is asked to stop.
void encerrar_ao_sair(const lib::AppHandle& app);

// The current edit's id, base hash and kind.
struct EdicaoAtual {
    std::string id;
    std::string base_hash;
    Alvo alvo;
};
std::optional<EdicaoAtual> edicao_atual(const lib::AppHandle& app);

// The lowercase hex SHA-256 of bytes.
std::string sha256_hex(std::string_view bytes);

} // namespace zel::ata
