// A meeting's people through the dispatcher: attendance with guest pictures, guests added and
// removed, the user's voice matches with their room message, the AI's suggestion of a
// person's voice, and voices matched from the accounts the room names.
#include "speakers/speakers.hpp"
#include "live/support.hpp"

namespace zel::test {
namespace {

using fake::Reply;

// Gives each test meeting "m1" in a project of three people: Ana and Bruno on the organisation's
// domain and Carla, a client, outside it. Commands go through invoke(), and the tests then check
// the store, the fake server's request log and the room's state against each other.
class People : public LiveFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first: the store and the fake server used below come from it.
        LiveFixture::SetUp();
        auto ana = person("p-ana", "ana.souza@zel.app");
        ana.name = "Ana Souza";
        ana.job_title = "Gerente";
        // The stored address keeps its blanks and capitals. Matching a voice to an account looks
        // past them, but calling people into the room does not, so Bruno is found by the first and
        // skipped by the second.
        auto bruno = person("p-bruno", " Bruno.Lima@zel.app ");
        bruno.name = "Bruno Lima";
        auto carla = person("p-carla", "carla@externo.com");
        carla.name = "Carla Externa";
        carla.side = domain::Side::Client;
        carla.role = "CTO";
        project({ana, bruno, carla});
        auto m = meeting("m1");
        m.project_id = "proj";
        ASSERT_TRUE(store->insert_meeting(m));
        // The directory knows one person, by her exact lower-case address, and answers 404 for
        // anyone else. A guest given with capitals gets the picture only if the address is put in
        // lower case before the lookup.
        fake->route("GET", "/api/v1/directory/profile", [](const fake::Request& r) {
            auto email = r.query_value("email").value_or("");
            if (email == "daniela.rocha@zel.app")
                return Reply::json(200, R"({"id":"u-d","name":"Daniela","email":"daniela.rocha@zel.app","image":"img:d"})");
            return Reply::json(404, "{}");
        });
    }

    // The meeting is linked to a running room; answers the room's id.
    std::string link_room(const std::string& meeting_id = "m1") {
        auto room = live->seed("Reunião", fake::LiveRooms::Participant{"ana.souza@zel.app", "Ana Souza"});
        EXPECT_TRUE(store->set_live_room(meeting_id, room));
        return room;
    }
    // The assertion returns from this helper only: after a failed append the calling test goes on,
    // with the failure recorded.
    void say(std::int64_t at_ms, const std::string& label, const std::string& text) {
        ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Them, at_ms, text, label));
    }
    std::size_t directory_asked() const { return fake->count("GET", "/api/v1/directory/profile"); }
    std::size_t suggestions_asked() const { return fake->count("POST", "/api/v1/meetings/speakers"); }
    // Answers the first suggestion request in the log, or JSON null when there is none. In a test
    // that asks several times it does not give the latest body.
    json::Value suggestion_sent() const {
        for (const auto& r : fake->requests())
            if (r.path == "/api/v1/meetings/speakers") return *json::parse(r.body);
        return nullptr;
    }
    std::vector<domain::Person> guests(const std::string& meeting_id = "m1") {
        return store->meeting_guests(meeting_id).value();
    }
};

// ---- attendance ----

