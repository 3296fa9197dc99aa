// Command bodies of the people directory. Neither fails: the directory only helps typing,
// so every failure answers an empty list or null.
#include "directory/commands.hpp"

#include "directory/directory.hpp"
#include "lib/command.hpp"

namespace zel::directory {

namespace {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::vector<DirectoryPerson>>> search_directory(lib::AppHandle app, std::string query) {
    co_return co_await search(std::move(app), std::move(query));
}

awaitable<lib::Outcome<std::optional<PersonProfile>>> person_profile(lib::AppHandle app, std::string email) {
    co_return co_await profile(std::move(app), std::move(email));
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&person_profile>("person_profile", async, lib::Area::Meetings, {"email"}));
    rows.add(command<&search_directory>("search_directory", async, lib::Area::Meetings, {"query"}));
}

} // namespace zel::directory
