/*
 * Answers the workspace, meeting type, group, directory, speaker and calendar requests from
 * memory. install_workspace_routes seeds the data and registers one handler per route; the
 * handlers for types and groups share a single State through a shared_ptr and hold its mutex from
 * the lookup until the reply is built. Request bodies are parsed without exceptions, so malformed
 * JSON arrives as a discarded value that fails the is_object checks. The directory is a separate
 * list filled at installation, while the calendar is worked out anew from fake.now_ms() at each
 * request.
 */
#include "workspace_routes.hpp"

#include "replies.hpp"

#include <nlohmann/json.hpp>

#include "lib/clock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zel::fake {

namespace {

using Json = nlohmann::ordered_json;

// Kept alive by the handlers that capture it. `next` numbers types and groups alike and never goes
// back, so ids aren't reused after a deletion: a type created first is "tipo-1" and a group
// created after it "grupo-2".
struct State {
    std::mutex mutex;
    Json types = Json::array();
    Json groups = Json::array(); // each with "projectId" (null: general) and "members"
    int next = 1;
};

// One person of the seeded directory.
struct DirectoryEntry {
    std::string id;
    std::string name;
    std::string email;
    const char* job_title; // none: the directory has no job title for the person
    std::string sector;
};

// Changes only the bytes A to Z, so the UTF-8 bytes of accented letters pass through intact:
// "Fábia" becomes "fábia", but "FÁBIA" becomes "fÁbia".
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

using replies::error;
using replies::ok;

// A null `project` selects the general groups, since JSON null equals null; a string selects that
// project's groups. `out` starts as an array so that no match gives [] and not null. The caller
// holds the mutex.
Json groups_of(const State& s, const Json& project) {
    Json out = Json::array();
    for (const auto& g : s.groups)
        if (g["projectId"] == project) out.push_back(g);
    return Json{{"groups", out}};
}

// Midnight of the local day of `ms` (milliseconds since the epoch).
std::int64_t local_midnight_ms(std::int64_t ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm day{};
    localtime_r(&t, &day);
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // -1 makes mktime work out whether daylight saving applies at midnight, which can differ from
    // the hour that localtime_r looked at.
    day.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&day)) * 1000;
}

// Graph's form of a UTC date-time: seven fractional digits and no zone designator.
std::string graph_time(std::int64_t ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0. The milliseconds take three digits and the
    // literal 0000 fills up the seven: 1500 ms gives "1970-01-01T00:00:01.5000000".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d0000", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// `start` and `end` are milliseconds since the epoch, and `attendees` holds pairs of name and
// address. An event without attendees still carries an empty array, and "onlineMeeting" is present
// only when `online` is true.
Json calendar_event(const char* id, const char* ical, const char* subject, std::int64_t start, std::int64_t end,
                    bool online, std::vector<std::pair<const char*, const char*>> attendees) {
    Json people = Json::array();
    for (auto [name, address] : attendees) people.push_back({{"emailAddress", {{"name", name}, {"address", address}}}});
    Json e{{"id", id},
           {"iCalUId", ical},
           {"subject", subject},
           {"start", {{"dateTime", graph_time(start)}, {"timeZone", "UTC"}}},
           {"end", {{"dateTime", graph_time(end)}, {"timeZone", "UTC"}}},
           {"organizer", {{"emailAddress", {{"name", "Ana Souza"}, {"address", "ana.souza@zel.app"}}}}},
           {"attendees", people},
           {"isOnlineMeeting", online}};
    if (online) e["onlineMeeting"] = {{"joinUrl", std::string("https://teams.example/") + id}};
    return e;
}

// Returns a pointer into `s.groups`, or null for an unknown id. The caller must hold the mutex for
// as long as it uses the pointer, and must not add or erase groups meanwhile, since that can move
// the elements.
Json* group(State& s, const std::string& id) {
    for (auto& g : s.groups)
        if (g["id"] == id) return &g;
    return nullptr;
}

} // namespace