TEST_F(People, AttendanceFillsGuestPicturesFromTheDirectoryOnce) {
    // Each guest stands for one side of the lookup rule: g-d has an address of the organisation
    // and no picture, g-sem has no address, g-foto already has a picture, and g-fora belongs to
    // another domain.
    ASSERT_TRUE(store->add_meeting_guest("m1", "g-d", "Daniela", std::string("daniela.rocha@zel.app"),
                                         domain::Side::Internal));
    ASSERT_TRUE(store->add_meeting_guest("m1", "g-sem", "Sem e-mail", std::nullopt, domain::Side::Client));
    ASSERT_TRUE(store->add_meeting_guest("m1", "g-foto", "Com foto", std::string("foto@zel.app"), domain::Side::Client));
    ASSERT_TRUE(store->set_guest_image("m1", "g-foto", "img:ja"));
    ASSERT_TRUE(store->add_meeting_guest("m1", "g-fora", "De fora", std::string("x@fora.com"), domain::Side::Client));

    auto [ok, list] = invoke("meeting_attendance", R"({"meetingId":"m1"})");
    ASSERT_TRUE(ok) << json::write(list);
    std::vector<std::string> ids;
    for (const auto& p : list) ids.push_back(p["id"].get<std::string>());
    // Project people come first, then the guests in the order they were added. The checks by index
    // below depend on this order: 3 is g-d, 5 is g-foto and 6 is g-fora.
    EXPECT_EQ(ids, (std::vector<std::string>{"p-ana", "p-bruno", "p-carla", "g-d", "g-sem", "g-foto", "g-fora"}));
    EXPECT_EQ(json::write(list[3]), R"({"id":"g-d","side":"internal","name":"Daniela","email":"daniela.rocha@zel.app",)"
                                    R"("image":"img:d","jobTitle":null,"role":null,"active":true,"present":true,"guest":true})");
    EXPECT_EQ(list[5]["image"], "img:ja");
    EXPECT_TRUE(list[6]["image"].is_null());
    // Only the guest of the organisation without a picture was looked up; project people never are.
    EXPECT_EQ(directory_asked(), 1u);
    // The picture found is also written to the guest's record. That is what lets the second call
    // show it while the lookup count stays at 1.
    auto stored = guests();
    auto d = std::find_if(stored.begin(), stored.end(), [](const auto& g) { return g.id == "g-d"; });
    ASSERT_NE(d, stored.end());
    EXPECT_EQ(d->image, std::optional<std::string>("img:d"));

    auto [again, second] = invoke("meeting_attendance", R"({"meetingId":"m1"})");
    ASSERT_TRUE(again);
    EXPECT_EQ(second[3]["image"], "img:d");
    EXPECT_EQ(directory_asked(), 1u);

    // An unknown meeting reads as an empty list with success, whereas setting attendance on one
    // fails with "not_found".
    auto [none, empty] = invoke("meeting_attendance", R"({"meetingId":"nenhuma"})");
    EXPECT_TRUE(none);
    EXPECT_EQ(empty, lib::Json::array());
}

TEST_F(People, SettingAttendanceStoresTheListThenCallsThePresentIntoTheRoom) {
    // Without a room: stored, no network.
    fake->clear_log();
    auto [ok, value] = invoke("set_meeting_attendance", R"({"meetingId":"m1","ids":[]})");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(value.is_null());
    EXPECT_TRUE(fake->requests().empty());
    // An empty list marks nobody present, unlike no list at all.
    auto [read, list] = invoke("meeting_attendance", R"({"meetingId":"m1"})");
    ASSERT_TRUE(read);
    for (const auto& p : list) EXPECT_FALSE(p["present"].get<bool>()) << p["id"];

    // With a room: the present people of the organisation are called in.
    auto room = link_room();
    // Carla is of another domain; Bruno's stored address, blanks and all, is not the organisation's.
    ASSERT_TRUE(invoke("set_meeting_attendance", R"({"meetingId":"m1","ids":["p-ana","p-carla","p-bruno","p-ana"]})").first);
    auto state = live->room(room);
    ASSERT_TRUE(state);
    // p-ana stands twice in the list sent, yet she is called in once.
    ASSERT_EQ(state->invited.size(), 1u);
    EXPECT_EQ(json::write(state->invited[0]), R"({"email":"ana.souza@zel.app","name":"Ana Souza"})");

    // A meeting that does not exist: "not_found", and no call.
    fake->clear_log();
    // The missing meeting has to be noticed before the room is contacted, or people could be
    // called into a meeting that the store does not have.
    EXPECT_EQ(code_of("set_meeting_attendance", R"({"meetingId":"nenhuma","ids":["p-ana"]})"), "not_found");
    EXPECT_TRUE(fake->requests().empty());
}

