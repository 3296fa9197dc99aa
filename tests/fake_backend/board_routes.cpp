/*
 * Plays the board side of a fake backend, all in memory: boards and members, notices, scripted
 * cards, files, live rooms and stored documents. The constructor registers the routes, and
 * handlers and the tests' public methods work on one shared State under its mutex. A board request
 * usually passes from identity token to board lookup to membership before anything changes, then
 * answers JSON. Merging document updates and opening a room happen with the mutex released, so
 * those paths look at the State again afterwards.
 */
#include "board_routes.hpp"

#include "auth/session.hpp"
#include "fake_room.hpp"
#include "replies.hpp"
#include "lib/clock.hpp"
#include "lib/process.hpp"
#include "support/build_paths.hpp"
#include "support/hang_limit.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <variant>

namespace zel::fake {

using Json = nlohmann::ordered_json;

// The member functions here take no lock; whoever calls them must already hold the mutex.
struct BoardServer::State {
    mutable std::mutex mutex;
    ObjectStorage storage;
    std::vector<Board> boards;                      // oldest first
    std::map<std::string, std::string> my_cards;    // by e-mail, JSON arrays
    std::vector<Notice> notices; // oldest first
    std::vector<std::string> read_marks;
    std::vector<Announced> announced;
    std::map<std::string, std::shared_ptr<FakeRoom>> rooms;          // by board id
    // Grows by one with each posted update and shrinks when a merge replaces the entries it
    // covered.
    std::map<std::string, std::vector<std::string>> documents;       // by board id: stored updates, base64
    // Shared by boards and notices: a first board takes "board-1" and a notice after it "aviso-2".
    int next = 1;

    explicit State(ObjectStorage s) : storage(std::move(s)) {}

    // An empty recipient matches everybody; otherwise the comparison is exact, letter case
    // included.
    static bool meant_for(const Notice& n, const std::string& email) { return n.to.empty() || n.to == email; }

    std::size_t unread(const std::string& email) const {
        std::size_t n = 0;
        for (const auto& x : notices) n += !x.read_at && meant_for(x, email) ? 1 : 0;
        return n;
    }

