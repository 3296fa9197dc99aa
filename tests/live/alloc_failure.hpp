#pragma once
// Makes the next allocation on this thread fail with std::bad_alloc (the test executable
// replaces the global allocation functions to allow it).
namespace zel::test {

void fail_next_allocation();

} // namespace zel::test