// ---- guests ----

TEST_F(People, AddingAGuest) {
    // The room is linked before the guest is added, because adding a guest of the organisation
    // also calls that person into the running room.
    auto room = link_room();
    auto [ok, guest] = invoke("add_meeting_guest",
                              R"({"meetingId":"m1","name":"  Daniela Rocha ","email":" Daniela.Rocha@ZEL.app ","side":"internal"})");
    ASSERT_TRUE(ok) << json::write(guest);
    const auto id = guest["id"].get<std::string>();
    // The id is the text form of a version 4 UUID: 36 characters, with the version digit at index
    // 14, after 8 digits, a dash, 4 digits and a second dash.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(json::write(guest), R"({"id":")" + id + R"(","side":"internal","name":"Daniela Rocha",)"
                                  R"("email":"daniela.rocha@zel.app","image":"img:d","jobTitle":null,"role":null,"active":true})");
    // The directory picture is stored together with the guest and not only put in the answer, so a
    // later attendance read has no need to look it up.
    auto stored = guests();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].image, std::optional<std::string>("img:d"));
    EXPECT_EQ(changed(), 1u);
    auto state = live->room(room);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->invited.size(), 1u);
    EXPECT_EQ(json::write(state->invited[0]), R"({"email":"daniela.rocha@zel.app","name":"Daniela Rocha"})");

    struct Case {
        std::string args;
        std::string side;
        lib::Json email;
    };
    // Only the exact text "internal" makes an internal guest; a capital, a leading blank or a
    // missing side all fall back to client. An address made of blanks becomes null, and a real one
    // is put in lower case.
    const std::vector<Case> cases = {
        {R"({"meetingId":"m1","name":"Eva","side":"Internal"})", "client", nullptr},
        {R"({"meetingId":"m1","name":"Eva","email":"   ","side":" internal"})", "client", nullptr},
        {R"({"meetingId":"m1","name":"Eva","email":"EVA@fora.com"})", "client", "eva@fora.com"},
    };
    for (const auto& c : cases) {
        auto [added, person] = invoke("add_meeting_guest", c.args);
        ASSERT_TRUE(added) << c.args;
        EXPECT_EQ(person["side"], c.side) << c.args;
        EXPECT_EQ(person["email"], c.email) << c.args;
        EXPECT_TRUE(person["image"].is_null());
    }
    EXPECT_EQ(directory_asked(), 1u); // people outside the organisation have no directory picture
    // Still just Daniela: none of the three added after her has an address of the organisation, so
    // none is called into the room.
    EXPECT_EQ(live->room(room)->invited.size(), 1u);

    // The name is trimmed before it is checked, and the tab counts as a blank. The refused call
    // stores nothing: the four guests are Daniela and three separate ones named Eva, since equal
    // names are not merged.
    EXPECT_EQ(code_of("add_meeting_guest", R"({"meetingId":"m1","name":" \t "})"), "nome_vazio");
    EXPECT_EQ(guests().size(), 4u);
}

TEST_F(People, RemovingAGuestTakesItsVoiceAlong) {
    ASSERT_TRUE(store->add_meeting_guest("m1", "g1", "Convidada", std::nullopt, domain::Side::Client));
    ASSERT_TRUE(store->match_speaker("m1", "g1", "Convidada", std::string("B")));
    ASSERT_TRUE(store->match_speaker("m1", "p-ana", "Ana Souza", std::string("A")));
    ASSERT_TRUE(invoke("remove_meeting_guest", R"({"meetingId":"m1","personId":"g1"})").first);
    EXPECT_TRUE(guests().empty());
    // Only the removed guest's label B is freed. Ana's match on A must survive, so the removal has
    // to go by person and not clear the meeting's voices.
    EXPECT_EQ(store->speaker_matches("m1").value(),
              (std::vector<storage::SpeakerMatch>{{"A", std::string("p-ana"), "Ana Souza"}}));
    EXPECT_EQ(changed(), 1u);
}

