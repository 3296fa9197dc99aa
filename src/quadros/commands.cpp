// Command body of the boards relay: the interface's board routes, checked and sent as they are.
#include "quadros/commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "quadros/quadros.hpp"

namespace zel::quadros {

namespace {

using boost::asio::awaitable;

// The path rule comes first: a bad path is refused before the method is looked at.
struct BoardCall {
    std::string method;
    std::string path;
    std::optional<Json> body;
};
constexpr auto describe(json::Tag<BoardCall>) {
    return lib::arguments<BoardCall>(json::required("method", &BoardCall::method),
                                     json::required("path", &BoardCall::path),
                                     json::optional("body", &BoardCall::body));
}

awaitable<QuadrosResult<Json>> board_api(lib::AppHandle app, BoardCall call) {
    if (!caminho_valido(call.path)) co_return caminho_invalido();
    co_return co_await pedir(std::move(app), std::move(call.method), std::move(call.path), std::move(call.body));
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&board_api>("board_api", async, lib::Area::Boards));
}

} // namespace zel::quadros
