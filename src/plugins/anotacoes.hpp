#pragma once
// A plug-in's way into the person's notebook: it writes notes of its own (in a folder path it
// names, folders reused without regard to case and accents) and reads its own notes and the
// ones the person handed to it. It never lists or searches the notebook.
//
// The plug-in id has been checked by the caller; store failures are logged and answered
// "interno", requests outside the limits "parametro_invalido".
#include "domain/json/describe.hpp"
#include "lib/command_row.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::plugins::anotacoes {

struct NotaDoPlugin {
    std::string id;
    std::string titulo;
    std::string texto;
    std::int64_t atualizada_em = 0;
};
constexpr auto describe(json::Tag<NotaDoPlugin>) {
    return json::record<NotaDoPlugin>("PluginNote", json::required("id", &NotaDoPlugin::id),
                                      json::required("titulo", &NotaDoPlugin::titulo),
                                      json::required("texto", &NotaDoPlugin::texto),
                                      json::required("atualizadaEm", &NotaDoPlugin::atualizada_em));
}

struct ReferenciaDeNota {
    std::string id;
    std::string titulo;
};
constexpr auto describe(json::Tag<ReferenciaDeNota>) {
    return json::record<ReferenciaDeNota>("PluginNoteGrant", json::required("id", &ReferenciaDeNota::id),
                                          json::required("titulo", &ReferenciaDeNota::titulo));
}

// None when the note does not exist or the plug-in may not read it: the two look the same.
lib::Outcome<std::optional<NotaDoPlugin>> ler(storage::Store& store, std::string_view plugin, std::string_view nota);

// The id of the note written: `nota` updated when the plug-in created it and it exists, else
// a new note in `pasta` (walked from the notebook's top level).
lib::Outcome<std::string> salvar(storage::Store& store, std::string_view plugin, const std::optional<std::string>& nota,
                                 const std::vector<std::string>& pasta, std::string_view titulo, std::string_view texto);

// The existing notes among `notas` (at most 20), in request order, now readable by the plug-in.
lib::Outcome<std::vector<ReferenciaDeNota>> conceder(storage::Store& store, std::string_view plugin,
                                                      const std::vector<std::string>& notas);

} // namespace zel::plugins::anotacoes
