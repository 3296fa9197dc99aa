#pragma once
// The command rows of a meeting's stored transcript: reading it, appending a segment,
// importing a WebVTT file, erasing it, and its voices.
#include "lib/command_row.hpp"

namespace zel::transcription {

void add_commands(lib::CommandRows& rows);

} // namespace zel::transcription
