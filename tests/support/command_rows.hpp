#pragma once
// The rows a test executable's calls reach (dispatch/support.hpp): the application's whole
// table (support/app_rows.cpp) where the directory links the application, and otherwise the
// rows of the modules it links, gathered by the directory's own rows.cpp:
//
//   const lib::CommandIndex& command_rows() { return gathered_once({&links::add_commands}); }
#include "lib/command_row.hpp"
#include "lib/dispatch.hpp"

#include <initializer_list>

namespace zel::test {

const lib::CommandIndex& command_rows();

using AddRows = void (*)(lib::CommandRows&);

// The rows the given `add_commands` functions declare, gathered on the first call and kept for
// the process (later calls return the same index, whatever they name).
inline const lib::CommandIndex& gathered_once(std::initializer_list<AddRows> adds) {
    static lib::CommandRows rows = [&] {
        lib::CommandRows gathered;
        for (AddRows add : adds) add(gathered);
        return gathered;
    }();
    static const lib::CommandIndex index(rows.rows());
    return index;
}

} // namespace zel::test
