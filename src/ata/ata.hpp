#pragma once
// The minutes: how they talk to the backend, and the notices about documents being edited.
// Minutes and templates live on the backend; nothing of them is kept on this machine.
//
//   ZEL_CO_TRY(auto path, caminho({"atas", id}));                       // "invalid" for "", ".", ".."
//   ZEL_CO_TRY(auto list, co_await pedir<ListaDeAtas>(app, "GET", path));  // ata/request.hpp
//
// Every request asks the sign-in for an identity token once (none, for whatever reason:
// `Unauthorized`, nothing sent) and carries the request layer's connect, idle and total
// limits. Every log line of the minutes is at level info.
#include "ata/error.hpp"
#include "ata/types.hpp"
#include "backend/api.hpp"
#include "backend/http.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::ata {

// The time limits of minutes requests (the request layer's own by default) and the largest
// frame a generation stream may send. Tests manage a tighter copy in the application.
struct Limits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds idle{30'000};
    std::size_t frame_bytes = 1024 * 1024;
};
Limits limits_of(const lib::AppHandle& app);

// A route's path from its parts, each one percent-encoded segment. A part that cannot be a
// segment ("", ".", "..") is refused with the code "invalid" before anything is sent.
AtaResult<std::string> caminho(std::initializer_list<std::string_view> parts);

// Judges a reply of the backend: a 2xx body as one JSON value (only blanks, tabs, CR and LF
// after it; empty, not JSON → `Fetch`); 401 → `Unauthorized` (body unread); any other status
// → the refusal its body names (`OutroEditando`, `VersaoMudou` or `Server`).
AtaResult<nlohmann::ordered_json> conferir(const backend::HttpResponse& reply);

// A request of the request layer that failed: a reply that came (a refused stream) is judged
// by `conferir`; none at all (no identity token, no connection, a time-out) is
// `Unauthorized` or `Fetch`.
AtaError falha(const backend::api::ApiError& error);

// One request (a JSON body, a multipart form, or neither) judged by `conferir`. A request
// with a form goes under the transfer class's total time (backend/http.hpp).
struct Pedido {
    std::string method = "GET";
    std::string path; // under "/api/v1", built with `caminho`
    std::optional<std::string> json_body; // JSON text
    std::vector<backend::FormPart> form;
};
boost::asio::awaitable<AtaResult<nlohmann::ordered_json>> pedir_json(lib::AppHandle app, Pedido pedido);

// ---- editing notices ("ata:template") ----

// A notice with nothing but the state.
AvisoDoModelo simples(std::string template_id, std::string estado);
// The notice of a failure: "conflito" for the two conflicts, "erro" for any other, with the
// error's code and text.
AvisoDoModelo erro_de(std::string template_id, const AtaError& error);
// Sends the notice to every window.
void avisar(const lib::AppHandle& app, const AvisoDoModelo& aviso);

} // namespace zel::ata
