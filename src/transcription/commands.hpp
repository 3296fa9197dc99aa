#pragma once
// The command rows of the live recording: start, stop and its state.
#include "lib/command_row.hpp"

namespace zel::transcription {

void add_recording_commands(lib::CommandRows& rows);

} // namespace zel::transcription