void install_workspace_routes(FakeBackend& fake) {
    auto state = std::make_shared<State>();
    state->types = Json::parse(R"([
        {"id":"tipo-diaria","parentId":null,"name":"Diária","context":"Acompanhamento curto","sort":1,"active":true,
         "sections":[{"title":"Impedimentos","instructions":"O que travou"}]},
        {"id":"tipo-revisao","parentId":null,"name":"Revisão","sort":2,"active":true}])");
    // One general group and one of "proj-portal", the project that the workspace reply below
    // lists; the two ids have to stay equal for the group to belong to a listed project.
    state->groups = Json::parse(R"([
        {"id":"grupo-geral","name":"Diretoria","icon":"users","color":"sky","context":null,"projectId":null,
         "members":["ana.souza@zel.app"]},
        {"id":"grupo-portal","name":"Front-end","icon":"code","color":"violet","context":null,"projectId":"proj-portal",
         "members":["ana.souza@zel.app","bruno.lima@zel.app"]}])");

    fake.route("GET", "/api/v1/workspace", [](const Request&) {
        return Reply::json(200, R"({"configured":true,
          "clients":[{"id":"cli-acme","name":"Acme","logo":null,"context":"Varejo","city":"Recife","state":"PE","active":true}],
          "projects":[{"id":"proj-portal","clientId":"cli-acme","title":"Portal do cliente","context":"Novo portal",
            "startDate":"2026-01-10","done":false,
            "members":[{"userId":"u-ana","name":"Ana Souza","email":"ana.souza@zel.app","role":"Gerente"},
                       {"userId":"u-bruno","name":"Bruno Lima","email":"bruno.lima@zel.app"}],
            "contacts":[{"contactId":"ct-1","name":"Carla Externa","email":"carla@externo.com","jobTitle":"CTO"}]}]})");
    });

    fake.route("GET", "/api/v1/meeting-types", [state](const Request&) {
        std::lock_guard lock(state->mutex);
        return ok(Json{{"types", state->types}});
    });
    fake.route("POST", "/api/v1/meeting-types", [state](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("name")) return error(400, "corpo_invalido");
        std::lock_guard lock(state->mutex);
        // Set after parsing, so an "id" sent by the client is overwritten; the other fields are
        // stored as they came.
        body["id"] = "tipo-" + std::to_string(state->next++);
        state->types.push_back(body);
        return ok(Json{{"type", body}});
    });
    fake.route("PATCH", "/api/v1/meeting-types/{id}", [state](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(state->mutex);
        for (auto& t : state->types) {
            if (t["id"] != r.params.at("id")) continue;
            // Merges field by field: keys not sent keep their value, and "id" can't change. A body
            // that isn't an object changes nothing and still gets 200 with the type as it stands.
            if (body.is_object())
                for (auto& [k, v] : body.items())
                    if (k != "id") t[k] = v;
            return ok(Json{{"type", t}});
        }
        return error(404, "nao_encontrado");
    });
    fake.route("DELETE", "/api/v1/meeting-types/{id}", [state](const Request& r) {
        std::lock_guard lock(state->mutex);
        auto& types = state->types;
        for (auto it = types.begin(); it != types.end(); ++it) {
            if ((*it)["id"] != r.params.at("id")) continue;
            // Erasing invalidates the iterator, so the handler returns at once and doesn't go on
            // with the loop.
            types.erase(it);
            return ok(Json{{"ok", true}});
        }
        return error(404, "nao_encontrado");
    });

    fake.route("GET", "/api/v1/groups", [state](const Request&) {
        std::lock_guard lock(state->mutex);
        return ok(groups_of(*state, nullptr));
    });
    fake.route("GET", "/api/v1/projects/{id}/groups", [state](const Request& r) {
        std::lock_guard lock(state->mutex);
        return ok(groups_of(*state, r.params.at("id")));
    });
    // Shared by both POST routes below, which differ only in `project`: null for a general group,
    // else the id from the path, which isn't checked against the workspace. A missing icon or
    // colour is stored as null, the context starts as null whatever the body says, and the group
    // has no members until they are posted.
    auto create = [state](const Request& r, Json project) {
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("name")) return error(400, "corpo_invalido");
        std::lock_guard lock(state->mutex);
        Json g{{"id", "grupo-" + std::to_string(state->next++)}, {"name", body["name"]},
               {"icon", body.value("icon", Json())}, {"color", body.value("color", Json())}, {"context", nullptr},
               {"projectId", project}, {"members", Json::array()}};
        state->groups.push_back(g);
        return Reply::json(201, Json{{"group", g}}.dump());
    };
    fake.route("POST", "/api/v1/groups", [create](const Request& r) { return create(r, nullptr); });
    fake.route("POST", "/api/v1/projects/{id}/groups", [create](const Request& r) { return create(r, r.params.at("id")); });
    fake.route("PATCH", "/api/v1/groups/{id}", [state](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(state->mutex);
        Json* g = group(*state, r.params.at("id"));
        if (!g) return error(404, "grupo_nao_encontrado");
        // Only these four fields can be changed here; "id", "projectId" and "members" are ignored
        // when sent. Members go through their own routes.
        if (body.is_object())
            for (auto& [k, v] : body.items())
                if (k == "name" || k == "icon" || k == "color" || k == "context") (*g)[k] = v;
        return ok(Json{{"group", *g}});
    });
    fake.route("DELETE", "/api/v1/groups/{id}", [state](const Request& r) {
        std::lock_guard lock(state->mutex);
        auto& groups = state->groups;
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            if ((*it)["id"] != r.params.at("id")) continue;
            groups.erase(it);
            return ok(Json{{"ok", true}});
        }
        return error(404, "grupo_nao_encontrado");
    });
    fake.route("POST", "/api/v1/groups/{id}/members", [state](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(state->mutex);
        Json* g = group(*state, r.params.at("id"));
        if (!g) return error(404, "grupo_nao_encontrado");
        // On this non-const body, operator[] adds a null for a missing "emails", which then fails
        // is_array, so the reply is the unchanged member list. Addresses already present, or
        // repeated within the request, are added once; the comparison is exact, including case.
        if (body.is_object() && body["emails"].is_array())
            for (const auto& e : body["emails"])
                if (std::find((*g)["members"].begin(), (*g)["members"].end(), e) == (*g)["members"].end())
                    (*g)["members"].push_back(e);
        return ok(Json{{"members", (*g)["members"]}});
    });
    fake.route("DELETE", "/api/v1/groups/{id}/members", [state](const Request& r) {
        std::lock_guard lock(state->mutex);
        Json* g = group(*state, r.params.at("id"));
        if (!g) return error(404, "grupo_nao_encontrado");
        auto email = r.query_value("email").value_or("");
        Json kept = Json::array();
        for (const auto& e : (*g)["members"])
            if (e != email) kept.push_back(e);
        // Checked before the list is stored, so a refused removal leaves the group as it was:
        // removing the only member of "grupo-geral" gets 409. An address that isn't a member
        // removes nothing and gets 200 with the same list.
        if (kept.empty()) return error(409, "grupo_ficaria_vazio");
        (*g)["members"] = kept;
        return ok(Json{{"members", kept}});
    });

    // These lists are empty for whatever id is asked, without looking the group or project up in
    // the state.
    auto no_meetings = [](const Request&) { return Reply::json(200, R"({"meetings":[]})"); };
    fake.route("GET", "/api/v1/meetings/unfiled", no_meetings);
    fake.route("GET", "/api/v1/groups/{id}/meetings", no_meetings);
    fake.route("GET", "/api/v1/projects/{id}/meetings", no_meetings);
    fake.route("POST", "/api/v1/sessions", [](const Request&) { return Reply::json(200, "{}"); });

    // The organisation's directory: the seeded users of its domain and a few people who are in
    // no project of the workspace.
    auto seed = fake.seed();
    // Filled here once and only read by the two handlers that share it, so it needs no mutex.
    auto people = std::make_shared<std::vector<DirectoryEntry>>();
    for (const auto& u : seed.users)
        if (u.email.ends_with("@" + seed.domain)) people->push_back({u.id, u.name, u.email, nullptr, "Tecnologia"});
    people->push_back({"u-daniela", "Daniela Rocha", "daniela.rocha@" + seed.domain, "Designer", "Produto"});
    people->push_back({"u-eduardo", "Eduardo Martins", "eduardo.martins@" + seed.domain, "Analista", "Dados"});
    people->push_back({"u-fabia", "Fábia Nunes", "fabia.nunes@" + seed.domain, nullptr, "Financeiro"});
    fake.route("GET", "/api/v1/directory", [people](const Request& r) {
        auto q = lower_ascii(r.query_value("q").value_or(""));
        Json hits = Json::array();
        for (const auto& p : *people) {
            // An empty query finds nobody rather than everybody. Otherwise a match anywhere in the
            // name or the address is enough, ignoring ASCII case: "ROCHA" finds Daniela Rocha by
            // either.
            if (q.empty() || (lower_ascii(p.name).find(q) == std::string::npos &&
                              lower_ascii(p.email).find(q) == std::string::npos))
                continue;
            Json hit{{"id", p.id}, {"name", p.name}, {"email", p.email}};
            // The key is left out when there is no job title, whereas the profile below sends it
            // as null.
            if (p.job_title) hit["jobTitle"] = p.job_title;
            hits.push_back(hit);
        }
        return ok(Json{{"people", hits}});
    });
    fake.route("GET", "/api/v1/directory/profile", [people](const Request& r) {
        auto email = lower_ascii(r.query_value("email").value_or(""));
        for (const auto& p : *people) {
            // Only the requested address is lowercased, so entries must hold lowercase addresses
            // to be found. Without "email" the search is for an empty string, which matches no
            // entry, and the reply is 404.
            if (p.email != email) continue;
            Json card{{"id", p.id},           {"name", p.name},     {"email", p.email},
                      {"image", nullptr},     {"active", true},     {"jobTitle", p.job_title ? Json(p.job_title) : Json()},
                      {"sector", p.sector},   {"manager", nullptr}, {"projects", Json::array()}};
            return ok(card);
        }
        return Reply::json(404, "{}");
    });

    // Who among a meeting's voices the asked person is: the voice whose hint carries the
    // person's first name is likely, the others share what is left.
    fake.route("POST", "/api/v1/meetings/speakers", [](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body["labels"].is_array() || !body["person"].is_object())
            return error(400, "pedido_invalido");
        auto name = lower_ascii(body["person"].value("name", ""));
        // Without a space, find gives npos and substr keeps the whole name: "ana souza" gives
        // "ana", and "ana" stays "ana".
        auto first = name.substr(0, name.find(' '));
        std::string likely;
        if (body["hints"].is_array())
            for (const auto& h : body["hints"])
                if (!first.empty() && lower_ascii(h.value("hint", "")).find(first) != std::string::npos)
                    likely = h.value("label", "");
        Json chances = Json::object();
        const auto& labels = body["labels"];
        for (const auto& l : labels) {
            auto label = l.get<std::string>();
            // With no matching hint the voices are equally likely: four labels get 0.25 each. An
            // empty label list never gets to the division and gives an empty object.
            if (likely.empty()) chances[label] = 1.0 / static_cast<double>(labels.size());
            else chances[label] = label == likely ? 0.9 : 0.1 / static_cast<double>(labels.size());
        }
        return ok(Json{{"chances", chances}});
    });

    // The calendar around the current day, so the agenda always has something on: one meeting
    // under way (since ten minutes ago, or since midnight), one later today and one in two days.
    fake.route("GET", "/graph/v1.0/me/calendarView", [&fake](const Request&) {
        constexpr std::int64_t minute = 60'000;
        std::int64_t now = fake.now_ms();
        // The later of the two starts keeps the meeting within the current local day. At 14:00 it
        // runs from 13:50 to 14:20; at 00:04, ten minutes earlier would be yesterday, so it runs
        // from 00:00 to 00:30.
        std::int64_t running = std::max(now - 10 * minute, local_midnight_ms(now));
        Json value = Json::array();
        value.push_back(calendar_event("evt-1", "ical-diaria", "Diária do portal", running, running + 30 * minute, true,
                                       {{"Bruno Lima", "bruno.lima@zel.app"}}));
        value.push_back(calendar_event("evt-2", "ical-revisao", "Revisão de arquitetura", now + 120 * minute,
                                       now + 180 * minute, false, {}));
        // 1440 minutes make a day, so this starts exactly 48 hours from now and lasts 90 minutes.
        value.push_back(calendar_event("evt-3", "ical-planejamento", "Planejamento trimestral", now + 2 * 1440 * minute,
                                       now + 2 * 1440 * minute + 90 * minute, true,
                                       {{"Bruno Lima", "bruno.lima@zel.app"}, {"Carla Externa", "carla@externo.com"}}));
        return ok(Json{{"value", value}});
    });
}

} // namespace zel::fake