    // The pointer leads into the vector, so it holds only while the mutex is held and no board is
    // added or erased.
    Board* find(const std::string& id) {
        for (auto& b : boards)
            if (b.id == id) return &b;
        return nullptr;
    }
};

namespace {

using replies::error;
using replies::optional_text;
using replies::text_at;

// Weaker than member_email: a valid token without an e-mail is enough here, which is what the file
// routes ask for.
bool signed_in(const Request& r) { return auth::read_claims(r.bearer()).has_value(); }

// The caller's e-mail (lower case), or nothing without a valid identity token.
std::optional<std::string> member_email(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (!claims || !claims->email) return std::nullopt;
    std::string email = *claims->email;
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    for (auto& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return email;
}

// Nothing comes back both for an invalid token and for a valid one that carries no name.
std::optional<std::string> caller_name(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (!claims) return std::nullopt;
    return claims->name;
}

// Ignores letter case, so "Ana@X" equals "ana@x". Comparing the lengths first keeps b[i] within
// range in the loop.
bool same_email(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The owner is kept apart from the others, so both places have to be looked at.
bool is_member(const BoardServer::Board& b, const std::string& email) {
    if (same_email(b.owner.email, email)) return true;
    for (const auto& m : b.others)
        if (same_email(m.email, email)) return true;
    return false;
}

// A missing name is written as null, so the member object has both fields either way.
Json member_json(const BoardServer::Member& m) {
    return Json{{"email", m.email}, {"name", m.name ? Json(*m.name) : Json(nullptr)}};
}

// The owner goes first in the members list and is also named in "ownerEmail".
Json board_json(const BoardServer::Board& b) {
    Json members = Json::array();
    members.push_back(member_json(b.owner));
    for (const auto& m : b.others) members.push_back(member_json(m));
    return Json{{"id", b.id},          {"kind", b.kind},          {"title", b.title},
                {"createdAt", b.created_at}, {"updatedAt", b.updated_at}, {"ownerEmail", b.owner.email},
                {"members", members}};
}

Json with_board(const BoardServer::Board& b) { return Json{{"board", board_json(b)}}; }

// A rough check: text on both sides of the first "@" and no space. "a@b" passes; "@b" fails as the
// "@" is at 0, and "a@" fails because 1 + 1 is not below its size of 2.
bool email_ok(const std::string& email) {
    auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() && email.find(' ') == std::string::npos;
}

Json notice_json(const BoardServer::Notice& n) {
    return Json{{"id", n.id},
                {"kind", n.kind},
                {"actor", {{"name", n.actor_name}, {"email", n.actor_email}}},
                {"board", {{"id", n.board_id}, {"title", n.board_title}}},
                {"card", {{"id", n.card_id}, {"title", n.card_title}}},
                {"snippet", optional_text(n.snippet)},
                {"createdAt", n.created_at},
                {"readAt", optional_text(n.read_at)}};
}

} // namespace

// Upload, download and delete all build their key here, so they meet at the same object: "boards",
// "b1" and "f1" give "boards/b1/f1".
std::string BoardServer::object_key(std::string_view place, std::string_view owner, std::string_view file_id) {
    return std::string(place) + "/" + std::string(owner) + "/" + std::string(file_id);
}

// The backend is kept by address for its clock, so it must outlive this object and any later
// add_board or add_notice call.
BoardServer::BoardServer(FakeBackend& fake, ObjectStorage storage)
    : fake_(&fake), state_(std::make_shared<State>(std::move(storage))) {
    auto s = state_;

    // One file store per place: the board's files and the live room's files.
    auto files = [&fake, s](const std::string& prefix, const std::string& place) {
        // The handler copies place and s, because the arguments of this helper are gone once the
        // constructor ends.
        fake.route("POST", prefix + "/{owner}/files", [s, place](const Request& r) {
            if (!signed_in(r)) return error(401, "unauthorized");
            auto body = Json::parse(r.body, nullptr, false);
            // Bad JSON gives a discarded value instead of an exception, and is_object turns it
            // away. Each contains comes before the matching [] since that operator would insert a
            // missing field. The size must be a non-negative whole number: -1 and 1.5 are refused.
            if (!body.is_object() || !body.contains("fileId") || !body["fileId"].is_string() ||
                !body.contains("mimeType") || !body["mimeType"].is_string() || !body.contains("size") ||
                !body["size"].is_number_unsigned())
                return error(400, "parametro_invalido");
            Announced a{place, r.params.at("owner"), body["fileId"].get<std::string>(),
                        body["mimeType"].get<std::string>(), body["size"].get<std::uint64_t>()};
            std::lock_guard lock(s->mutex);
            // The address is made before the record is moved into the list, as the move may empty
            // the strings the key is built from.
            auto url = s->storage.presign("PUT", object_key(place, a.owner, a.file_id));
            s->announced.push_back(std::move(a));
            return Reply::json(200, Json{{"uploadUrl", url}}.dump());
        });
        // Serves both GET and DELETE. A file that was announced but never uploaded has no object,
        // so both answer 404 for it.
        auto one = [s, place](const Request& r) {
            if (!signed_in(r)) return error(401, "unauthorized");
            auto key = object_key(place, r.params.at("owner"), r.params.at("fileId"));
            std::lock_guard lock(s->mutex);
            if (!s->storage.object(key)) return error(404, "arquivo_ausente");
            if (r.method == "DELETE") {
                s->storage.remove(key);
                return Reply::empty(204);
            }
            return Reply::json(200, Json{{"url", s->storage.presign("GET", key)}}.dump());
        };
        fake.route("GET", prefix + "/{owner}/files/{fileId}", one);
        fake.route("DELETE", prefix + "/{owner}/files/{fileId}", one);
    };
    files("/api/v1/boards", "boards");
    files("/api/v1/live/meetings", "rooms");

    // These go in before the fixed paths below. A later route is matched first, so "notifications"
    // and "my-cards" win over "{id}"; the other way round they would be looked up as board ids.
    install_board_routes(fake);
    install_live_routes(fake);

    fake.route("GET", "/api/v1/boards/notifications", [s](const Request& r) {
        auto me = member_email(r);
        if (!me) return error(401, "unauthorized");
        std::lock_guard lock(s->mutex);
        Json list = Json::array();
        // Notices are appended, so walking backwards gives the newest first.
        for (auto it = s->notices.rbegin(); it != s->notices.rend(); ++it)
            if (State::meant_for(*it, *me)) list.push_back(notice_json(*it));
        return Reply::json(200, Json{{"notifications", list}, {"unread", s->unread(*me)}}.dump());
    });
    fake.route("GET", "/api/v1/boards/my-cards", [s](const Request& r) {
        auto me = member_email(r);
        if (!me) return error(401, "unauthorized");
        std::lock_guard lock(s->mutex);
        auto it = s->my_cards.find(*me);
        auto cards = it == s->my_cards.end() ? Json::array() : Json::parse(it->second, nullptr, false);
        return Reply::json(200, Json{{"cards", cards}}.dump());
    });
    fake.route("POST", "/api/v1/boards/notifications/read", [s, &fake](const Request& r) {
        auto me = member_email(r);
        if (!me) return error(401, "unauthorized");
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object()) return error(400, "parametro_invalido");
        // Read once, so all notices marked by this request carry the same time.
        const auto now = lib::iso_utc(fake.now_ms());
        std::lock_guard lock(s->mutex);
        // When both are sent, "all" set to true wins and "ids" is not looked at.
        if (body.value("all", false) == true) {
            s->read_marks.push_back("*");
            for (auto& n : s->notices)
                if (!n.read_at && State::meant_for(n, *me)) n.read_at = now;
        } else if (body.contains("ids") && body["ids"].is_array()) {
            for (const auto& id : body["ids"]) {
                if (!id.is_string()) return error(400, "parametro_invalido");
                // The mark is recorded even if the id matches no notice, so tests see exactly what
                // the client sent. A notice already read keeps its first time.
                s->read_marks.push_back(id.get<std::string>());
                for (auto& n : s->notices)
                    if (n.id == id.get<std::string>() && !n.read_at && State::meant_for(n, *me)) n.read_at = now;
            }
        } else {
            return error(400, "parametro_invalido");
        }
        // Counted after the marks were applied, so the client gets the remaining number.
        return Reply::json(200, Json{{"unread", s->unread(*me)}}.dump());
    });
}

void BoardServer::install_board_routes(FakeBackend& fake) {
    auto s = state_;
    const FakeBackend* clock = &fake;
    fake.route("GET", "/api/v1/boards", [s](const Request& r) {
        auto me = member_email(r);
        if (!me) return error(401, "unauthorized");
        std::lock_guard lock(s->mutex);
        // Pointers avoid copying boards and leave the stored order alone. They stay valid because
        // the lock is held until the reply is built.
        std::vector<const Board*> mine;
        for (const auto& b : s->boards)
            if (is_member(b, *me)) mine.push_back(&b);
        // Times are compared as text, which follows time order as long as they are ISO strings of
        // one form, including those a test gives to add_board. Equal times keep the order of
        // creation.
        std::stable_sort(mine.begin(), mine.end(),
                         [](const Board* a, const Board* b) { return a->updated_at > b->updated_at; });
        Json list = Json::array();
        for (const auto* b : mine) list.push_back(board_json(*b));
        return Reply::json(200, Json{{"boards", list}}.dump());
    });
    fake.route("POST", "/api/v1/boards", [s, clock](const Request& r) {
        auto me = member_email(r);
        if (!me) return error(401, "unauthorized");
        auto body = Json::parse(r.body, nullptr, false);
        auto kind = text_at(body, "kind");
        auto title = text_at(body, "title");
        if (!kind || (*kind != "kanban" && *kind != "lousa") || !title) return error(400, "parametro_invalido");
        Board b;
        b.kind = *kind;
        b.title = *title;
        // The owner comes from the token, not from the body, with the e-mail already in lower
        // case.
        b.owner = {*me, caller_name(r)};
        std::lock_guard lock(s->mutex);
        b.id = "board-" + std::to_string(s->next++);
        b.created_at = b.updated_at = lib::iso_utc(clock->now_ms());
        s->boards.push_back(b);
        return Reply::json(200, with_board(b).dump());
    });
    // The board named by the path when the caller may see it, else the refusal.
    auto reach = [s](const Request& r, std::string& me) -> std::variant<Board*, Reply> {
        // Callers must hold the mutex before calling and keep it while they use the board pointer.
        // The checks run in the order 401, 404, 403, and me is filled in as soon as the token is
        // accepted.
        auto who = member_email(r);
        if (!who) return error(401, "unauthorized");
        me = *who;
        auto* b = s->find(r.params.at("id"));
        if (!b) return error(404, "nao_encontrado");
        if (!is_member(*b, me)) return error(403, "sem_acesso");
        return b;
    };
    fake.route("GET", "/api/v1/boards/{id}", [s, reach](const Request& r) {
        std::lock_guard lock(s->mutex);
        std::string me;
        auto b = reach(r, me);
        if (auto* refused = std::get_if<Reply>(&b)) return *refused;
        return Reply::json(200, with_board(*std::get<Board*>(b)).dump());
    });
    fake.route("PATCH", "/api/v1/boards/{id}", [s, reach, clock](const Request& r) {
        auto title = text_at(Json::parse(r.body, nullptr, false), "title");
        std::lock_guard lock(s->mutex);
        std::string me;
        auto b = reach(r, me);
        if (auto* refused = std::get_if<Reply>(&b)) return *refused;
        // Tested only after access, so a non-member with a bad title gets 403, not 400.
        if (!title) return error(400, "parametro_invalido");
        auto* board = std::get<Board*>(b);
        board->title = *title;
        board->updated_at = lib::iso_utc(clock->now_ms());
        return Reply::json(200, with_board(*board).dump());
    });
    fake.route("DELETE", "/api/v1/boards/{id}", [s, reach](const Request& r) {
        std::lock_guard lock(s->mutex);
        std::string me;
        auto b = reach(r, me);
        if (auto* refused = std::get_if<Reply>(&b)) return *refused;
        auto* board = std::get<Board*>(b);
        if (!same_email(board->owner.email, me)) return error(403, "so_o_dono");
        // Copied because erase_if shifts boards within the vector, and board->id would then change
        // or vanish during the comparison. Only the board entry goes; its notices, room and stored
        // updates are left as they are.
        const auto id = board->id;
        std::erase_if(s->boards, [&](const Board& x) { return x.id == id; });
        return Reply::empty(204);
    });
    fake.route("POST", "/api/v1/boards/{id}/members", [s, reach, clock](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(s->mutex);
        std::string me;
        auto b = reach(r, me);
        if (auto* refused = std::get_if<Reply>(&b)) return *refused;
        auto email = text_at(body, "email");
        if (!email || !email_ok(*email)) return error(400, "email_invalido");
        auto* board = std::get<Board*>(b);
        // Inviting someone who is already in adds no second entry and keeps the name on record,
        // but the update time still moves.
        if (!is_member(*board, *email)) board->others.push_back({*email, text_at(body, "name")});
        board->updated_at = lib::iso_utc(clock->now_ms());
        return Reply::json(200, with_board(*board).dump());
    });
    fake.route("DELETE", "/api/v1/boards/{id}/members/{email}", [s, reach, clock](const Request& r) {
        std::lock_guard lock(s->mutex);
        std::string me;
        auto b = reach(r, me);
        if (auto* refused = std::get_if<Reply>(&b)) return *refused;
        auto* board = std::get<Board*>(b);
        const auto& email = r.params.at("email");
        // Removing yourself is open to a member, removing someone else only to the owner. The
        // owner cannot be removed even by leaving: that passes the 403 test and stops at the 400
        // below.
        const bool leaving = same_email(email, me);
        if (!leaving && !same_email(board->owner.email, me)) return error(403, "so_o_dono");
        if (same_email(board->owner.email, email)) return error(400, "parametro_invalido");
        // An e-mail that is not on the board erases nothing and still gets the normal reply.
        std::erase_if(board->others, [&](const Member& m) { return same_email(m.email, email); });
        board->updated_at = lib::iso_utc(clock->now_ms());
        // Someone who just left may no longer see the board, so it is not sent back.
        if (leaving) return Reply::empty(204);
        return Reply::json(200, with_board(*board).dump());
    });
    fake.route("POST", "/api/v1/boards/{id}/notifications", [s, reach, clock](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(s->mutex);
        std::string me;
        auto b = reach(r, me);
        if (auto* refused = std::get_if<Reply>(&b)) return *refused;
        auto kind = text_at(body, "kind");
        auto card_id = text_at(body, "cardId");
        if (!kind || !card_id || !body.contains("para") || !body["para"].is_array())
            return error(400, "parametro_invalido");
        const auto* board = std::get<Board*>(b);
        for (const auto& to : body["para"]) {
            // Recipients that are not text or not members are skipped without an error. With only
            // ana@x on the board, ["ana@x", 7, "zed@x"] makes one notice, and a list with no match
            // still answers 204.
            if (!to.is_string() || !is_member(*board, to.get<std::string>())) continue;
            Notice n;
            // One notice for each recipient, so one person reading theirs leaves the others
            // unread.
            n.id = "aviso-" + std::to_string(s->next++);
            n.to = to.get<std::string>();
            n.kind = *kind;
            n.actor_name = caller_name(r).value_or("");
            n.actor_email = me;
            n.board_id = board->id;
            // The title is copied now; renaming the board later does not change notices already
            // sent.
            n.board_title = board->title;
            n.card_id = *card_id;
            n.card_title = text_at(body, "cardTitle").value_or("");
            n.snippet = text_at(body, "snippet");
            n.created_at = lib::iso_utc(clock->now_ms());
            s->notices.push_back(std::move(n));
        }
        return Reply::empty(204);
    });
}

// The creation time is settled before the update time, which copies it when empty. A given id is
// not compared with existing ones, and lookups return the first match.
std::string BoardServer::add_board(Board board) {
    std::lock_guard lock(state_->mutex);
    if (board.id.empty()) board.id = "board-" + std::to_string(state_->next++);
    if (board.created_at.empty()) board.created_at = lib::iso_utc(fake_->now_ms());
    if (board.updated_at.empty()) board.updated_at = board.created_at;
    state_->boards.push_back(board);
    return board.id;
}

std::optional<BoardServer::Board> BoardServer::board(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    // Returned as a copy, so the test can read it after the lock is gone; changing it does not
    // touch the stored board.
    if (auto* b = state_->find(id)) return *b;
    return std::nullopt;
}

// The route looks up the caller's e-mail in lower case, so the address has to be given that way to
// be found. A second call replaces the earlier cards.
void BoardServer::set_my_cards(const std::string& email, std::string cards_json) {
    std::lock_guard lock(state_->mutex);
    state_->my_cards[email] = std::move(cards_json);
}

// Listing follows the order of adding, not created_at: a notice given an old time still appears
// first if it was added last.
std::string BoardServer::add_notice(Notice notice) {
    std::lock_guard lock(state_->mutex);
    if (notice.id.empty()) notice.id = "aviso-" + std::to_string(state_->next++);
    if (notice.created_at.empty()) notice.created_at = lib::iso_utc(fake_->now_ms());
    state_->notices.push_back(notice);
    return notice.id;
}

std::vector<BoardServer::Notice> BoardServer::notices() const {
    std::lock_guard lock(state_->mutex);
    return state_->notices;
}

std::vector<std::string> BoardServer::read_marks() const {
    std::lock_guard lock(state_->mutex);
    return state_->read_marks;
}

// Holds what clients announced, whether or not the upload followed.
std::vector<BoardServer::Announced> BoardServer::announced() const {
    std::lock_guard lock(state_->mutex);
    return state_->announced;
}

} // namespace zel::fake

namespace zel::fake {

namespace {

// Checks the form only: a non-empty multiple of four characters from the base64 alphabet, with "="
// allowed in the last two places. "QQ==" passes; "Q===" fails because its first "=" is at 1, and 1
// + 2 is below 4.
bool base64_text(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool pad = c == '=' && i + 2 >= text.size();
        if (!std::isalnum(c) && c != '+' && c != '/' && !pad) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> BoardServer::merge_updates(const std::vector<std::string>& updates) {
    // Neither none nor one needs merging, so Node is not started: no updates give an empty string,
    // a single one comes back unchanged.
    if (updates.empty()) return std::string();
    if (updates.size() == 1) return updates.front();
    std::string input;
    // One update per line on the script's input; base64 text as accepted by the doc route has no
    // line breaks that could split it.
    for (const auto& u : updates) input += u + "\n";
    lib::Spawn spawn;
    spawn.argv = {"node", test::source_path("tests/fake_backend/merge_updates.cjs").string(),
                  test::source_path("web").string()};
    spawn.env = lib::whole_environment();
    // The run is bounded by a deadline and by 256 MiB of output, as 256 shifted left by 20 bits is
    // 268435456 bytes. A failed start, a non-zero status or empty output all count as no merge.
    auto run = lib::run_to_end(std::move(spawn), {.input = input, .deadline = test::hang_limit(std::chrono::seconds(60)), .max_output = 256u << 20});
    if (!run || run->status != 0 || run->output.empty()) return std::nullopt;
    return std::move(run->output);
}

void BoardServer::install_live_routes(FakeBackend& fake) {
    auto s = state_;
    // The caller's board, or the refusal.
    auto member = [s](const Request& r) -> std::optional<Reply> {
        // Unlike reach, this takes the lock itself and releases it on return, so callers must not
        // hold it. It hands out no board pointer, which could go stale once the lock is released.
        auto me = member_email(r);
        if (!me) return error(401, "unauthorized");
        std::lock_guard lock(s->mutex);
        auto* b = s->find(r.params.at("id"));
        if (!b) return error(404, "nao_encontrado");
        if (!is_member(*b, *me)) return error(403, "sem_acesso");
        return std::nullopt;
    };
    fake.route("POST", "/api/v1/boards/{id}/live", [s, member, &fake](const Request& r) {
        if (auto refused = member(r)) return *refused;
        const auto id = r.params.at("id");
        std::shared_ptr<FakeRoom> room;
        {
            std::lock_guard lock(s->mutex);
            // On a first join the [] leaves an empty slot under this id, which is filled further
            // down.
            room = s->rooms[id];
        }
        if (!room) {
            RoomScript script;
            script.ready = R"({"type":"ready"})";
            script.relay = true;
            script.compact_on_join = true;
            // Opened without the mutex, so other requests are not held up meanwhile. Two first
            // joins can therefore both get here.
            room = fake.open_room(script);
            std::lock_guard lock(s->mutex);
            auto& kept = s->rooms[id];
            // The first room stored wins. A second join that opened its own drops it and answers
            // with the kept one, so both callers get the same address and token.
            if (!kept) kept = room;
            room = kept;
        }
        return Reply::json(200, Json{{"url", room->url()}, {"token", room->token()}}.dump());
    });
    // Every stored update, answered as one.
    auto answer = [s](const std::string& id, std::optional<std::string> added) -> Reply {
        // Works on a copy in three steps: store and copy under the lock, merge without it, then
        // write back under it. Node may take a while, and holding the mutex would block the other
        // routes.
        std::vector<std::string> taken;
        {
            std::lock_guard lock(s->mutex);
            auto& updates = s->documents[id];
            if (added) updates.push_back(std::move(*added));
            taken = updates;
        }
        // A board with no updates answers an empty object, without an "update" field.
        if (taken.empty()) return Reply::json(200, "{}");
        auto merged = merge_updates(taken);
        // Nothing was replaced yet, so the stored updates, the new one included, remain for the
        // next request to merge.
        if (!merged) return error(500, "interno");
        {
            std::lock_guard lock(s->mutex);
            // Read again, because the list may have changed during the merge. If it is now shorter
            // than the copy, another request has already replaced entries, and erasing that many
            // would run past the end.
            auto& updates = s->documents[id];
            // What arrived meanwhile stays after the merged whole.
            if (updates.size() >= taken.size()) {
                // With a, b and c copied and d added meanwhile, the first three are erased and the
                // merged text goes in front, leaving merged, d.
                updates.erase(updates.begin(), updates.begin() + static_cast<std::ptrdiff_t>(taken.size()));
                updates.insert(updates.begin(), *merged);
            }
        }
        return Reply::json(200, Json{{"update", *merged}}.dump());
    };
    fake.route("GET", "/api/v1/boards/{id}/doc", [member, answer](const Request& r) {
        if (auto refused = member(r)) return *refused;
        // Reading also compacts: the merged result replaces the stored updates, just as after a
        // POST.
        return answer(r.params.at("id"), std::nullopt);
    });
    fake.route("POST", "/api/v1/boards/{id}/doc", [member, answer](const Request& r) {
        if (auto refused = member(r)) return *refused;
        auto update = text_at(Json::parse(r.body, nullptr, false), "update");
        // Refused before it is stored, since an update that is not base64 would stay in the list
        // and go into each later merge.
        if (!update || !base64_text(*update)) return error(400, "parametro_invalido");
        return answer(r.params.at("id"), std::move(update));
    });
}

std::shared_ptr<FakeRoom> BoardServer::room(const std::string& board_id) const {
    std::lock_guard lock(state_->mutex);
    // Uses find, not [], so asking about a board nobody joined adds no slot.
    auto found = state_->rooms.find(board_id);
    return found == state_->rooms.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<FakeRoom>> BoardServer::rooms() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<FakeRoom>> out;
    // The map is ordered by key, so rooms come out by board id, not by when they were opened.
    for (const auto& [id, room] : state_->rooms) out.push_back(room);
    return out;
}

// Skips the base64 check and the merge of the POST route: the text is stored as given and merged
// at the next doc request.
void BoardServer::add_document_update(const std::string& board_id, std::string update) {
    std::lock_guard lock(state_->mutex);
    state_->documents[board_id].push_back(std::move(update));
}

// Shows the list as stored and starts no merge, so a test can see whether updates were already
// compacted.
std::vector<std::string> BoardServer::document(const std::string& board_id) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->documents.find(board_id);
    return found == state_->documents.end() ? std::vector<std::string>{} : found->second;
}

} // namespace zel::fake
