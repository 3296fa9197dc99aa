// Replies of the backend and of the sign-in provider, read as the core reads them: tokens,
// the sign-in configuration, the workspace, meeting types, the calendar, directory cards,
// id-token claims and error bodies; and the URL pieces they travel in (form codec, path
// segments).
//
// Properties: nothing crashes or overflows (UBSan traps); a token reply that reads gives an
// expiry without overflow; what reads writes back to a form that reads as the same value;
// a refused body's log text comes from the one parse; form text and path segments round-trip.
#include "lib/base64.hpp"
#include "auth/error.hpp"
#include "auth/session.hpp"
#include "auth/settings.hpp"
#include "auth/types.hpp"
#include "backend/api.hpp"
#include "backend/url.hpp"
#include "lib/web_url.hpp"
#include "directory/directory.hpp"
#include "domain/json/strict.hpp"
#include "graph/graph.hpp"
#include "meeting_types/meeting_types.hpp"
#include "workspace/workspace.hpp"

#include "quiet_log.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using zel::fuzz::require;

namespace {

namespace json = zel::json;
using namespace zel;

// A reader's value writes to text that reads back as the same value.
template <class T>
void round_trip(const T& value) {
    auto again = json::from_text<T>(json::to_text(value));
    require(again.has_value() && *again == value);
}

// Reads the parsed body as a reply of type T.
template <class T>
json::Result<T> read(const json::Result<json::Value>& doc) {
    if (!doc) return doc.error();
    return json::from_value<T>(*doc);
}

void tokens(std::string_view body) {
    auto t = auth::read_tokens(body);
    if (!t) return;
    // Any clock the program may see, from 1970 to the year 2300.
    for (std::int64_t now : {std::int64_t{0}, std::int64_t{1'800'000'000'000}, std::int64_t{10'413'792'000'000}})
        require(auth::expiry_ms(now, t->expires_in) >= now);
}

void calendar(const json::Result<json::Value>& doc) {
    auto page = read<graph::EventsResponse>(doc);
    if (!page) return;
    for (const auto& event : page->value) {
        auto normalised = graph::normalize(event);
        round_trip(normalised);
    }
}

void claims(std::string_view bytes) {
    (void)auth::read_claims(bytes);
    auto id_token = "h." + lib::base64url_encode(bytes) + ".s";
    auto claims = auth::read_claims(id_token);
    if (claims) {
        auth::StoredSession s;
        s.id_token = id_token;
        (void)auth::id_fresh(s, 1'800'000'000'000);
    }
}

void form(std::string_view text) {
    auto pairs = backend::form_decode(text);
    auto encoded = backend::form_encode(pairs);
    require(backend::form_decode(encoded) == pairs);
}

void segment(std::string_view text) {
    auto seg = backend::path_segment(text);
    if (!seg) return;
    require(*seg != "." && *seg != "..");
    require(seg->find_first_of("/?#") == std::string::npos);
    require(lib::percent_decode(*seg) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    tokens(body);
    // The one bounded parse every reader below starts from; a refusal's log text comes from it.
    auto doc = json::parse(body);
    if (!doc) require(auth::body_error(body, doc.error()).starts_with("corpo inválido: "));
    if (auto config = read<auth::AuthConfig>(doc)) (void)auth::authority_allowed(config->authority);
    if (auto payload = read<workspace::Payload>(doc)) (void)workspace::into_projects(payload->projects);
    if (auto types = read<meeting_types::TypeList>(doc)) round_trip(types->types);
    calendar(doc);
    if (auto card = read<directory::PersonProfile>(doc)) (void)json::to_text(*card);
    (void)read<directory::Payload>(doc);
    claims(body);
    (void)backend::api::server_error_code(body);
    (void)auth::oauth_error(body);
    form(body);
    segment(body);
    return 0;
}
