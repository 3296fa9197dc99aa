// The reply to a chat message: the attachment checks, the chat's title, the request sent to
// "/chat" (history, documents, images, search and whiteboard pictures, notebook), the streamed
// answer with its events, and every way it fails.
#include "chat/reply.hpp"
#include "chat/request.hpp"

#include "chat/notes.hpp"
#include "enhance/support.hpp"
#include "fake_backend/ai_routes.hpp"
#include "lib/base64.hpp"
#include "storage/store.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using fake::Reply;
using testing::ElementsAre;
using Json = nlohmann::ordered_json;

constexpr std::string_view chat_route = "/api/v1/chat";

// n counts copies of the piece, not bytes: many("ç", 60) is 60 characters in 120 bytes. The tests
// use this to tell limits in characters from limits in bytes.
std::string many(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The data is the base64 of that many letters "p", not a real picture; the default 3 gives "cHBw".
// The bytes argument is therefore the decoded size, the one the size limit is checked against.
chat::NewImage png(std::string name = "a.png", std::size_t bytes = 3) {
    return {std::move(name), "image/png", lib::base64_encode(std::string(bytes, 'p'))};
}

// The size is 10 whatever the text, so nothing in these tests may expect it to agree with the
// text's length.
chat::AttachedDocument doc(std::string name, std::string text, bool cut = false) {
    return {std::move(name), "texto", "text/plain", 10, std::move(text), cut};
}

std::string code_of(const agents::AgentError& e) { return e.code(); }

TEST(ChatChecks, Images) {
    struct Case {
        std::vector<chat::NewImage> images;
        std::string code; // "" when accepted
    };
    // Both helpers start from an accepted image and change one field, so a refusal can only come
    // from that field.
    auto with_mime = [](std::string mime) {
        auto i = png();
        i.mime = std::move(mime);
        return i;
    };
    auto with_data = [](std::string data) {
        auto i = png();
        i.data = std::move(data);
        return i;
    };
    // The base64 is read strictly, apart from white space around it. One byte "p" is "cA==": "cA"
    // and "cA=" lack padding, and "cB==" leaves a bit set that belongs to no byte. The size limit
    // is 8,388,608 decoded bytes, and one more is refused. Empty data is accepted.
    const std::vector<Case> cases = {
        {std::vector<chat::NewImage>(7, png()), "chat_too_many_images"},
        {{png(), png(), png(), png(), png(), png(), with_mime("x"), }, "chat_too_many_images"},
        {std::vector<chat::NewImage>(6, png()), ""},
        {{with_mime("image/JPEG")}, "chat_image_type"},
        {{with_mime("image/jpg")}, "chat_image_type"},
        {{with_mime("image/webp"), with_mime("image/gif"), with_mime("image/jpeg")}, ""},
        {{with_data("\n cHBw \r\n")}, ""},
        {{with_data("cA")}, "chat_image_invalid"},
        {{with_data("cA=")}, "chat_image_invalid"},
        {{with_data("cB==")}, "chat_image_invalid"},
        {{png(), with_data("")}, ""},
        {{with_data("data:image/png;base64,cHBw")}, "chat_image_invalid"},
        {{png("a", 8'388'608)}, ""},
        {{png("a", 8'388'609)}, "chat_image_too_big"},
        {{with_mime("image/bmp"), with_data("!")}, "chat_image_type"},
    };
    // Two cases fix the order of the checks: seven images with a bad type among them report the
    // count, and a bad type beside bad data reports the type.
    for (const auto& c : cases) {
        auto got = chat::decode(c.images);
        // back() needs at least one image, so a case with an empty list cannot be added to this
        // table as it stands.
        EXPECT_EQ(got ? "" : code_of(got.error()), c.code) << c.images.size() << " " << c.images.back().mime;
    }
    // Names: trimmed, cut at 200 characters (never inside one), "imagem" when blank.
    auto named = chat::decode({png(" \t "), png("  foto.png "), png(many("ç", 199) + "😀😀")});
    ASSERT_TRUE(named);
    EXPECT_EQ((*named)[0].name, "imagem");
    EXPECT_EQ((*named)[1].name, "foto.png");
    // The name came with 201 characters: 199 "ç" and two "😀". The cut keeps 200 of them, which is
    // 402 bytes, so a limit in bytes would fail here.
    EXPECT_EQ((*named)[2].name, many("ç", 199) + "😀");
    EXPECT_EQ((*named)[1].bytes, (std::vector<std::uint8_t>{'p', 'p', 'p'}));
}

TEST(ChatChecks, Documents) {
    EXPECT_EQ(code_of(chat::check(std::vector<chat::AttachedDocument>(6, doc("a", "b"))).error()), "chat_too_many_files");
    EXPECT_TRUE(chat::check(std::vector<chat::AttachedDocument>(5, doc("a", "b"))));
    auto kind = doc("a", "b");
    // Kinds are compared exactly: "Word" is refused where "word" passes below, and one bad
    // document refuses the whole list.
    kind.kind = "Word";
    EXPECT_EQ(code_of(chat::check({doc("a", "b"), kind}).error()), "arquivo_tipo");
    // The no-break space counts as blank too, so a text made only of such characters is refused.
    EXPECT_EQ(code_of(chat::check({doc("a", " \n\u00a0")}).error()), "arquivo_sem_texto");
    for (const auto* k : {"word", "excel", "powerpoint", "pdf", "texto", "codigo"}) {
        auto d = doc("a", "b");
        d.kind = k;
        EXPECT_TRUE(chat::check({d})) << k;
    }

    // An odd name, type or size is repaired rather than refused; only the count, the kind and a
    // blank text are errors in this test.
    auto odd = doc("   ", " texto ");
    odd.mime = many("m", 201);
    odd.size = -4;
    auto checked = chat::check({odd, doc("x", many("ç", 40'000)), doc("y", many("😀", 39'999) + "ç😀", true),
                                   doc("z", many("a", 40'000), true)});
    ASSERT_TRUE(checked);
    const auto& d = *checked;
    EXPECT_EQ(d[0].name, "arquivo");
    EXPECT_EQ(d[0].mime, many("m", 200));
    // The text keeps its outer spaces, unlike an image's name, which is trimmed.
    EXPECT_EQ(d[0].text, " texto ");
    EXPECT_EQ(d[0].size, 0);
    EXPECT_FALSE(d[1].cut) << "exactly 40,000 characters keep the flag they came with";
    // 40,000 "ç" take 80,000 bytes, so nothing was cut although the byte count is twice the limit.
    EXPECT_EQ(d[1].text.size(), 80'000u);
    // 39,999 "😀" and the "ç" make 40,000 characters; only the last "😀" falls off.
    EXPECT_EQ(d[2].text, many("😀", 39'999) + "ç");
    EXPECT_TRUE(d[2].cut);
    // This text is exactly at the limit and came with the flag set, so the check must not clear a
    // flag it did not set.
    EXPECT_TRUE(d[3].cut);
}

TEST(ChatChecks, Titles) {
    // The title is the first line, trimmed, with at most 60 characters before the ellipsis. The
    // trim also removes the "\r" of a "\r\n". In the case of 59 "a", a space and "b", the cut at
    // 60 ends in the space, which is dropped before "…" is added, leaving 59 letters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Oi", "Oi"},
        {"  Primeira linha  \nsegunda", "Primeira linha"},
        {"Com retorno\r\nsegunda", "Com retorno"},
        {many("ç", 60), many("ç", 60)},
        {many("ç", 61), many("ç", 60) + "…"},
        {many("😀", 59) + "a" + "b", many("😀", 59) + "a…"},
        {many("a", 59) + " " + "b", many("a", 59) + "…"},
        {"\n\nlinha", ""}, // only when the first line is blank (callers never pass such a text)
    };
    for (const auto& [text, title] : cases) EXPECT_EQ(chat::title_of(text), title) << text;
}

TEST(ChatRequest, DocumentsForTheAi) {
    std::vector<storage::StoredChatFile> stored = {
        {2, "a.txt", "text/plain", "mesmo"},
        {1, "a.txt", "text/plain", "outro"},
    };
    // The message's own document comes first. The stored copy with the same name and text is left
    // out, while the one with the same name and another text still goes.
    auto got = chat::documents_for_ai({doc("a.txt", "mesmo")}, stored);
    EXPECT_EQ(got, (std::vector<chat::DocumentForAi>{{"a.txt", "text/plain", "mesmo"}, {"a.txt", "text/plain", "outro"}}));

    // Nine documents: at most 8, and one that would pass 200,000 characters is skipped while a
    // later smaller one goes. The count is of characters: "😀" is one.
    std::vector<storage::StoredChatFile> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({i, "d" + std::to_string(i), "text/plain", "t" + std::to_string(i)});
    nine[1].text = many("😀", 199'950);
    nine[2].text = many("ç", 100);
    EXPECT_EQ(chat::documents_for_ai({}, nine).size(), 8u);
    // Traced: "m" has 5 characters, d0 2 and d1 199,950, together 199,957. d2 would make 200,057
    // and is skipped; d3 to d7 add 2 each and fill the eight places, so d8 is left out by the
    // count.
    got = chat::documents_for_ai({doc("m", "12345")}, nine);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].name, "m");
    EXPECT_EQ(got[1].name, "d0");
    EXPECT_EQ(got[2].name, "d1");
    EXPECT_EQ(got[3].name, "d3") << "d2 would pass 200,000 characters";
    EXPECT_EQ(got[7].name, "d7");
}

TEST(ChatRequest, HistoryEntriesAreCutByCharacters) {
    storage::StoredChatMessage long_one;
    long_one.role = "assistant";
    long_one.text = many("a", 99'999) + "😀ç";
    storage::StoredChatMessage with_image;
    with_image.role = "user";
    with_image.text = many("ç", 99'999);
    with_image.images.push_back({1, "foto.png", "image/png"});
    // Both entries pass the limit of 100,000 characters. The first keeps its "😀" as number 100,000
    // and loses the "ç". In the second the image line is added before the cut, so 99,999 letters
    // and the line feed use up all the room.
    auto history = chat::history_json({long_one, with_image});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["content"], many("a", 99'999) + "😀");
    EXPECT_EQ(history[1]["content"], many("ç", 99'999) + "\n") << "the image line is cut after its line feed";
    EXPECT_EQ(history[1]["role"], "user");
}

// Each test starts with the chat "c1" and an empty title, so the first message with text may name
// it. The base SetUp must run first, because the chat is created in its store.
class ChatReply : public AiFixture {
protected:
    void SetUp() override {
        AiFixture::SetUp();
        ASSERT_TRUE(store->chat_create("c1", std::nullopt, ""));
    }
    // chat_send through the dispatcher: (ok, value).
    std::pair<bool, json::Value> send(std::string text, std::vector<chat::NewImage> images = {},
                                      std::vector<chat::AttachedDocument> documents = {},
                                      std::optional<std::vector<std::string>> search = std::nullopt,
                                      std::string chat = "c1") {
        // The arguments go in as JSON text, so these tests also cover how the command reads them,
        // not only the reply itself.
        json::Value args = json::Value::object();
        args["chatId"] = chat;
        args["text"] = text;
        args["images"] = json::Value::array();
        for (const auto& i : images) args["images"].push_back({{"name", i.name}, {"mime", i.mime}, {"data", i.data}});
        args["documents"] = json::to_value(documents);
        // Without search kinds the key is left out altogether, which is different from sending an
        // empty list.
        if (search) args["search"] = *search;
        return invoke("chat_send", json::write(args));
    }
    // Queues a reply for one request only, so it has to be called before each send() that is
    // expected to reach the backend.
    void answer(std::vector<Json> events) { fake->once("POST", std::string(chat_route), Reply::events(events)); }
    std::vector<storage::StoredChatMessage> messages(const std::string& chat = "c1") {
        return store->chat_messages(chat).value();
    }
    std::string title() { return store->chat_title("c1").value(); }
    // The prefix takes in both "chat:" and "chats:" events, so the tests see the list refreshes in
    // their place among the pieces of the answer.
    std::vector<std::string> chat_events() const { return sent("chat"); }
};

TEST_F(ChatReply, AnAnswerWithSearchIsStreamedStoredAndAnnouncedInOrder) {
    auto m = meeting("m1", "Kickoff");
    ASSERT_TRUE(store->insert_meeting(m));
    // 65,000 ms is 1 minute and 5 seconds: it returns as offsetMs in the stored source and as
    // 01:05 in the label sent to the backend.
    add_segment("m1", 65'000, "o contrato com a ACME");
    answer({status("thinking"), delta("Pelo [1]"), status("answering"), delta(", sim."), done()});
    auto [ok, value] = send("  E o contrato com a ACME?\nmais  ", {}, {}, std::vector<std::string>{"transcript", "chat", "notes"});
    ASSERT_TRUE(ok) << json::write(value);
    auto stored = messages();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].role, "user");
    // Only the ends are trimmed; the line feed inside stays. The title below takes just the first
    // line of this text.
    EXPECT_EQ(stored[0].text, "E o contrato com a ACME?\nmais");
    EXPECT_TRUE(stored[0].sources.empty());
    EXPECT_EQ(stored[1].text, "Pelo [1], sim.");
    const std::string source =
        R"({"n":1,"kind":"transcript","refId":"m1","title":"Kickoff","atMs":1700000000000,"offsetMs":65000})";
    EXPECT_EQ(json::write(json::to_value(stored[1].sources)), "[" + source + "]");
    // The command's result, the stored message and the payload of chat:done must be the same JSON,
    // so a window can use whichever reaches it first.
    EXPECT_EQ(json::write(value), json::write(json::to_value(stored[1])));
    EXPECT_EQ(title(), "E o contrato com a ACME?");
    // Phases and pieces are passed on in the order of the stream, each piece by itself: "Pelo [1]"
    // and ", sim." join to the stored text. The searching phase comes before the first list
    // refresh, and the second refresh follows chat:done.
    EXPECT_THAT(chat_events(),
                ElementsAre(R"(chat:phase {"chatId":"c1","phase":"searching"})", "chats:changed null",
                            R"(chat:phase {"chatId":"c1","phase":"thinking"})",
                            R"(chat:delta {"chatId":"c1","text":"Pelo [1]"})",
                            R"(chat:phase {"chatId":"c1","phase":"answering"})",
                            R"(chat:delta {"chatId":"c1","text":", sim."})", "chat:done " + json::write(value),
                            "chats:changed null"));
    auto body = last_body(chat_route);
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    // The match is exact: "files" is sent even with nothing attached, and any new key in the
    // request must be added here.
    EXPECT_THAT(keys, ElementsAre("files", "history", "message", "notebook", "search"));
    EXPECT_EQ(body["message"], "E o contrato com a ACME?\nmais");
    EXPECT_EQ(body["search"].dump(),
              R"({"sources":[{"label":"Reunião «Kickoff» · 14/11/2023 · transcrição 01:05","n":1,"text":"Participante: o contrato com a ACME"}]})");
    // The message being answered is not part of its own history, although it is stored with the
    // same chat.
    EXPECT_EQ(body["history"], Json::array());
    EXPECT_EQ(body["notebook"]["index"], "Pastas: nenhuma.\nAnotações: nenhuma ainda.");

    // A second message: the title stays, the history holds the first exchange, and a search
    // that finds nothing sends no sources and stores none.
    events->clear();
    answer({delta("Nada.")});
    ASSERT_TRUE(send("e o xilofone?", {}, {}, std::vector<std::string>{"notebook"}).first);
    EXPECT_EQ(title(), "E o contrato com a ACME?");
    body = last_body(chat_route);
    // A search that ran and found nothing still sends the object with an empty list; the key is
    // missing only when no search was asked for.
    EXPECT_EQ(body["search"].dump(), R"({"sources":[]})");
    EXPECT_EQ(body["history"].size(), 2u);
    EXPECT_TRUE(messages().back().sources.empty());
    EXPECT_EQ(chat_events().front(), R"(chat:phase {"chatId":"c1","phase":"searching"})");
}

TEST_F(ChatReply, WithoutSearchKindsNothingIsSearched) {
    // The title must be set before the first message, since an empty one would be replaced by
    // "Oi".
    ASSERT_TRUE(store->chat_rename("c1", "Meu título"));
    answer({delta("ok")});
    ASSERT_TRUE(send("Oi", {png("foto.png")}, {doc("d.txt", "texto do doc")}).first);
    EXPECT_EQ(title(), "Meu título") << "a title the user set is kept";
    auto body = last_body(chat_route);
    EXPECT_FALSE(body.contains("search"));
    EXPECT_TRUE(body.contains("notebook"));
    // Images go before documents and in another form: an image as base64 under "content", a
    // document as plain text under "text".
    EXPECT_EQ(body["files"].dump(), R"([{"content":"cHBw","mime":"image/png","name":"foto.png"},)"
                                    R"({"mime":"text/plain","name":"d.txt","text":"texto do doc"}])");
    // With no search there is no searching phase, so the list refresh is the first event.
    EXPECT_EQ(chat_events().front(), "chats:changed null");
    auto stored = messages();
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_EQ(stored[0].images.size(), 1u);
    // The store holds the decoded bytes, not the base64 that came with the command.
    EXPECT_EQ(store->chat_image(stored[0].images[0].id).value().bytes, (storage::Blob{'p', 'p', 'p'}));
    ASSERT_EQ(stored[0].files.size(), 1u);
}

TEST_F(ChatReply, MessagesWithoutTextAndTheHistory) {
    // An image only: stored with an empty text, the placeholder sent, the title left alone.
    answer({delta("uma imagem")});
    ASSERT_TRUE(send("  ", {png("x.png")}).first);
    EXPECT_EQ(title(), "");
    EXPECT_EQ(last_body(chat_route)["message"], "(imagem anexada, sem texto)");
    // The placeholder exists only in the request; the stored message stays empty, so the history
    // describes it by its attachment instead.
    EXPECT_EQ(messages()[0].text, "");
    answer({delta("um arquivo")});
    ASSERT_TRUE(send("", {}, {doc("n.txt", "notas")}, std::vector<std::string>{"notes"}).first);
    auto body = last_body(chat_route);
    EXPECT_EQ(body["message"], "(arquivo anexado, sem texto)");
    // An earlier image goes back only as a line with its name. The blank message is therefore kept
    // in the history, because that line gives it content.
    EXPECT_EQ(body["history"].dump(), R"([{"content":"[imagem anexada: x.png]","role":"user"},)"
                                      R"({"content":"uma imagem","role":"assistant"}])");
    EXPECT_EQ(title(), "");

    // Twenty earlier messages (four of them blank): the last 12, less the blank ones, with
    // note proposals as one line and the attachments' names.
    ASSERT_TRUE(store->chat_clear("c1"));
    // Odd numbers are the user's and even ones the assistant's; 5, 10, 15 and 20 are blank. The
    // last twelve are 9 to 20, and without 10, 15 and 20 nine remain. Dropping the blank ones
    // before counting back would reach further than m9.
    for (int i = 1; i <= 20; ++i) {
        std::string text = i % 5 == 0 ? " \n " : "m" + std::to_string(i);
        if (i == 19) text = "Proposta:\n`````zel-anotacao\nacao: criar\ntitulo: Plano\n---\nx\n`````";
        std::vector<chat::DecodedImage> images;
        std::vector<chat::AttachedDocument> documents;
        if (i == 18) {
            // The blank rule and the attachment lines are tested apart: message 18 has text as
            // well, so its two names follow it, the image's first.
            images.push_back({"i.png", "image/png", {1}});
            documents.push_back(doc("d.pdf", "pdf"));
        }
        ASSERT_TRUE(store->chat_append_with_files("c1", i % 2 ? "user" : "assistant", text, {}, images, documents));
    }
    answer({delta("ok")});
    ASSERT_TRUE(send("Oi").first);
    body = last_body(chat_route);
    std::vector<std::string> contents;
    for (const auto& h : body["history"]) contents.push_back(h["content"]);
    EXPECT_THAT(contents, ElementsAre("m9", "m11", "m12", "m13", "m14", "m16", "m17", "m18\n[imagem anexada: i.png]\n[arquivo anexado: d.pdf]",
                                      "Proposta:\n[propôs criar a anotação «Plano»]"));
    EXPECT_EQ(body["history"][0]["role"], "user");
    // The documents of the chat go again, each name and text once.
    EXPECT_EQ(body["files"].dump(), R"([{"mime":"text/plain","name":"d.pdf","text":"pdf"}])");
}

TEST_F(ChatReply, WhiteboardPicturesFillTheRoomTheImagesLeave) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Quadros"));
    std::string body_text;
    for (int i = 1; i <= 3; ++i) {
        const auto id = "lousaQuadro" + std::to_string(i);
        // Each fenced block holds the id of a whiteboard whose snapshot is saved just below, with
        // its own text and a picture of one byte.
        body_text += "```lousa\n" + id + "\n```\n";
        ASSERT_TRUE(store->whiteboard_snapshot_save(id, "notebook", "n1", "roteiro " + std::to_string(i),
                                                    storage::Blob{static_cast<std::uint8_t>(i)}));
    }
    ASSERT_TRUE(store->note_update(storage::NoteField::Body, "n1", body_text));
    struct Case {
        std::size_t images;
        std::size_t pictures;
    };
    // At most two pictures go, and images and pictures together never pass six: no images leave
    // room for 2, five leave 1, six leave 0.
    for (const auto& c : {Case{0, 2}, Case{5, 1}, Case{6, 0}}) {
        answer({delta("ok")});
        ASSERT_TRUE(send("o roteiro", std::vector<chat::NewImage>(c.images, png()), {},
                         std::vector<std::string>{"notebook"})
                        .first);
        auto body = last_body(chat_route);
        std::vector<std::string> pictures, suffixed;
        for (const auto& f : body["files"])
            if (f["name"].get<std::string>().starts_with("lousa-")) pictures.push_back(f["name"]);
        // Counts the sources whose label points to a picture. It must equal the number of pictures
        // sent, or the backend would be told of a drawing it did not get.
        for (const auto& s : body["search"]["sources"]) {
            const auto label = s["label"].get<std::string>();
            if (label.find(" · o desenho está na imagem anexada lousa-") != std::string::npos) suffixed.push_back(label);
        }
        EXPECT_EQ(pictures.size(), c.pictures) << c.images;
        ASSERT_EQ(suffixed.size(), c.pictures) << c.images;
        // All three whiteboards stay as text sources even when there is no room for their
        // pictures.
        EXPECT_EQ(body["search"]["sources"].size(), 3u);
        if (c.pictures > 0) {
            const auto& first = body["search"]["sources"][0];
            // The picture is named after the source's number n, which is what ties the file to its
            // citation. The number is read from the body, so the test does not depend on the order
            // of the search results.
            EXPECT_EQ(first["label"], "Lousa na anotação «Quadros» · o desenho está na imagem anexada lousa-" +
                                          std::to_string(first["n"].get<int>()) + ".png");
            EXPECT_EQ(pictures[0], "lousa-" + std::to_string(first["n"].get<int>()) + ".png");
        }
        EXPECT_EQ(body["notebook"]["notes"].size(), 1u) << "the cited note goes whole";
    }
}

TEST_F(ChatReply, HowTheStreamEnds) {
    struct Case {
        std::string name;
        Reply reply;
        std::string result; // the stored text, or the failure's code
    };
    std::vector<Case> cases;
    // The text of done takes the place of "ab", the pieces joined so far; an empty done leaves
    // them as they are.
    cases.push_back({"done replaces", Reply::events({delta("a"), delta("b"), done("Final")}), "Final"});
    cases.push_back({"empty done keeps", Reply::events({delta("a"), delta("b"), done("")}), "ab"});
    // A piece after done is added to the replaced text, so done does not close the answer.
    cases.push_back({"delta after done", Reply::events({delta("a"), done("Final"), delta("+")}), "Final+"});
    // An error in the stream decides the result: the later piece and even a later done cannot turn
    // it into an answer.
    cases.push_back({"error then deltas", Reply::events({delta("a"), error("trechos_grandes"), delta("b"), done("c")}),
                     "trechos_grandes"});
    // A body with nothing in it is an empty answer, while bytes that are no event, as in the next
    // case, are a bad stream.
    cases.push_back({"empty body", Reply::text(200, "", "text/event-stream"), "ai_empty_answer"});
    cases.push_back({"unreadable", Reply::text(200, "isto não é evento\n\n", "text/event-stream"), "ai_bad_stream"});
    cases.push_back({"blank answer", Reply::events({delta(" \n "), done()}), "ai_empty_answer"});
    cases.push_back({"not a stream", Reply::json(200, "{}"), "ai_bad_stream"});
    cases.push_back({"refused", Reply::json(403, R"({"error":"sem_permissao"})"), "sem_permissao"});
    // Captures the log for the whole loop, so the counts below cover all the cases together.
    LogLines lines;
    std::size_t failures = 0;
    for (auto& c : cases) {
        // Events are cleared for each case so that exactly one closing event can be asserted; the
        // messages are not, which is why their number is compared with the one before.
        events->clear();
        fake->once("POST", std::string(chat_route), std::move(c.reply));
        const auto before = messages().size();
        auto [ok, value] = send("Pergunta");
        std::vector<std::string> closing;
        for (const auto& e : chat_events())
            if (e.starts_with("chat:done") || e.starts_with("chat:failed")) closing.push_back(e);
        // An answer closes with chat:done or chat:failed, never both and never neither, or the
        // chat would stay answering.
        ASSERT_EQ(closing.size(), 1u) << c.name;
        if (ok) {
            EXPECT_EQ(value["text"], c.result) << c.name;
            EXPECT_EQ(messages().back().text, c.result) << c.name;
            // A success adds the question and the answer; a failure adds only the question.
            EXPECT_EQ(messages().size(), before + 2) << c.name;
        } else {
            ++failures;
            EXPECT_EQ(value, c.result) << c.name;
            EXPECT_EQ(closing[0], R"(chat:failed {"chatId":"c1","code":")" + c.result + R"("})") << c.name;
            EXPECT_EQ(messages().size(), before + 1) << c.name << ": the user message stays";
            EXPECT_EQ(messages().back().role, "user") << c.name;
            EXPECT_EQ(chat_events().back(), closing[0]) << c.name << ": the failure is the last event";
        }
    }
    // Each failure is logged once: six of the nine cases fail, so six lines are expected.
    EXPECT_EQ(lines.count("mensagem do Chat falhou"), failures);
    EXPECT_TRUE(lines.has({"o agente do Chat reportou erro ao responder", "code=trechos_grandes"}));
    EXPECT_TRUE(lines.has({"o agente do Chat terminou sem responder nada", "bytes=", "deltas=", "done="}));
}

TEST_F(ChatReply, FailuresBeforeSendingStoreNothingAndSendOneEvent) {
    struct Case {
        std::string text;
        std::vector<chat::NewImage> images;
        std::vector<chat::AttachedDocument> documents;
        std::string chat;
        std::string code;
    };
    // In the last case the attachments are valid and the chat is the only thing wrong, so
    // not_found cannot hide another refusal.
    const std::vector<Case> cases = {
        {" \n\t ", {}, {}, "c1", "chat_empty"},
        {"oi", std::vector<chat::NewImage>(7, png()), {}, "c1", "chat_too_many_images"},
        {"oi", {}, {doc("a", " ")}, "c1", "arquivo_sem_texto"},
        {"oi", {png()}, {doc("a", "b")}, "apagado", "not_found"},
    };
    LogLines lines;
    for (const auto& c : cases) {
        events->clear();
        // Every case asks for a search, yet the single event below shows that no searching phase
        // was announced before the refusal.
        auto [ok, value] = send(c.text, c.images, c.documents, std::vector<std::string>{"transcript"}, c.chat);
        ASSERT_FALSE(ok) << c.code;
        EXPECT_EQ(value, c.code);
        EXPECT_THAT(chat_events(), ElementsAre(R"(chat:failed {"chatId":")" + c.chat + R"(","code":")" + c.code + R"("})"));
    }
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(title(), "");
    // The refusals come from the core itself: no request reached the backend.
    EXPECT_EQ(fake->count("POST", chat_route), 0u);
    EXPECT_TRUE(lines.has({"mensagem do Chat falhou", "error="}));
    // Arguments that do not read fail before the body runs, and send nothing.
    events->clear();
    // The image has no "mime" and no "data", so the arguments cannot be read. There is an error
    // code but no chat:failed, unlike the refusals above.
    EXPECT_NE(code_of("chat_send", R"({"chatId":"c1","text":"oi","images":[{"name":"a"}]})"), "");
    EXPECT_TRUE(chat_events().empty());
}

TEST_F(ChatReply, AChatDeletedWhileTheAnswerStreamsStoresNoAnswer) {
    // The body is shared with the reply, so the test can add pieces while the answer is still open
    // and act between them.
    auto body = std::make_shared<fake::LiveBody>();
    fake->once("POST", std::string(chat_route), Reply::live_body(body));
    // The reply is started directly and not through send(), which gives back a finished result;
    // here the test has to act while the answer is pending.
    auto reply = start(chat::reply(app, "c1", "Oi", {}, {}, {}));
    // The deletion must fall after the request has begun. Deleted earlier, the chat would give
    // not_found from the first check, and the test would pass without reaching the stream.
    ASSERT_TRUE(eventually([&] { return body->started(); }));
    ASSERT_TRUE(store->chat_delete("c1"));
    body->send(sse(delta("tarde demais")));
    body->end();
    auto got = reply.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code(), "not_found");
    EXPECT_EQ(chat_events().back(), R"(chat:failed {"chatId":"c1","code":"not_found"})");
}

TEST_F(ChatReply, TheFakesDefaultAnswerCitesItsSourcesAndProposesANoteTheCoreReads) {
    // The other tests queue their own replies; this one uses the fake's standard answer, to check
    // that it still fits what the core sends and reads.
    fake::install_ai_routes(*fake, std::chrono::milliseconds(0));
    ASSERT_TRUE(store->insert_meeting(meeting("m1", "Kickoff")));
    add_segment("m1", 0, "o zircônio chegou");
    auto [ok, value] = send("Faça uma anotação sobre o zircônio", {}, {doc("d.txt", "primeira linha\nsegunda")},
                            std::vector<std::string>{"transcript"});
    ASSERT_TRUE(ok) << json::write(value);
    const auto text = value["text"].get<std::string>();
    // The fake can only quote this line if the search reached it in the request, with the speaker
    // and the number 1.
    EXPECT_NE(text.find("Participante: o zircônio chegou [1]"), std::string::npos) << text;
    EXPECT_NE(text.find("Li o arquivo «d.txt», que começa com: primeira linha"), std::string::npos) << text;
    // The same reader that serves real answers must find one proposal in the fake's text. The
    // folder is not a field of Proposal, so it is checked in the raw text below.
    auto proposals = chat::notes::proposals(text);
    ASSERT_EQ(proposals.size(), 1u) << text;
    EXPECT_EQ(proposals[0].action, "criar");
    EXPECT_EQ(proposals[0].title, "Resumo da conversa");
    EXPECT_NE(text.find("pasta: Projetos / Portal\n---\n"), std::string::npos) << text;
}

TEST_F(ChatReply, AStalledAnswerEndsWithAFailure) {
    // The reply's head arrives, then a piece, then nothing: the fixture's idle limit ends the
    // request, and the chat does not stay answering.
    auto body = std::make_shared<fake::LiveBody>();
    fake->once("POST", std::string(chat_route), Reply::live_body(body));
    auto reply = start(chat::reply(app, "c1", "Oi", {}, {}, {}));
    ASSERT_TRUE(eventually([&] { return body->started(); }));
    // The body is never ended: with one piece sent and the stream left open, only the idle limit
    // can finish the request.
    body->send(sse(delta("come")));
    auto got = reply.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code(), "ai_interrupted");
    EXPECT_THAT(chat_events(), ElementsAre("chats:changed null", R"(chat:delta {"chatId":"c1","text":"come"})",
                                           R"(chat:failed {"chatId":"c1","code":"ai_interrupted"})"));
    // The piece "come" was already shown through chat:delta but is not stored; only the user's
    // message remains.
    EXPECT_EQ(messages().size(), 1u);
}

} // namespace
} // namespace zel::test
