#pragma once
// The row runner: the states a row needs, running its body (here for immediate commands, in a
// task on the runtime for asynchronous ones) and answering exactly once. A body that throws is a
// bug: it is logged and answered "interno". It knows rows, not the table: the application hands
// it its own (app/dispatch.hpp), a test the rows of the modules it links.
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/invoke.hpp"

#include <string_view>
#include <vector>

namespace zel::lib {

// Rows found by their exact name (byte for byte). Holds pointers into `rows`, which must outlive it.
class CommandIndex {
public:
    explicit CommandIndex(const std::vector<Command>& rows);
    const Command* find(std::string_view name) const;

private:
    // Rows by name length, so a call is compared only with the few names of its length.
    std::vector<std::vector<const Command*>> by_length_;
};

// Runs one row for a call whose name already matched it: the call is answered exactly once,
// now (immediate) or from a task on the runtime (asynchronous).
void run(const Command& command, const AppHandle& app, Call& call);

// Dispatches one call among `rows`: false (and the call untouched) when none has its name.
bool dispatch(const CommandIndex& rows, const AppHandle& app, Call& call);

} // namespace zel::lib
