// The rows these tests call: those of the modules they link.
#include "call/commands.hpp"
#include "shared_note/commands.hpp"
#include "transcription/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&call::add_commands, &shared_note::add_commands, &transcription::add_recording_commands}); }

} // namespace zel::test
