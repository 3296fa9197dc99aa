// The rows these tests call: those of the modules they link.
#include "shared_note/commands.hpp"
#include "speakers/commands.hpp"
#include "transcription/base/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&shared_note::add_commands, &speakers::add_commands, &transcription::add_commands}); }

} // namespace zel::test
