#pragma once
// Events of the minutes.
#include "minutes/types.hpp"
#include "lib/event.hpp"
#include "lib/events.hpp"

namespace zel::minutes {

// A generation's progress: the JSON value of one data line of the backend's stream, unchanged
// (the interface reads `tipo` and `motivo`; the core neither adds nor checks a key).
inline constexpr lib::Event<lib::Json> generation_progress{"ata:geracao"};

// A notice about the editing of one template or minutes document.
inline constexpr lib::Event<TemplateNotice> template_notice{"ata:template"};

} // namespace zel::minutes