// ---- matches ----

TEST_F(People, MatchingAVoiceTellsThePagesAndTheRoom) {
    auto [tx, rx] = lib::channel<std::string>(64);
    // Registers the sending end as the open room of "m1", so what the commands send to the room
    // can be read from rx. The 64 places are more than the three messages expected.
    auto entry = meetings::open_rooms(app).open(meetings::Holder::Note, "m1", tx);

    ASSERT_TRUE(invoke("match_meeting_speaker", R"({"meetingId":"m1","personId":"p-ana","name":"Ana","label":"A"})").first);
    // Bruno takes Ana's voice: she is left without one.
    ASSERT_TRUE(invoke("match_meeting_speaker", R"({"meetingId":"m1","personId":"p-bruno","name":"Bruno","label":"A"})").first);
    // A label belongs to one person at a time: matching A to Bruno replaces Ana's row and does not
    // add a second one.
    EXPECT_EQ(store->speaker_matches("m1").value(),
              (std::vector<storage::SpeakerMatch>{{"A", std::string("p-bruno"), "Bruno"}}));
    // No label: Bruno's voice is let go.
    ASSERT_TRUE(invoke("match_meeting_speaker", R"({"meetingId":"m1","personId":"p-bruno","name":"Bruno","label":null})").first);
    EXPECT_TRUE(store->speaker_matches("m1").value().empty());

    // Every command announces the meeting once, the one that lets a voice go included. Taking
    // Ana's voice over adds no announcement of its own for her.
    EXPECT_EQ(payloads("meeting:voices"), (std::vector<std::string>{R"("m1")", R"("m1")", R"("m1")"}));
    std::vector<std::string> sent;
    while (auto m = rx.try_receive()) sent.push_back(*m);
    // The room gets the same three steps in order, and a null label is how it learns that Bruno no
    // longer has a voice. Ana's loss gets no message: it follows from label A being given to
    // Bruno.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"label":"A","name":"Ana","personId":"p-ana","type":"speaker"})",
                        R"({"label":"A","name":"Bruno","personId":"p-bruno","type":"speaker"})",
                        R"({"label":null,"name":"Bruno","personId":"p-bruno","type":"speaker"})",
                    }));
}

// ---- the suggestion ----

