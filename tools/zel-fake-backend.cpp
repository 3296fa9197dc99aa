// Runs the fake backend and sign-in provider with seeded data, so the app can be tried
// locally:
//   zel-fake-backend [--port N] [--token-lifetime SECONDS] [--releases FOLDER]
//   ZEL_BACKEND_URL=<printed url> zel-desktop
// Prints one line "ZEL_FAKE_BACKEND_URL=http://127.0.0.1:<port>" and serves until
// interrupted.
//
// Controls for end-to-end tests (this stand-in only):
//   --token-lifetime 30          id tokens that the app must renew before every request
//   POST /__fake/refuse-refresh  the next refresh grant is refused, which ends the session
//   POST /__fake/sign-in-as      {"email"}: the next sign-ins are this seeded user's (a second
//                                program against the same backend signs in as someone else)
//   POST /__fake/rooms           opens a live room: {"id","url","token"}
//   POST /__fake/meetings        the server holds this meeting (its upload body: "id", "title",
//                                "startedAtMs", "projectId", "groupId", …) with no segments
//   POST /__fake/rooms/drop      every live room and every board room drops its open sockets:
//                                {"dropped": n}
//   POST /__fake/rooms/refuse    {"refuse": bool}: every live room's socket refuses new
//                                connections (403) from now on, or takes them again: {"rooms": n}
//                                (with /__fake/rooms/drop, a room that does not come back)
//   GET  /__fake/rooms/audio     what each live room's socket received: [{"id", "rate",
//                                "connections", "binaryFrames", "frameBytes" (the distinct sizes),
//                                "hintsFirst" (per connection: its first message was the hints),
//                                "segmentsSent" (the segments its speech made, sent)}]
//   GET  /__fake/rooms/messages  the messages (text frames, as JSON) every live room's socket
//                                received, in order: [{"room", "message"}]
//   GET  /__fake/sessions        the transcription session points received, in order
//   POST /__fake/costs           {"room" or "meeting", "cost"} or {"project", "usd"}: what the
//                                cost routes answer for it from now on
//   POST /__fake/dictation       opens a chat dictation socket, handed out by the dictation
//                                credential route from now on (it announces itself ready)
//   POST /__fake/dictation/send  {"message"}: that socket sends this text frame (a turn, say)
//   POST /__fake/dictation/close {"code", "reason"}: that socket closes ("silencio", say)
//   POST /__fake/ai/stream       {"count", "rate", "route"}: the next answer of /meetings/ask
//                                (of a plug-in's AI route with "route": "plugin") streams
//                                `count` deltas at `rate` a second, each text "t=<µs since the
//                                epoch when it was written>;" padded to 20-40 bytes (benchmarks)
//   POST /__fake/plugins/sites   the plug-in list holds the test site's three plug-ins from now
//                                on: "demo", "outro" and "hostil" (fake::PluginServer::site_list)
//   GET  /__fake/plugins/ia/streams  the plug-in AI route's slow answers (a turn whose message
//                                holds "devagar"): [{"plugin", "pieces", "clientGone"}]
//   POST /__fake/boards/notifications  a new unread board notice: {"kind", "actorName",
//                                "actorEmail", "boardId", "boardTitle", "cardId", "cardTitle",
//                                "snippet", "to" (the recipient's e-mail; absent: every user)} → {"id"}
//   POST /__fake/boards/my-cards {"email", "cards"}: what GET /boards/my-cards answers that user
//   GET  /__fake/boards/notifications/read  the notice ids the program marked read: ["…"]
//   GET  /__fake/boards/announced  the images announced so far: [{"place" ("boards" or "rooms"),
//                                "owner" (the board or room id), "fileId", "mimeType", "size"}]
//   GET  /__fake/boards/files?place=boards|rooms&owner=…&file=…  an uploaded image:
//                                {"base64", "contentType"}, or 404
//   POST /__fake/ata-templates/held  {"templateId", "email", "name"}: someone else holds that
//                                template's editing lock from now on
//   GET  /__fake/ata-templates/lock?templateId=…  {"holder"}: the e-mail of the lock's holder, or null
//   GET  /__fake/atas/uploads    the document uploads received, in order: [{"path", "baseHash",
//                                "size"}]
//   POST /__fake/once            {"method", "path", "answer"}: the next request to the route of
//                                that pattern ("/api/v1/live/meetings/{room}/enhanced", say) gets
//                                an AI answer streaming the text `answer`; with "status" (and
//                                "body", a JSON text) instead of "answer", that reply; with
//                                "drop": true, no reply (the connection is closed)
//   POST /__fake/chat/proposal   picks the note-proposal block the chat's answers end with:
//                                {"acao", "id", "titulo", "pasta", "content"}, {"block": "…"} as
//                                written, or {} for none again (fake_backend/ai_routes.hpp)
//   POST /__fake/chat/hold       the next chat answer sends its head and waits for (with
//                                {"path"}, the next answer of that AI route, after its status)
//   POST /__fake/chat/release    which streams the held answers: {"released": n}
//   GET  /__fake/requests?method=M&path=P  the bodies of the requests received so far whose
//                                method is M and whose path starts with P, in order (each as
//                                JSON when it parses, else as text)
//   --releases FOLDER            a release host for the updater: GET /releases/<file> answers
//                                FOLDER/<file> as it is at that moment ("latest.json", packages),
//                                packages paced so their download takes a moment
//   --engines FOLDER             plug-in engines: each FOLDER/<id>/<versao>/linux-x86_64.tar.gz and
//                                its ".minisig" served on the HTTPS port, and a plug-in site
//                                /plugin-sites/<id>/ whose manifest names that engine
//                                (fake::EngineServer); POST /__fake/engines/down {"down": bool}
//                                makes the package routes drop every connection
//
// AI: the agent routes answer short streamed answers built from their requests
// (fake::install_ai_routes); a plug-in's agents answer the same way (fake::PluginServer).
//
// Sync and backups: uploaded meetings and their segments, the sweep, room state, enhanced notes
// and tips are kept in memory (fake::SyncServer); rooms are deleted by their participants and
// costs answered by fake::CatalogRoutes; backups go to a loopback object storage through
// presigned addresses (fake::ObjectStorage, fake::BackupServer). Minutes templates and generated
// minutes are kept in memory, their documents in the same storage (fake::MinutesServer); the
// meeting type "tipo-diaria" starts with two templates; saved documents are answered after 0.6 s.
// presigned addresses (fake::ObjectStorage, fake::BackupServer); board and meeting images go to
// the same storage. Boards (fake::BoardServer) start with Ana's kanban "Lançamento do portal"
// shared with Bruno, her whiteboard "Mapa de ideias", and Bruno's kanban "Roadmap 2026" shared
// with Ana; Ana has two notices from Bruno (one of them unread) and four cards due around today. The plug-in list holds one demo plug-in whose site is on the HTTPS port
// (fake::PluginServer).
//
// Live rooms: every room socket (ws://…/rooms/<id>/socket) answers "ready" at 16 kHz and
// turns speech into transcript segments: a burst of audio followed by 600 ms of quiet becomes
// one segment with the next phrase of `zel::fake::default_phrases()`; silence gives nothing.
// The live-room routes (join, heartbeat, leave, invitations, the running rooms and the shared
// note's server copy) keep their rooms in memory, their state in the server's copy of rooms
// above; the rooms relay the shared note between the programs that follow it. One room runs from the start: "Daily do portal",
// opened by Bruno Lima (meeting key "portal-daily").
#include "fake_backend/ai_routes.hpp"
#include "fake_backend/backup_routes.hpp"
#include "fake_backend/board_routes.hpp"
#include "fake_backend/catalog_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/engine_routes.hpp"
#include "fake_backend/plugin_routes.hpp"
#include "fake_backend/fake_room.hpp"
#include "fake_backend/live_routes.hpp"
#include "fake_backend/minutes_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "fake_backend/release_routes.hpp"
#include "fake_backend/sync_routes.hpp"
#include "fake_backend/workspace_routes.hpp"

