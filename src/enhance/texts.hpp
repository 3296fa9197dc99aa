#pragma once
// The three texts that describe a meeting to the AI, shared by every AI feature that speaks
// about a meeting (enhancement, copilot rounds, recaps, questions, the search for the AI):
//  - `context_of`: fixed Portuguese lines on the meeting, its client and project, the people
//    present, its group and its meeting type;
//  - `clean_note`: a note without its whiteboard blocks and inline colour tags;
//  - `transcript_of`: one "who: text" line per segment.
// Blocking (store calls): run them off the asynchronous workers.
#include "agents/agents.hpp"
#include "domain/records.hpp"
#include "storage/error.hpp"

#include <string>
#include <string_view>

namespace zel::storage {
class Store;
}

namespace zel::enhance {

// What note enhancement sends: the shared note cleaned (the private note never travels), the
// transcript and the context.
struct Material {
    std::string notes;
    std::string transcript;
    std::string context;
};

// "Reunião: …", client, project and their "Sobre …" lines, the people present by side (else
// the attendees), the names paragraph, and the meeting type with its contexts, best practices
// and sections. Never fails: what cannot be read is left out; empty for a meeting that cannot
// be read or does not exist.
std::string context_of(storage::Store& store, const std::string& meeting_id);

// Pass 1 drops whiteboard blocks ("```lousa" … "```", lines compared trimmed; one never closed
// runs to the end); other fenced blocks stay. Pass 2 drops span, mark and u tags (any ASCII
// case) whose attributes are none or begin with a style; every other "<" stays as text.
std::string clean_note(std::string_view note);

// "{who}: {text}": the speaker, else the voice label, else "Participante" (the call's audio) or
// "Eu" (the microphone).
std::string transcript_line(const domain::TranscriptSegment& segment);
// The meeting's lines in the store's order, joined by line feeds.
storage::Result<std::string> transcript_of(storage::Store& store, const std::string& meeting_id);

// "not_found" for a meeting that does not exist; a store failure as it is.
agents::AgentResult<Material> material_of(storage::Store& store, const std::string& meeting_id);

} // namespace zel::enhance
