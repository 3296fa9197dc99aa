#pragma once
// Events of the minutes.
#include "ata/types.hpp"
#include "lib/event.hpp"
#include "lib/events.hpp"

namespace zel::ata {

// A generation's progress: the JSON value of one data line of the backend's stream, unchanged
// (the interface reads `tipo` and `motivo`; the core neither adds nor checks a key).
inline constexpr lib::Event<lib::Json> ata_geracao{"ata:geracao"};

// A notice about the editing of one template or minutes document.
inline constexpr lib::Event<AvisoDoModelo> ata_template{"ata:template"};

} // namespace zel::ata
