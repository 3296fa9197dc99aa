// The command rows of a test directory that links the whole application: its table.
#include "support/command_rows.hpp"

#include "app/command_table.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() {
    static const lib::CommandIndex index(app::command_table());
    return index;
}

} // namespace zel::test
