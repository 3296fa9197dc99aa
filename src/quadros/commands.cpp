// Command body of the boards relay: the interface's board routes, checked and sent as they are.
#include "quadros/commands.hpp"

#include "lib/command.hpp"
#include "quadros/quadros.hpp"

namespace zel::quadros {

namespace {

using boost::asio::awaitable;

// The path rule comes first: a bad path is refused before the method is looked at.
awaitable<QuadrosResult<Json>> board_api(lib::AppHandle app, std::string method, std::string path,
                                         std::optional<Json> body) {
    if (!caminho_valido(path)) co_return caminho_invalido();
    co_return co_await pedir(std::move(app), std::move(method), std::move(path), std::move(body));
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&board_api>("board_api", async, 10, {"method", "path", "body"}));
}

} // namespace zel::quadros