#include "lib/base64.hpp"

#include <chrono>
#include <csignal>
#include <thread>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    unsigned short port = 0;
    zel::fake::Seed seed;
    std::string releases, engines;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = static_cast<unsigned short>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--token-lifetime") == 0 && i + 1 < argc) {
            seed.token_lifetime_s = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--releases") == 0 && i + 1 < argc) {
            releases = argv[++i];
        } else if (std::strcmp(argv[i], "--engines") == 0 && i + 1 < argc) {
            engines = argv[++i];
        } else {
            std::fprintf(stderr, "uso: zel-fake-backend [--port N] [--token-lifetime SEGUNDOS] [--releases PASTA] "
                                 "[--engines PASTA]\n");
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server's threads inherit the mask

    zel::fake::FakeBackend fake(seed, port);
    zel::fake::install_workspace_routes(fake);
    zel::fake::install_ai_routes(fake);
    if (!releases.empty()) zel::fake::install_release_routes(fake, releases);
    // The server's copy of what the program uploads, and backups in a loopback object
    // storage: kept in memory for as long as this program runs.
    auto meetings = std::make_shared<zel::fake::SyncServer>(fake);
    zel::fake::CatalogRoutes catalog(fake, *meetings);
    zel::fake::ObjectStorage bucket(fake);
    zel::fake::BackupServer backups(fake, bucket);
    // Minutes: the type "Diária" has two templates; a generation streams its progress for a
    // couple of seconds, in pieces cut inside its characters.
    zel::fake::MinutesServer minutes(fake, bucket);
    minutes.seed_templates("tipo-diaria");
    {
        zel::fake::MinutesServer::Generation generation;
        for (std::size_t at = 23; at < 400; at += 29) generation.cuts.push_back(at);
        generation.pause = std::chrono::milliseconds(250);
        minutes.set_generation(std::move(generation));
    }
    minutes.set_upload_pause(std::chrono::milliseconds(600)); // "Sending…" stays a moment
    fake.route("POST", "/__fake/ata-templates/held", [&minutes](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("templateId") || !body["templateId"].is_string())
            return zel::fake::Reply::empty(400);
        minutes.hold_lock(body["templateId"].get<std::string>(), body.value("email", "ana.souza@zel.app"),
                          body.value("name", "Ana Souza"));
        return zel::fake::Reply::empty(204);
    });
    fake.route("GET", "/__fake/ata-templates/lock", [&minutes](const zel::fake::Request& r) {
        auto holder = minutes.lock_holder(r.query_value("templateId").value_or(""));
        nlohmann::ordered_json body = {{"holder", holder ? nlohmann::ordered_json(*holder) : nlohmann::ordered_json(nullptr)}};
        return zel::fake::Reply::json(200, body.dump());
    });
    fake.route("GET", "/__fake/atas/uploads", [&minutes](const zel::fake::Request&) {
        auto all = nlohmann::ordered_json::array();
        for (const auto& u : minutes.uploads())
            all.push_back({{"path", u.path}, {"baseHash", u.base_hash}, {"size", u.bytes.size()}});
        return zel::fake::Reply::json(200, all.dump());
    });
    zel::fake::BoardServer boards(fake, bucket);
    zel::fake::PluginServer plugins(fake);
    zel::fake::EngineServer engine_server(fake);
    if (!engines.empty()) engine_server.publish_folder(engines);
    fake.route("POST", "/__fake/engines/down", [&engine_server](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        engine_server.set_down(body.is_object() && body.value("down", false));
        return zel::fake::Reply::empty(204);
    });
    fake.route("GET", "/__fake/plugins/ia/streams", [&plugins](const zel::fake::Request&) {
        auto all = nlohmann::ordered_json::array();
        for (const auto& slow : plugins.slow_streams())
            all.push_back({{"plugin", slow.plugin}, {"pieces", slow.pieces}, {"clientGone", slow.client_gone}});
        return zel::fake::Reply::json(200, all.dump());
    });
    fake.route("POST", "/__fake/plugins/sites", [&plugins, &fake](const zel::fake::Request&) {
        plugins.set_list(zel::fake::PluginServer::site_list(fake.https_url() + "/plugin-sites"));
        return zel::fake::Reply::empty(204);
    });
    const zel::fake::BoardServer::Member ana{"ana.souza@zel.app", "Ana Souza"};
    const zel::fake::BoardServer::Member bruno{"bruno.lima@zel.app", "Bruno Lima"};
    boards.add_board({.id = "b-lancamento", .kind = "kanban", .title = "Lançamento do portal", .owner = ana,
                      .others = {bruno}, .created_at = "2025-01-06T09:00:00Z", .updated_at = "2025-01-10T12:00:00Z"});
    boards.add_board({.id = "b-ideias", .kind = "lousa", .title = "Mapa de ideias", .owner = ana,
                      .created_at = "2025-01-07T09:00:00Z", .updated_at = "2025-01-08T15:30:00Z"});
    boards.add_board({.id = "b-roadmap", .kind = "kanban", .title = "Roadmap 2026", .owner = bruno, .others = {ana},
                      .created_at = "2025-01-02T09:00:00Z", .updated_at = "2025-01-09T10:00:00Z"});
    {
        // Days around today (UTC), as YYYY-MM-DD.
        auto day = [&fake](int offset) {
            return zel::lib::iso_utc(fake.now_ms() + std::int64_t{offset} * 86'400'000).substr(0, 10);
        };
        auto card = [](const char* board, const char* board_title, const char* id, const char* title,
                       nlohmann::ordered_json due, int number, const char* column) {
            return nlohmann::ordered_json{{"board", {{"id", board}, {"title", board_title}}},
                                          {"card",
                                           {{"id", id},
                                            {"title", title},
                                            {"due", due},
                                            {"number", number},
                                            {"column", column},
                                            {"labels", nlohmann::ordered_json::array()}}}};
        };
        nlohmann::ordered_json cards = nlohmann::ordered_json::array();
        cards.push_back(card("b-lancamento", "Lançamento do portal", "c-1", "Revisar o contrato", day(-2), 1, "Fazendo"));
        cards.push_back(card("b-lancamento", "Lançamento do portal", "c-2", "Fechar o cronograma", day(0), 2, "A fazer"));
        cards.push_back(card("b-roadmap", "Roadmap 2026", "c-7", "Pesquisa com clientes", day(3), 7, "A fazer"));
        cards.push_back(card("b-roadmap", "Roadmap 2026", "c-9", "Ideias soltas", nullptr, 9, ""));
        boards.set_my_cards(ana.email, cards.dump());
    }
    boards.add_notice({.to = ana.email,
                       .kind = "assigned",
                       .actor_name = "Bruno Lima",
                       .actor_email = "bruno.lima@zel.app",
                       .board_id = "b-lancamento",
                       .board_title = "Lançamento do portal",
                       .card_id = "c-1",
                       .card_title = "Revisar o contrato",
                       .read_at = "2025-01-10T12:00:00Z"});
    boards.add_notice({.to = ana.email,
                       .kind = "mention",
                       .actor_name = "Bruno Lima",
                       .actor_email = "bruno.lima@zel.app",
                       .board_id = "b-lancamento",
                       .board_title = "Lançamento do portal",
                       .card_id = "c-2",
                       .card_title = "Fechar o cronograma",
                       .snippet = "@Ana pode conferir as datas?"});
    fake.route("POST", "/__fake/boards/notifications", [&boards](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object()) return zel::fake::Reply::empty(400);
        auto text = [&body](const char* key, const char* otherwise) {
            return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string(otherwise);
        };
        zel::fake::BoardServer::Notice notice;
        notice.kind = text("kind", "mention");
        notice.actor_name = text("actorName", "Bruno Lima");
        notice.actor_email = text("actorEmail", "bruno.lima@zel.app");
        notice.board_id = text("boardId", "b-lancamento");
        notice.board_title = text("boardTitle", "Lançamento do portal");
        notice.card_id = text("cardId", "c-1");
        notice.card_title = text("cardTitle", "Revisar o contrato");
        if (body.contains("snippet") && body["snippet"].is_string()) notice.snippet = body["snippet"].get<std::string>();
        notice.to = text("to", "");
        auto id = boards.add_notice(std::move(notice));
        return zel::fake::Reply::json(200, nlohmann::ordered_json{{"id", id}}.dump());
    });
    fake.route("POST", "/__fake/boards/my-cards", [&boards](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("cards") ||
            !body["cards"].is_array())
            return zel::fake::Reply::empty(400);
        boards.set_my_cards(body["email"].get<std::string>(), body["cards"].dump());
        return zel::fake::Reply::empty(204);
    });
    fake.route("GET", "/__fake/boards/notifications/read", [&boards](const zel::fake::Request&) {
        return zel::fake::Reply::json(200, nlohmann::ordered_json(boards.read_marks()).dump());
    });
    fake.route("GET", "/__fake/boards/announced", [&boards](const zel::fake::Request&) {
        auto all = nlohmann::ordered_json::array();
        for (const auto& a : boards.announced())
            all.push_back({{"place", a.place}, {"owner", a.owner}, {"fileId", a.file_id}, {"mimeType", a.mime_type},
                           {"size", a.size}});
        return zel::fake::Reply::json(200, all.dump());
    });
    fake.route("GET", "/__fake/boards/files", [&bucket](const zel::fake::Request& r) {
        auto key = zel::fake::BoardServer::object_key(r.query_value("place").value_or(""), r.query_value("owner").value_or(""),
                                                      r.query_value("file").value_or(""));
        auto bytes = bucket.object(key);
        if (!bytes) return zel::fake::Reply::empty(404);
        nlohmann::ordered_json body = {{"base64", zel::lib::base64_encode(*bytes)},
                                       {"contentType", bucket.content_type(key).value_or("")}};
        return zel::fake::Reply::json(200, body.dump());
    });
    fake.route("POST", "/__fake/meetings", [meetings](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) return zel::fake::Reply::empty(400);
        const auto id = body["id"].get<std::string>();
        meetings->hold(id, std::move(body), 0);
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/costs", [&catalog](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        auto text = [&body](const char* key) {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
        };
        if (!text("project").empty() && body.contains("usd") && body["usd"].is_number()) {
            catalog.set_project_cost(text("project"), body["usd"].get<double>());
        } else if (!text("room").empty() && body.contains("cost")) {
            catalog.set_room_cost(text("room"), body["cost"]);
        } else if (!text("meeting").empty() && body.contains("cost")) {
            catalog.set_meeting_cost(text("meeting"), body["cost"]);
        } else {
            return zel::fake::Reply::empty(400);
        }
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/sign-in-as", [&fake](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string()) return zel::fake::Reply::empty(400);
        fake.set_login_email(body["email"].get<std::string>());
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/refuse-refresh", [&fake](const zel::fake::Request&) {
        fake.once("POST", "/entra/oauth2/v2.0/token",
                  zel::fake::Reply::json(400, R"({"error":"invalid_grant","error_description":"AADSTS700082: revoked"})"));
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/once", [&fake](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        auto text = [&body](const char* key) {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
        };
        const auto method = text("method");
        const auto route = text("path");
        if (method.empty() || route.empty()) return zel::fake::Reply::empty(400);
        if (body.contains("answer")) {
            fake.once(method, route, zel::fake::Reply::events(zel::fake::answer_events(text("answer"))));
        } else if (body.value("drop", false)) {
            fake.once(method, route, zel::fake::Reply::dropped());
        } else {
            const int status = body.value("status", 0);
            if (status < 200 || status > 599) return zel::fake::Reply::empty(400);
            fake.once(method, route, zel::fake::Reply::json(status, text("body")));
        }
        return zel::fake::Reply::empty(204);
    });
    fake.route("GET", "/__fake/requests", [&fake](const zel::fake::Request& r) {
        const auto method = r.query_value("method").value_or("");
        const auto prefix = r.query_value("path").value_or("");
        auto bodies = nlohmann::ordered_json::array();
        for (const auto& seen : fake.requests()) {
            if (seen.method != method || seen.path.rfind(prefix, 0) != 0) continue;
            auto parsed = nlohmann::ordered_json::parse(seen.body, nullptr, false);
            bodies.push_back(parsed.is_discarded() ? nlohmann::ordered_json(seen.body) : parsed);
        }
        return zel::fake::Reply::json(200, bodies.dump());
    });
    fake.route("POST", "/__fake/ai/stream", [&fake](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object()) return zel::fake::Reply::empty(400);
        const auto count = body.value("count", 0);
        const auto rate = body.value("rate", 0);
        if (count <= 0 || rate <= 0) return zel::fake::Reply::empty(400);
        auto stream = std::make_shared<zel::fake::LiveBody>();
        const bool plugin = body.value("route", std::string()) == "plugin";
        fake.once("POST", plugin ? "/api/v1/plugins/{id}/ia" : "/api/v1/meetings/ask", zel::fake::Reply::live_body(stream));
        std::thread([stream, count, rate] {
            using namespace std::chrono;
            while (!stream->started()) std::this_thread::sleep_for(milliseconds(1));
            const auto start = steady_clock::now();
            for (int i = 0; i < count && !stream->client_gone(); ++i) {
                std::this_thread::sleep_until(start + microseconds(1'000'000LL * i / rate));
                const auto at = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
                std::string text = "t=" + std::to_string(at) + ";";
                text.append(static_cast<std::size_t>(20 + i % 21) > text.size() ? 20 + i % 21 - text.size() : 0, 'x');
                stream->send(zel::fake::sse({{"type", "delta"}, {"text", text}}));
            }
            stream->send(zel::fake::sse({{"type", "done"}, {"text", ""}}));
            stream->end();
        }).detach();
        return zel::fake::Reply::empty(204);
    });
    auto live = zel::fake::install_live_routes(fake, /*speech=*/true, meetings);
    live->seed("Daily do portal", {"bruno.lima@zel.app", "Bruno Lima"}, "portal-daily");
    zel::fake::RoomScript rooms;
    rooms.speech = zel::fake::SpeechSegments{};
    rooms.relay = true;
    fake.open_rooms_on_demand(rooms);
    struct Dictation {
        std::mutex mutex;
        std::shared_ptr<zel::fake::FakeRoom> socket;
        std::shared_ptr<zel::fake::FakeRoom> get() {
            std::lock_guard lock(mutex);
            return socket;
        }
    };
    auto dictation = std::make_shared<Dictation>();
    fake.route("POST", "/__fake/dictation", [&fake, dictation](const zel::fake::Request&) {
        auto socket = fake.open_dictation(zel::fake::RoomScript{});
        std::lock_guard lock(dictation->mutex);
        dictation->socket = socket;
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/dictation/send", [dictation](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        auto socket = dictation->get();
        if (!socket || !body.is_object() || !body.contains("message") || !body["message"].is_string())
            return zel::fake::Reply::empty(400);
        socket->send(body["message"].get<std::string>());
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/dictation/close", [dictation](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        auto socket = dictation->get();
        if (!socket || !body.is_object()) return zel::fake::Reply::empty(400);
        const int code = body.value("code", 1000);
        if (code < 0 || code > 4999) return zel::fake::Reply::empty(400);
        socket->close(static_cast<std::uint16_t>(code), body.value("reason", std::string()));
        return zel::fake::Reply::empty(204);
    });
    fake.route("POST", "/__fake/rooms", [&fake, rooms](const zel::fake::Request&) {
        auto room = fake.open_room(rooms);
        nlohmann::ordered_json body = {{"id", room->id()}, {"url", room->url()}, {"token", room->token()}};
        return zel::fake::Reply::json(200, body.dump());
    });
    fake.route("POST", "/__fake/rooms/drop", [live, &boards](const zel::fake::Request&) {
        std::size_t dropped = 0;
        auto sockets = boards.rooms();
        for (const auto& id : live->room_ids()) sockets.push_back(live->socket(id));
        for (const auto& socket : sockets) {
            if (!socket || socket->open_connections() == 0) continue;
            dropped += socket->open_connections();
            socket->drop();
        }
        return zel::fake::Reply::json(200, nlohmann::ordered_json{{"dropped", dropped}}.dump());
    });
    fake.route("POST", "/__fake/rooms/refuse", [live](const zel::fake::Request& r) {
        auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("refuse") || !body["refuse"].is_boolean())
            return zel::fake::Reply::empty(400);
        const bool refuse = body["refuse"].get<bool>();
        std::size_t refusing = 0;
        for (const auto& id : live->room_ids()) {
            auto socket = live->socket(id);
            if (!socket) continue;
            auto script = socket->script();
            script.accept = !refuse;
            socket->set_script(std::move(script));
            ++refusing;
        }
        return zel::fake::Reply::json(200, nlohmann::ordered_json{{"rooms", refusing}}.dump());
    });
    fake.route("GET", "/__fake/rooms/audio", [live](const zel::fake::Request&) {
        auto all = nlohmann::ordered_json::array();
        for (const auto& id : live->room_ids()) {
            auto socket = live->socket(id);
            if (!socket) continue;
            std::set<std::size_t> sizes;
            std::size_t binary = 0;
            std::map<std::size_t, bool> hints_first; // connection → its first text was the hints
            for (const auto& f : socket->frames()) {
                if (f.binary) {
                    ++binary;
                    sizes.insert(f.size);
                } else if (!hints_first.contains(f.connection)) {
                    hints_first[f.connection] = f.json.is_object() && f.json.value("type", "") == "hints";
                }
            }
            auto firsts = nlohmann::ordered_json::array();
            for (const auto& [connection, hints] : hints_first) firsts.push_back(hints);
            auto ready = nlohmann::ordered_json::parse(socket->script().ready.value_or("{}"), nullptr, false);
            all.push_back({{"id", id},
                           {"rate", ready.is_object() ? ready.value("sampleRate", 0) : 0},
                           {"connections", socket->connections()},
                           {"binaryFrames", binary},
                           {"frameBytes", sizes},
                           {"hintsFirst", firsts},
                           {"segmentsSent", socket->segments_sent()}});
        }
        return zel::fake::Reply::json(200, all.dump());
    });
    fake.route("GET", "/__fake/rooms/messages", [live](const zel::fake::Request&) {
        auto all = nlohmann::ordered_json::array();
        for (const auto& id : live->room_ids())
            if (auto socket = live->socket(id))
                for (auto& message : socket->messages()) all.push_back({{"room", id}, {"message", std::move(message)}});
        return zel::fake::Reply::json(200, all.dump());
    });
    fake.route("GET", "/__fake/sessions", [&fake](const zel::fake::Request&) {
        auto points = nlohmann::ordered_json::array();
        for (const auto& r : fake.requests())
            if (r.method == "POST" && r.path == "/api/v1/sessions")
                points.push_back(nlohmann::ordered_json::parse(r.body, nullptr, false));
        return zel::fake::Reply::json(200, points.dump());
    });
    std::printf("ZEL_FAKE_BACKEND_URL=%s\n", fake.url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
