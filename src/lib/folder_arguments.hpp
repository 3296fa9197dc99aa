#pragma once
// The arguments of the rows every folder tree has (the notebook's, the chats', the boards'),
// declared once.
#include "lib/arguments.hpp"

#include <optional>
#include <string>

namespace zel::lib {

// A new folder under `parentId` (none: at the top of the tree).
struct NewFolder {
    std::optional<std::string> parent_id;
    std::string name;
};
constexpr auto describe(json::Tag<NewFolder>) {
    return arguments<NewFolder>(json::optional("parentId", &NewFolder::parent_id),
                                json::required("name", &NewFolder::name));
}

// A folder and its new name.
struct FolderName {
    std::string id;
    std::string name;
};
constexpr auto describe(json::Tag<FolderName>) {
    return arguments<FolderName>(json::required("id", &FolderName::id), json::required("name", &FolderName::name));
}

// A folder and the folder it goes into (none: the top of the tree).
struct FolderMove {
    std::string id;
    std::optional<std::string> parent_id;
};
constexpr auto describe(json::Tag<FolderMove>) {
    return arguments<FolderMove>(json::required("id", &FolderMove::id),
                                 json::optional("parentId", &FolderMove::parent_id));
}

} // namespace zel::lib
