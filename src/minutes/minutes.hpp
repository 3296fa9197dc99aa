#pragma once
// The minutes: how they talk to the backend, and the notices about documents being edited.
// Minutes and templates live on the backend; nothing of them is kept on this machine.
//
//   ZEL_CO_TRY(auto path, api::join_path({"atas", id}));                 // "invalid" for "", ".", ".."
//   ZEL_CO_TRY(auto list, co_await fetch<MinutesList>(app, "GET", path));  // minutes/request.hpp
//
// Every request asks the sign-in for an identity token once (none, for whatever reason:
// `Unauthorized`, nothing sent) and carries the request layer's connect, idle and total
// limits. Every log line of the minutes is at level info.
#include "minutes/error.hpp"
#include "minutes/types.hpp"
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

namespace zel::minutes {

// The time limits of minutes requests (the request layer's own by default) and the largest
// frame a generation stream may send. Tests manage a tighter copy in the application.
struct Limits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds idle{30'000};
    std::size_t frame_bytes = 1024 * 1024;
};
Limits limits_of(const lib::AppHandle& app);

// Judges a reply of the backend: a 2xx body as one JSON value (only blanks, tabs, CR and LF
// after it; empty, not JSON → `Fetch`); 401 → `Unauthorized` (body unread); any other status
// → the refusal its body names (`EditedByOther`, `VersionChanged` or `Server`).
MinutesResult<nlohmann::ordered_json> check_reply(const backend::HttpResponse& reply);

// One request (a JSON body, a multipart form, or neither) judged by `check_reply`. A request
// with a form goes under the transfer class's total time (backend/http.hpp).
struct Request {
    std::string method = "GET";
    std::string path; // under "/api/v1", built with `api::join_path`
    std::optional<std::string> json_body; // JSON text
    std::vector<backend::FormPart> form;
};
boost::asio::awaitable<MinutesResult<nlohmann::ordered_json>> fetch_json(lib::AppHandle app, Request request);

// ---- editing notices ("ata:template") ----

// A notice with nothing but the state.
TemplateNotice plain_notice(std::string template_id, std::string state);
// The notice of a failure: "conflito" for the two conflicts, "erro" for any other, with the
// error's code and text.
TemplateNotice error_notice(std::string template_id, const MinutesError& error);
// Sends the notice to every window.
void send_notice(const lib::AppHandle& app, const TemplateNotice& notice);

} // namespace zel::minutes