TEST_F(People, SuggestionSendsWhatTheAiNeedsToDecide) {
    auto room = link_room();
    // Bruno is left out of the list, so the request shows whether the person asked about is added
    // to the participants even when not marked present.
    ASSERT_TRUE(store->set_attendance("m1", {"p-ana", "p-carla"}));
    say(1'000, "A", "Bom dia, Bruno, pode começar.");
    say(2'000, "B", "Obrigado, Ana.");
    say(3'000, "C", "Oi, sou a Carla.");
    // One match for each side of the rule: Ana's A is taken and goes into "known", while C belongs
    // to Bruno, who is being asked about, and stays among the labels to decide. With B unmatched,
    // the free labels are B and C.
    ASSERT_TRUE(store->match_speaker("m1", "p-ana", "Ana Souza", std::string("A")));
    ASSERT_TRUE(store->match_speaker("m1", "p-bruno", "Bruno Lima", std::string("C")));
    fake->script("POST", "/api/v1/meetings/speakers", {Reply::json(200, R"({"chances":{"B":0.75,"C":0.1}})")});

    auto [ok, chances] = invoke("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"p-bruno"})");
    ASSERT_TRUE(ok) << json::write(chances);
    EXPECT_EQ(json::write(chances), R"({"B":0.75,"C":0.1})");
    auto body = suggestion_sent();
    // Keys in ascending order; Bruno is asked about although not marked present; his own voice
    // C stays free, Ana's A does not.
    EXPECT_EQ(json::write(body),
              std::string(R"({"hints":[],"known":[{"label":"A","name":"Ana Souza"}],"labels":["B","C"],)") +
                  R"("liveMeetingId":")" + room + R"(","me":"Ana Souza","meetingId":"m1",)" +
                  R"("participants":[{"name":"Ana Souza","role":"Gerente","side":"internal"},)" +
                  R"({"name":"Bruno Lima","role":"","side":"internal"},)" +
                  R"({"name":"Carla Externa","role":"CTO","side":"client"}],)" +
                  R"("person":{"name":"Bruno Lima","role":"","side":"internal"},)" +
                  R"("transcript":"[Voz A] Bom dia, Bruno, pode começar.\n[Voz B] Obrigado, Ana.\n[Voz C] Oi, sou a Carla.\n"})");
}

TEST_F(People, SuggestionAsksNothingWhenThereIsNothingToDecide) {
    // A person who is not among the meeting's people.
    say(1'000, "A", "Olá.");
    // An empty object is a successful answer, so a page needs no error path for a question that
    // had nothing to decide.
    auto [ok, chances] = invoke("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"ninguem"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(chances, lib::Json::object());
    // Every voice matched to someone else, or to a bare name.
    say(2'000, "B", "Oi.");
    ASSERT_TRUE(store->match_speaker("m1", "p-ana", "Ana Souza", std::string("A")));
    // Written straight to the table to get a label that has a name but no person. Such a voice
    // counts as taken too, so with A matched to Ana nothing is left to ask about for Bruno.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        c.run("INSERT INTO meeting_speakers (meeting_id, label, person_id, name) VALUES ('m1', 'B', NULL, 'Visita')");
    }));
    EXPECT_EQ(invoke("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"p-bruno"})").second, lib::Json::object());
    // A meeting without transcript.
    ASSERT_TRUE(store->insert_meeting(meeting("m2")));
    ASSERT_TRUE(store->add_meeting_guest("m2", "g", "Convidada", std::nullopt, domain::Side::Client));
    EXPECT_EQ(invoke("suggest_meeting_speaker", R"({"meetingId":"m2","personId":"g"})").second, lib::Json::object());
    // Covers all three situations above: each one ends before the AI is called.
    EXPECT_EQ(suggestions_asked(), 0u);
}

TEST_F(People, SuggestionAsksAboutTheFirstTenFreeVoicesWithTheirHints) {
    // Stores the voices backwards: the first call writes L at 12,000 ms and the last writes A at
    // 1,000 ms. By time they run from A to L, so the limit of ten keeps A to J and drops K and L.
    for (int i = 0; i < 12; ++i) say(1'000 * (12 - i), std::string(1, static_cast<char>('L' - i)), "fala");
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        // One hint for a voice that is asked about and one for a voice past the limit, so the
        // request shows that hints are narrowed to the labels sent.
        c.run("INSERT INTO meeting_voice_hints (meeting_id, label, hint) VALUES ('m1', 'L', 'Fulano'), ('m1', 'B', 'Outro')");
    }));
    fake->script("POST", "/api/v1/meetings/speakers", {Reply::json(200, R"({"chances":{}})")});
    auto [ok, chances] = invoke("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"p-ana"})");
    ASSERT_TRUE(ok) << json::write(chances);
    auto body = suggestion_sent();
    // First appearance in transcript time, not in the order stored; L is the twelfth voice, so
    // its hint stays home.
    EXPECT_EQ(json::write(body["labels"]), R"(["A","B","C","D","E","F","G","H","I","J"])");
    EXPECT_EQ(json::write(body["hints"]), R"([{"hint":"Outro","label":"B"}])");
}

TEST_F(People, SuggestionKeepsOnlyNumbersWithinZeroAndOne) {
    say(1'000, "A", "Olá.");
    struct Case {
        std::string reply;
        std::string chances;
    };
    // Numbers outside the range are clamped, not dropped: 1.4 becomes 1.0 and -0.2 becomes 0.0,
    // while the text and the null are left out. Labels are not compared with the meeting's voices,
    // so B, C and F stay although only A spoke. A reply without an object under "chances" counts
    // as no chances, not as a failure.
    const std::vector<Case> cases = {
        {R"({"chances":{"A":1.4,"B":-0.2,"C":1,"D":"alta","E":null,"F":0.5}})", R"({"A":1.0,"B":0.0,"C":1.0,"F":0.5})"},
        {R"({"chances":["A"]})", "{}"},
        {R"({"outra":1})", "{}"},
        {R"([1,2])", "{}"},
    };
    for (const auto& c : cases) {
        fake->script("POST", "/api/v1/meetings/speakers", {Reply::json(200, c.reply)});
        auto [ok, chances] = invoke("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"p-ana"})");
        ASSERT_TRUE(ok) << c.reply;
        EXPECT_EQ(json::write(chances), c.chances) << c.reply;
    }
}

TEST_F(People, SuggestionFailuresCarryTheirCodes) {
    say(1'000, "A", "Olá.");
    // Status 200 with a body that is not JSON still fails. It leaves two log lines, one for the
    // unreadable reply and one for the suggestion that failed because of it.
    fake->script("POST", "/api/v1/meetings/speakers", {Reply::text(200, "isto não é JSON")});
    EXPECT_EQ(code_of("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"p-ana"})"), "ai_failed");
    EXPECT_EQ(logs->count({"a resposta da IA não veio como JSON"}), 1u);
    EXPECT_EQ(logs->count({"não deu para sugerir as vozes"}), 1u);

    // When the server refuses with an error code of its own, that code reaches the caller
    // unchanged and is not turned into "ai_failed".
    fake->script("POST", "/api/v1/meetings/speakers", {Reply::json(403, R"({"error":"sem_permissao"})")});
    EXPECT_EQ(code_of("suggest_meeting_speaker", R"({"meetingId":"m1","personId":"p-ana"})"), "sem_permissao");
}

// ---- voices matched from the room's accounts ----

class ByAccount : public People {
protected:
    // Calls the function directly, not through the dispatcher. Its result may come after the call
    // returns, so the tests wait with matched() or settle() before they look at the store.
    void match_by_account(const std::string& label, const std::string& email, std::optional<std::string> name) {
        speakers::match_by_account(app, "m1", label, email, std::move(name));
    }
    std::vector<storage::SpeakerMatch> matches() { return store->speaker_matches("m1").value(); }
    // Waits until the meeting has `n` matches.
    bool matched(std::size_t n) {
        // Stops waiting at `n` matches or more, so it does not show that there are no extra ones;
        // the tests compare the contents afterwards.
        return eventually([&] { return matches().size() >= n; });
    }
};

TEST_F(ByAccount, AnAttendeeTakesTheVoiceOnce) {
    match_by_account("A", "bruno.lima@zel.app", std::string("Bruno do Zoom"));
    ASSERT_TRUE(matched(1));
    EXPECT_EQ(matches(), (std::vector<storage::SpeakerMatch>{{"A", std::string("p-bruno"), "Bruno Lima"}}));
    // The stored match can be seen before its announcement arrives, so the announcement needs a
    // wait of its own. The name kept is the attendee's, not the one the room gave.
    ASSERT_TRUE(eventually([&] { return changed() == 1; }));
    EXPECT_EQ(payloads("meeting:voices"), std::vector<std::string>{R"("m1")"});

    // The same (meeting, label) again does nothing, even after the match was undone.
    ASSERT_TRUE(store->match_speaker("m1", "p-bruno", "Bruno Lima", std::nullopt));
    match_by_account("A", "bruno.lima@zel.app", std::nullopt);
    // The expected outcome is that nothing happens, which leaves no match to wait for. Undoing a
    // match by hand must last: the account may not take the voice back on its next segment.
    settle();
    EXPECT_TRUE(matches().empty());
}

TEST_F(ByAccount, AnAccountNobodyHasBecomesAGuestOncePerLabel) {
    // The label is remembered from the first call, so the repeated one must not add a second
    // guest: three calls leave two guests.
    match_by_account("B", "Daniela.Rocha@zel.app", std::nullopt);
    match_by_account("B", "Daniela.Rocha@zel.app", std::nullopt);
    match_by_account("C", "eva@fora.com", std::string("Eva"));
    ASSERT_TRUE(matched(2));
    auto all = guests();
    ASSERT_EQ(all.size(), 2u);
    // Sorting by name fixes the order for the checks below, which expect "B" before "Eva"
    // whichever guest was stored first.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Named after the label when the room gave no name; internal for the organisation's domain.
    EXPECT_EQ(all[0].name, "B");
    EXPECT_EQ(all[0].side, domain::Side::Internal);
    EXPECT_EQ(all[0].image, std::optional<std::string>("img:d"));
    EXPECT_EQ(all[1].name, "Eva");
    EXPECT_EQ(all[1].side, domain::Side::Client);
    EXPECT_EQ(all[1].image, std::nullopt);
    auto voices = matches();
    // Links each voice to its guest by id: label B to the guest named B and the next label, C, to
    // Eva. A new guest is of use only if the match points to that same record.
    EXPECT_EQ(voices[0].label, "B");
    EXPECT_EQ(voices[0].person_id, std::optional<std::string>(all[0].id));
    EXPECT_EQ(voices[1].person_id, std::optional<std::string>(all[1].id));
}

TEST_F(ByAccount, AMatchedVoiceOrPersonIsLeftAlone) {
    ASSERT_TRUE(store->match_speaker("m1", "p-ana", "Ana Souza", std::string("A")));
    // The two calls block on different sides: in the first the label already has an owner, in the
    // second the person already has a label. Neither may fall through to making a guest, since
    // both accounts belong to known attendees.
    match_by_account("A", "bruno.lima@zel.app", std::nullopt); // A is taken
    match_by_account("B", "ana.souza@zel.app", std::nullopt);  // Ana has a voice
    settle();
    EXPECT_EQ(matches().size(), 1u);
    EXPECT_TRUE(guests().empty());
    EXPECT_EQ(changed(), 0u);
}

TEST_F(ByAccount, TheFollowedNoteMatchesTheAccountsTheRoomNames) {
    auto [ok, room] = invoke("watch_shared_note", R"({"meetingId":"m1"})");
    ASSERT_TRUE(ok && room.is_string()) << json::write(room);
    auto socket = live->socket(room.get<std::string>());
    ASSERT_TRUE(socket);
    // Waits until the note's connection is open; a segment sent earlier would have no one to
    // receive it.
    ASSERT_TRUE(socket->wait_for([&] { return socket->open_connections() >= 1; }));
    // A segment without an account, then one whose account is Bruno's (his stored address has
    // blanks and capitals around it).
    socket->send(R"({"type":"segment","text":"Olá","seq":1,"speaker":"A"})");
    // Covers the path from the socket to the match: the account's address picks Bruno, and his
    // stored name wins over "Bruno do Zoom". The segment before it names a speaker but no account,
    // so A must stay unmatched.
    socket->send(R"({"type":"segment","text":"Oi","seq":2,"speaker":"B","speakerName":"Bruno do Zoom",)"
                 R"("speakerEmail":"bruno.lima@zel.app"})");
    ASSERT_TRUE(matched(1));
    EXPECT_EQ(matches(), (std::vector<storage::SpeakerMatch>{{"B", std::string("p-bruno"), "Bruno Lima"}}));
    EXPECT_TRUE(eventually([&] { return payloads("meeting:voices").size() == 1; }));
}

} // namespace
} // namespace zel::test
