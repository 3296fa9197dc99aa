#pragma once
// The upload of one meeting to the server, and the two ways of making one meeting out of two
// local copies of it: taking over the server copy's id, or merging the copies.
//
//   auto sent = co_await sync::enviar(app, id);
//   if (!sent) log(sent.error().texto());          // the caller decides what a failure means
#include "domain/result.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace zel::sync {

// Why an upload did not complete.
struct FalhaDoEnvio {
    enum class Tipo {
        Falhou,   // local read, token, network, unreadable reply or an unexpected status
        Recusada, // the server refused this meeting
        Apagada,  // the server's copy was deleted
        JaExiste, // the server holds a copy under another id (`detalhe`)
    };
    Tipo tipo = Tipo::Falhou;
    std::string detalhe; // the text of Falhou and Recusada; the other copy's id for JaExiste

    static FalhaDoEnvio falhou(std::string texto) { return {Tipo::Falhou, std::move(texto)}; }
    static FalhaDoEnvio recusada(std::string texto) { return {Tipo::Recusada, std::move(texto)}; }
    static FalhaDoEnvio apagada() { return {Tipo::Apagada, {}}; }
    static FalhaDoEnvio ja_existe(std::string id) { return {Tipo::JaExiste, std::move(id)}; }

    // The text a caller shows or logs.
    std::string texto() const;

    friend bool operator==(const FalhaDoEnvio&, const FalhaDoEnvio&) = default;
};

[[noreturn]] void throw_exception_from_error(const FalhaDoEnvio& e, const boost::source_location& loc);

// Segments travel in batches of this many.
inline constexpr std::int64_t TRECHOS_POR_LOTE = 2'000;

// Uploads the meeting (POST /meetings/sync), then the segments the server lacks, in batches
// from the server's `lastSeq`. Logs nothing and emits nothing.
boost::asio::awaitable<zel::Result<void, FalhaDoEnvio>> enviar(lib::AppHandle app, std::string meeting_id);

// After `JaExiste`: the local meeting takes the server copy's id, or is merged into the local
// meeting that already has it. Blocking: call it off the async workers.
void adotar_copia(const lib::AppHandle& app, const std::string& local, const std::string& existente);

// Carries what `sai` has and `fica` lacks over to `fica`, then removes `sai` from this
// machine; a write that fails stops the merge before anything is removed. Whether `sai` was
// merged and removed. Blocking.
bool juntar_copias(const lib::AppHandle& app, const std::string& fica, const std::string& sai);

} // namespace zel::sync
