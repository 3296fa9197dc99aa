// The meeting upload: the body, batches from the server's mark, the outcomes of each status,
// and the two ways two local copies become one.
#include "support.hpp"

#include "sync/requests.hpp"
#include "sync/upload.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using Kind = sync::UploadFailure::Kind;

// Runs uploads and merges for real against a scripted server and a local store, then compares what
// both sides hold. An upload posts the meeting first and reads the server's mark from the answer,
// then posts the segments above that mark in batches, so a test can make either request fail on
// its own. The merge tests work on two local meetings: the kept copy takes in what the other has,
// and the other is removed last. Scripted replies and settings must be in place before the call
// they affect, and the request log is cleared where a test counts requests.
class Upload : public SyncFixture {
protected:
    // Drives the upload coroutine to its end and hands back its Result, so a test can read the
    // failure's kind and detail straight after the call.
    zel::Result<void, sync::UploadFailure> send(const std::string& id) { return run(sync::send(app, id)); }
};

TEST_F(Upload, SendsTheMeetingThenItsSegmentsInBatchesFromTheServersMark) {
    add_meeting("m1");
    add_segments("m1", 4'500);
    ASSERT_TRUE(send("m1"));
    // A batch holds at most 2,000 segments, so 4,500 go out as 2,000 + 2,000 + 500, in that order.
    EXPECT_EQ(server->batches(), (std::vector<std::size_t>{2'000, 2'000, 500}));
    EXPECT_EQ(server->segment_count("m1"), 4'500u);
    EXPECT_EQ(server->last_seq("m1"), store->segment_bounds("m1").value().second);

    // Everything is there: the next upload sends the meeting and no batch.
    ASSERT_TRUE(send("m1"));
    // The list of batches keeps growing across uploads, so a count still at 3 means the second
    // send added none.
    EXPECT_EQ(server->batches().size(), 3u);

    // A server that holds the first 2,000 gets only the rest.
    add_meeting("m2");
    add_segments("m2", 2'500);
    // The id is read from the store instead of being assumed to be 1, because m1's segments were
    // stored earlier. Segment ids serve as the seq the server's mark is compared with.
    auto first = store->segments_after("m2", 0, 1).value().front().id;
    // The mark is inclusive: ids first to first + 1,999 are 2,000 segments, which leaves 500 of
    // the 2,500 to send.
    server->hold("m2", Json::object(), first + 1'999);
    ASSERT_TRUE(send("m2"));
    EXPECT_EQ(server->batches().back(), 500u);
    auto segments = server->segments("m2");
    // Holding a meeting sets only its mark, so the fake server lists just the 500 segments that
    // this upload delivered.
    ASSERT_EQ(segments.size(), 500u);
    EXPECT_EQ(segments.front()["seq"], first + 2'000);
    // Segment texts are numbered from 1 within the meeting, so the first one after 2,000 held
    // segments reads 2001.
    EXPECT_EQ(segments.front()["text"], "fala 2001");
}

TEST_F(Upload, TheBodyCarriesEveryKeyInOrderWithNullsAndCounts) {
    auto m = add_meeting("m1");
    ASSERT_TRUE(store->set_live_room("m1", "sala-9"));
    add_segments("m1", 3);
    ASSERT_TRUE(store->append_tip("m1", "pergunta", "info", "Pergunte do prazo", std::nullopt, 5));
    ASSERT_TRUE(store->append_message("m1", domain::Role::User, "e o prazo?", 6));
    ASSERT_TRUE(send("m1"));
    auto body = server->meeting("m1").value();
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    // The keys are compared as a sequence: one that is added, missing or merely moved fails the
    // test.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "startedAtMs", "notes", "sharedNotes", "enhancedNotes",
                                              "enhancedAtMs", "projectId", "meetingTypeId", "liveMeetingId",
                                              "attendees", "presentPeople", "segmentCount", "lastSeq", "tips",
                                              "messages"}));
    // A value that was never set is sent as an explicit null; its key is not left out.
    EXPECT_TRUE(body["enhancedAtMs"].is_null());
    EXPECT_TRUE(body["projectId"].is_null());
    EXPECT_EQ(body["liveMeetingId"], "sala-9");
    EXPECT_EQ(body["segmentCount"], 3);
    // The body states the highest segment id stored here, not the number of segments, which has
    // its own key.
    EXPECT_EQ(body["lastSeq"], store->segment_bounds("m1").value().second);
    EXPECT_EQ(body["tips"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["text"], "e o prazo?");
    EXPECT_FALSE(body.contains("groupId"));
    EXPECT_EQ(body["startedAtMs"], m.started_at_ms);
}

TEST_F(Upload, EachStatusIsSortedIntoItsOutcome) {
    struct Case {
        int status;
        std::string body;
        Kind kind;
        std::string detail;
    };
    // A 409 means an existing copy only when the body is JSON with both the right error code and
    // an existingId; otherwise it is an ordinary failure. 404 and 422 are refusals, while 401,
    // 403, 408, 429 and 503 are failures. The last row shows that a 200 is not enough: a body that
    // is an array instead of an object also fails.
    const std::vector<Case> cases = {
        {409, R"({"error":"copia_duplicada","existingId":"srv-1"})", Kind::AlreadyExists, "srv-1"},
        {409, R"({"error":"outra_coisa","existingId":"srv-1"})", Kind::Failed, "o servidor respondeu 409 Conflict"},
        {409, "não é json", Kind::Failed, "o servidor respondeu 409 Conflict"},
        {409, R"({"error":"copia_duplicada"})", Kind::Failed, "o servidor respondeu 409 Conflict"},
        {410, "", Kind::Deleted, ""},
        {404, "", Kind::Refused, "o servidor respondeu 404 Not Found"},
        {422, R"({"error":"x"})", Kind::Refused, "o servidor respondeu 422 Unprocessable Entity"},
        {401, "", Kind::Failed, "o servidor respondeu 401 Unauthorized"},
        {403, "", Kind::Failed, "o servidor respondeu 403 Forbidden"},
        {408, "", Kind::Failed, "o servidor respondeu 408 Request Timeout"},
        {429, "", Kind::Failed, "o servidor respondeu 429 Too Many Requests"},
        {503, "", Kind::Failed, "o servidor respondeu 503 Service Unavailable"},
        {200, "[]", Kind::Failed, ""},
    };
    add_meeting("m1");
    for (const auto& c : cases) {
        // The scripted reply serves one request, so each case sets its own before sending.
        fake->once("POST", "/api/v1/meetings/sync", fake::Reply::json(c.status, c.body));
        auto r = send("m1");
        ASSERT_FALSE(r) << c.status << " " << c.body;
        EXPECT_EQ(r.error().kind, c.kind) << c.status << " " << c.body;
        // An empty detail in the table means it is not compared, as for the 200 row. Deleted is
        // the exception, because there the empty detail is itself the expected value.
        if (!c.detail.empty() || c.kind == Kind::Deleted) EXPECT_EQ(r.error().detail, c.detail) << c.status;
    }
    EXPECT_EQ(sync::UploadFailure::already_exists("srv-1").text(), "já existe a cópia srv-1 desta reunião");
    EXPECT_EQ(sync::UploadFailure::deleted().text(), "a reunião foi apagada");
    // An absent mark counts as 0.
    fake->once("POST", "/api/v1/meetings/sync", fake::Reply::json(200, "{}"));
    // No segments were added to m1, so nothing lies above a mark of 0 and the upload succeeds.
    EXPECT_TRUE(send("m1"));
}

TEST_F(Upload, BatchFailuresCarryTheirOwnTextAndAMarkThatDoesNotMoveStopsTheUpload) {
    add_meeting("m1");
    add_segments("m1", 10);
    // Only the segments endpoint is scripted, so the meeting request before it gets the fake
    // server's usual answer and the failure comes from the batch.
    fake->once("POST", "/api/v1/meetings/sync/segments", fake::Reply::json(422, "{}"));
    auto refused = send("m1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Refused);
    // The prefix tells a batch failure from a failure of the meeting request, whose detail is the
    // status text alone.
    EXPECT_EQ(refused.error().detail, "os trechos não subiram: o servidor respondeu 422 Unprocessable Entity");

    // 409 and 410 mean nothing special for a batch.
    fake->once("POST", "/api/v1/meetings/sync/segments", fake::Reply::json(410, "{}"));
    // The same 410 on the meeting request gives Deleted.
    EXPECT_EQ(send("m1").error().kind, Kind::Refused);
    fake->once("POST", "/api/v1/meetings/sync/segments", fake::Reply::json(503, "{}"));
    EXPECT_EQ(send("m1").error().kind, Kind::Failed);

    // The batch is accepted, but the answer leaves the mark at 0. Carrying on from that mark would
    // select the same ten segments again and again, so the upload has to end here.
    fake->once("POST", "/api/v1/meetings/sync/segments", fake::Reply::json(200, R"({"lastSeq":0})"));
    auto stuck = send("m1");
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), sync::UploadFailure::failed("o servidor não avançou a marca dos trechos"));
    // The meeting and its queue row stay as they were.
    EXPECT_TRUE(queued("m1"));
}

TEST_F(Upload, AMeetingDeletedHereLeavesTheQueueWithoutARequest) {
    add_meeting("m1");
    ASSERT_TRUE(store->delete_meetings({"m1"}));
    // The queue row is inserted by hand after the deletion, which produces an entry whose meeting
    // is no longer in the store.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        c.run("INSERT INTO sync_queue (meeting_id, queued_at_ms) VALUES ('m1', 1)");
    }));
    fake->clear_log();
    // A missing meeting counts as success, since there is nothing left to upload; a failure would
    // keep the row in the queue.
    ASSERT_TRUE(send("m1"));
    EXPECT_FALSE(queued("m1"));
    EXPECT_EQ(fake->count("POST", "/api/v1/meetings/sync"), 0u);
}

