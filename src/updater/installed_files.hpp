#pragma once
// What an installed copy holds beside the program ("zel-desktop"): every module and program
// the program loads or starts from its own folder (the desktop shell's module, the attachment
// extraction program, …). The build's one list (CMakeLists.txt, ZEL_INSTALLED_BESIDE) fills it;
// the same list is written beside the program as "installed-files" for tools/install.sh. The
// release packager refuses a folder without one of them, and the updater a package.
#include <string_view>

namespace zel::updater {

struct InstalledFile {
    std::string_view name;
    bool executable = false; // installed 0755 (else 0644)
};

inline constexpr InstalledFile installed_beside[] = {
#include "installed_files.inc"
};

} // namespace zel::updater