TEST_F(Upload, AServerThatFallsSilentEndsTheUploadInsteadOfHangingIt) {
    using namespace std::chrono_literals;
    // Both limits are far below the 4 s delay of the replies scripted in this test, so the client
    // gives up before either one arrives.
    app.manage(std::make_shared<sync::Timeouts>(sync::Timeouts{1'000ms, 300ms}));
    add_meeting("m1");
    add_segments("m1", 3);
    // Answers that would succeed, had the client waited for them.
    fake->once("POST", "/api/v1/meetings/sync", fake::Reply::json(200, "{}").after(4s));
    auto silent = send("m1");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, Kind::Failed);
    // The meeting request is answered normally this time and only the batch stalls. The mark in
    // the late reply is high enough to cover all three segments, so the silence is what fails the
    // upload.
    fake->once("POST", "/api/v1/meetings/sync/segments", fake::Reply::json(200, R"({"lastSeq":999999})").after(4s));
    auto batch = send("m1");
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().kind, Kind::Failed);
    // The row survives both timeouts, so the meeting can be uploaded later.
    EXPECT_TRUE(queued("m1"));
}

TEST_F(Upload, WithoutASessionNothingIsSent) {
    add_meeting("m1");
    sign_out();
    fake->clear_log();
    auto r = send("m1");
    ASSERT_FALSE(r);
    // Having no session is a failure and not a refusal: the server never judged this meeting.
    EXPECT_EQ(r.error().kind, Kind::Failed);
    EXPECT_EQ(fake->count("POST", "/api/v1/meetings/sync"), 0u);
}

// ---- adopting the server's copy, merging two copies ----

TEST_F(Upload, AdoptingTheServersIdReKeysTheMeetingOrMergesIntoTheCopyAlreadyHere) {
    add_meeting("local");
    add_segments("local", 2);
    // With no srv-1 stored here, the local meeting simply takes that id and keeps its segments.
    run(lib::run_blocking([&] { sync::adopt_copy(app, "local", "srv-1"); }));
    EXPECT_FALSE(exists("local"));
    EXPECT_TRUE(exists("srv-1"));
    EXPECT_TRUE(queued("srv-1")); // uploaded again under the new id
    EXPECT_EQ(texts("srv-1").size(), 2u);
    EXPECT_EQ(changed(), 1u);

    add_meeting("local-2");
    add_segments("local-2", 3);
    // Now srv-1 exists, so the same call merges local-2 into it and then removes local-2.
    run(lib::run_blocking([&] { sync::adopt_copy(app, "local-2", "srv-1"); }));
    EXPECT_FALSE(exists("local-2"));
    // The first two lines exist in both copies and are kept once: 2 + 3 segments give 3, not 5.
    EXPECT_EQ(texts("srv-1"), (std::vector<std::string>{"fala 1", "fala 2", "fala 3"}));
    // Only the merge announces a deletion; re-keying "local" earlier announced none.
    EXPECT_EQ(payloads("meetings:deleted"), (std::vector<std::string>{R"({"meetingId":"local-2"})"}));
}

TEST_F(Upload, MergingJoinsNotesByTheRulesOfTheirText) {
    struct Case {
        std::string kept, leaving, expected;
    };
    const std::vector<Case> cases = {
        {"Pauta: orçamento", "  orçamento \n", "Pauta: orçamento"},      // already contained
        {"Pauta\n\n  ", "Decisões", "Pauta\n\nDecisões"},                  // trailing blanks go
        {"  \n", "  Decisões  ", "  Decisões  "},                          // blank kept notes: replaced as they are
        {"Pauta", "   ", "Pauta"},                                         // blank other notes: nothing
    };
    int n = 0;
    for (const auto& c : cases) {
        // The increment sits in the second initializer, which runs after the first, so both ids
        // get the same number: fica-0 with sai-0, then fica-1 with sai-1.
        auto kept = "fica-" + std::to_string(n), leaving = "sai-" + std::to_string(n++);
        add_meeting(kept);
        add_meeting(leaving);
        ASSERT_TRUE(store->update_meeting(kept, std::nullopt, c.kept, std::nullopt));
        ASSERT_TRUE(store->update_meeting(leaving, std::nullopt, c.leaving, std::nullopt));
        EXPECT_TRUE(run(lib::run_blocking([&] { return sync::merge_copies(app, kept, leaving); })));
        // By now n has already been advanced, so a failure in the first case is reported as 1.
        EXPECT_EQ(store->get_meeting(kept).value()->notes, c.expected) << n;
        EXPECT_FALSE(exists(leaving));
    }
}

TEST_F(Upload, MergingAddsTheMissingSegmentsAtTheKeptCopysClock) {
    add_meeting("fica", 1'700'000'010'000);
    // This copy started 10,000 ms before the kept one, so its times lose 10,000 when they move
    // over: 12,000 becomes 2,000.
    add_meeting("sai", 1'700'000'000'000);
    std::vector<storage::NewSegment> mine = {{"Bom dia", {}, {}, 1'000, domain::SpeakerSource::Me},
                                             {"vamos lá", {}, {}, 2'000, domain::SpeakerSource::Me}};
    // The first line matches "Bom dia" despite its case, spacing and speaker source. The next
    // lands at 2,000 and pairs with the kept "vamos lá". One kept segment absorbs only one match,
    // so the repeat at 13,000 is new. The blank line is dropped.
    std::vector<storage::NewSegment> theirs = {{"bom   DIA", {}, {}, 500, domain::SpeakerSource::Them},
                                               {"vamos lá", {}, {}, 12'000, domain::SpeakerSource::Them},
                                               {"vamos lá", {}, {}, 13'000, domain::SpeakerSource::Them},
                                               {"  ", {}, {}, 14'000, domain::SpeakerSource::Them},
                                               {"até logo", "Ana", "A", 15'000, domain::SpeakerSource::Them}};
    ASSERT_TRUE(store->append_segments("fica", mine));
    ASSERT_TRUE(store->append_segments("sai", theirs));
    ASSERT_TRUE(run(lib::run_blocking([&] { return sync::merge_copies(app, "fica", "sai"); })));
    auto segments = store->list_segments("fica").value();
    ASSERT_EQ(segments.size(), 4u);
    // The second "vamos lá" of `sai` (13 s into it: 3 s into `fica`), then "até logo" (5 s).
    EXPECT_EQ(segments[2].text, "vamos lá");
    EXPECT_EQ(segments[2].at_ms, 3'000);
    EXPECT_EQ(segments[3].text, "até logo");
    EXPECT_EQ(segments[3].speaker_label, std::optional<std::string>("A"));

    // A segment of `sai` from before `fica` started lands at 0.
    add_meeting("sai-2", 1'700'000'000'000);
    std::vector<storage::NewSegment> early = {{"antes de tudo", {}, {}, 100, domain::SpeakerSource::Me}};
    ASSERT_TRUE(store->append_segments("sai-2", early));
    ASSERT_TRUE(run(lib::run_blocking([&] { return sync::merge_copies(app, "fica", "sai-2"); })));
    // The shifted time would be 100 - 10,000 = -9,900, which is raised to 0. The list is ordered
    // by time, so this segment comes first although it was stored last.
    EXPECT_EQ(store->list_segments("fica").value().front().at_ms, 0);
    EXPECT_EQ(store->list_segments("fica").value().front().text, "antes de tudo");
}

TEST_F(Upload, MergingCarriesSharedAndEnhancedNotesTipsMessagesAndGuests) {
    add_meeting("fica");
    add_meeting("sai");
    ASSERT_TRUE(store->update_meeting("sai", std::nullopt, std::nullopt, std::string("Nota compartilhada")));
    ASSERT_TRUE(store->set_enhanced_notes("sai", "Resumo melhorado", 50));
    ASSERT_TRUE(store->append_tip("fica", "risco", "alta", "Prazo curto", std::nullopt, 10));
    // This tip equals the one in the kept copy in every value given, which makes it a duplicate
    // for the merge.
    ASSERT_TRUE(store->append_tip("sai", "risco", "alta", "Prazo curto", std::nullopt, 10));
    auto tip = store->append_tip("sai", "pergunta", "info", "Quem aprova?", std::string("1:05"), 20).value();
    ASSERT_TRUE(store->answer_tip(tip, "A diretoria"));
    ASSERT_TRUE(store->append_message("sai", domain::Role::User, "Qual o prazo?", 30));
    ASSERT_TRUE(store->add_meeting_guest("sai", "g-1", "Carla", std::string("carla@externo.com"), domain::Side::Client));

    ASSERT_TRUE(run(lib::run_blocking([&] { return sync::merge_copies(app, "fica", "sai"); })));
    auto kept = store->get_meeting("fica").value().value();
    EXPECT_EQ(kept.shared_notes, "Nota compartilhada");
    EXPECT_EQ(kept.enhanced_notes, "Resumo melhorado");
    // The time travels with the enhanced notes, because a later merge compares it to decide which
    // text is newer.
    EXPECT_EQ(kept.enhanced_at_ms, std::optional<std::int64_t>(50));
    auto tips = store->list_tips("fica").value();
    ASSERT_EQ(tips.size(), 2u); // the common one once
    EXPECT_EQ(tips[1].answer, std::optional<std::string>("A diretoria"));
    EXPECT_EQ(tips[1].moment, std::optional<std::string>("1:05"));
    ASSERT_EQ(store->list_messages("fica").value().size(), 1u);
    auto guests = store->meeting_guests("fica").value();
    ASSERT_EQ(guests.size(), 1u);
    EXPECT_EQ(guests[0].email, std::optional<std::string>("carla@externo.com"));
    EXPECT_FALSE(exists("sai"));

    // Newer enhanced notes here win over older ones there.
    add_meeting("sai-2");
    // The kept notes now carry time 50, so these, at 40, must lose.
    ASSERT_TRUE(store->set_enhanced_notes("sai-2", "Resumo antigo", 40));
    ASSERT_TRUE(run(lib::run_blocking([&] { return sync::merge_copies(app, "fica", "sai-2"); })));
    EXPECT_EQ(store->get_meeting("fica").value()->enhanced_notes, "Resumo melhorado");
}

TEST_F(Upload, AMergeWriteThatFailsStopsBeforeTheOtherCopyIsRemoved) {
    add_meeting("fica");
    add_meeting("sai");
    add_segments("sai", 2);
    ASSERT_TRUE(store->append_message("sai", domain::Role::User, "só aqui", 30));
    // Writes of question-thread messages fail from now on.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        // The message of sai was stored before this trigger, which blocks only new inserts.
        // Reading messages still works, so the test can check afterwards that the original is
        // intact.
        c.exec("CREATE TEMP TRIGGER recusa_mensagem BEFORE INSERT ON meeting_messages BEGIN"
               " SELECT RAISE(ABORT, 'recusada'); END;");
    }));
    EXPECT_FALSE(run(lib::run_blocking([&] { return sync::merge_copies(app, "fica", "sai"); })));
    // Removal comes last and depends on every write succeeding; otherwise the message found only
    // in this copy would be lost.
    EXPECT_TRUE(exists("sai"));
    EXPECT_EQ(store->list_messages("sai").value().size(), 1u);
    EXPECT_EQ(sent("meetings:deleted"), 0u);

    // Once the writes work again the merge completes, without doubling what was carried.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TRIGGER temp.recusa_mensagem"); }));
    EXPECT_TRUE(run(lib::run_blocking([&] { return sync::merge_copies(app, "fica", "sai"); })));
    // Whatever the failed attempt had already copied is recognised as present, so the retry ends
    // with two segments and not four.
    EXPECT_EQ(texts("fica").size(), 2u);
    EXPECT_EQ(store->list_messages("fica").value().size(), 1u);
    EXPECT_FALSE(exists("sai"));
}

} // namespace
} // namespace zel::test
