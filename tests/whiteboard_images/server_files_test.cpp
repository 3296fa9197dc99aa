// Whiteboard images on the server: a board's files and a meeting room's files, through the
// commands against the fake backend and its object storage.
#include "backend/http.hpp"
#include "whiteboard_images/whiteboard_images.hpp"
#include "whiteboard_images/support.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Calls the decoder directly, without a fixture or a command, so a failure here points at the
// parsing of the text and not at a route or the store.
TEST(DataUrls, TheReaderIsByteExact) {
    struct Accepted {
        std::string text;
        std::string type;
        Bytes bytes;
    };
    // The payloads cover the padding and alphabet rules: an empty one is a valid empty image,
    // PHN2Zy8+ uses the standard alphabet's plus sign, and AAE= carries one padding character,
    // giving the two bytes 0 and 1.
    const std::vector<Accepted> accepted = {
        {"data:image/png;base64,AAAA", "image/png", {0, 0, 0}},
        {"data:image/png;base64,", "image/png", {}},
        {"data:image/svg+xml;base64,PHN2Zy8+", "image/svg+xml", {'<', 's', 'v', 'g', '/', '>'}},
        {"data:image/vnd.ms-photo;base64,AAE=", "image/vnd.ms-photo", {0, 1}},
    };
    for (const auto& a : accepted) {
        auto read = whiteboard_images::decode(a.text);
        ASSERT_TRUE(read) << a.text;
        EXPECT_EQ(read->mime_type, a.type);
        EXPECT_EQ(read->bytes, a.bytes);
    }
    // Matching is exact: the scheme, the image type and the base64 marker must be in lower case,
    // the payload must use the standard alphabet with its padding, and no blank or line end is
    // skipped. AA fails because it lacks the == that would complete its group of four.
    for (const char* refused : {"", "data:", "data:image/png;base64", "Data:image/png;base64,AAAA",
                                "DATA:image/png;base64,AAAA", "data:image/png,AAAA", "data:image/png;BASE64,AAAA",
                                "data:text/plain;base64,AAAA", "data:IMAGE/png;base64,AAAA", "data:imag/;base64,",
                                "data:;base64,AAAA", "data:image/png;base64,AA-_", "data:image/png;base64,AA_A",
                                "data:image/png;base64,AA", "data:image/png;base64,AAAA\nAAAA",
                                "data:image/png;base64, AAAA", "data:image/png;base64,AAAA ",
                                "data:image/png;base64;x=1,AAAA",
                                // only a plain type/subtype: no empty subtype, no parameters, no
                                // blank or line end that could start a header of its own
                                "data:image/;base64,", "data:image/png;name=a.png;base64,AAE=",
                                "data:image/svg+xml; charset=utf-8;base64,PHN2Zy8+", "data:image/p\r\nng;base64,AAAA",
                                "data:image/png\r\nX-Injetado: 1;base64,AAAA", "data:image/png ;base64,AAAA",
                                "data:image/png\n;base64,AAAA", "data:image/pn\x01g;base64,AAAA", "data:image/png/x;base64,AAAA",
                                "data:image/p\xc3\xa9;base64,AAAA", "data:image/png,x;base64,AAAA"}) {
        EXPECT_FALSE(whiteboard_images::decode(refused)) << refused;
    }
}

using BoardFiles = ImagesFixture;

TEST_F(BoardFiles, AnImageGoesUpAndComesBackTheSame) {
    ASSERT_EQ(code_with("board_file_put", {{"boardId", "b1"}, {"fileId", "f1"}, {"dataUrl", "data:image/png;base64,AAAA"}}), "");
    // An upload has two steps: the backend is told about the file and answers with an upload
    // address, then the bytes go to that address. This list holds what the first step declared.
    auto announced = boards->announced();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].owner, "b1");
    EXPECT_EQ(announced[0].file_id, "f1");
    EXPECT_EQ(announced[0].mime_type, "image/png");
    // The declared size is that of the decoded bytes, three, not the four characters of base64.
    EXPECT_EQ(announced[0].size, 3u);
    const auto key = fake::BoardServer::object_key("boards", "b1", "f1");
    // The expected content is built with an explicit length, since a literal of zero bytes would
    // be read as an empty string.
    EXPECT_EQ(bucket->object(key), std::string(3, '\0'));
    EXPECT_EQ(bucket->content_type(key), "image/png");
    auto put = storage_requests();
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].method, "PUT");
    // The address handed out by the backend carries its own signature, so the user's bearer token
    // has no reason to leave for another host.
    EXPECT_FALSE(put[0].header("Authorization")) << "the identity token went to object storage";

    auto [ok, image] = call_with("board_file_get", {{"boardId", "b1"}, {"fileId", "f1"}});
    ASSERT_TRUE(ok) << image;
    EXPECT_EQ(image.dump(), R"({"dataUrl":"data:image/png;base64,AAAA","mimeType":"image/png"})");
    // The get asks the backend first and storage second, so the last storage request is the
    // download.
    EXPECT_FALSE(storage_requests().back().header("Authorization"));

    // Deleted, it is gone: a get answers null, a second delete the server's code.
    EXPECT_EQ(code_with("board_file_delete", {{"boardId", "b1"}, {"fileId", "f1"}}), "");
    auto [gone, nothing] = call_with("board_file_get", {{"boardId", "b1"}, {"fileId", "f1"}});
    EXPECT_TRUE(gone);
    EXPECT_TRUE(nothing.is_null());
    EXPECT_EQ(code_with("board_file_delete", {{"boardId", "b1"}, {"fileId", "f1"}}), "arquivo_ausente");
}

TEST_F(BoardFiles, RefusedImagesAndIdsSendNothing) {
    struct Case {
        std::string board;
        std::string file;
        std::string data_url;
        const char* code;
    };
    // The first rows pair good ids with a bad image and the last ones a good image with a bad id,
    // so each code can come from one check only. The ids . and .. are refused because as path
    // segments they would mean the current or the parent directory.
    const std::vector<Case> cases = {
        {"b1", "f1", "Data:image/png;base64,AAAA", "arquivo_invalido"},
        {"b1", "f1", "data:image/png,AAAA", "arquivo_invalido"},
        {"b1", "f1", "data:text/plain;base64,AAAA", "arquivo_invalido"},
        {"b1", "f1", "data:image/png;base64,AA-_", "arquivo_invalido"},
        {"b1", "f1", "data:image/png;base64,AA", "arquivo_invalido"},
        {"b1", "f1", "data:image/png;base64,AAAA\r\n", "arquivo_invalido"},
        {"b1", "f1", zeros_png(10'485'761), "arquivo_grande"},
        {"", "f1", "data:image/png;base64,AAAA", "parametro_invalido"},
        {".", "f1", "data:image/png;base64,AAAA", "parametro_invalido"},
        {"b1", "..", "data:image/png;base64,AAAA", "parametro_invalido"},
        {"b1", "", "data:image/png;base64,AAAA", "parametro_invalido"},
    };
    // The message shows only the start of the data URL: the oversized one is about 14 million
    // characters long.
    for (const auto& c : cases)
        EXPECT_EQ(code_with("board_file_put", {{"boardId", c.board}, {"fileId", c.file}, {"dataUrl", c.data_url}}), c.code)
            << c.board << "/" << c.file << " " << c.data_url.substr(0, 40);
    for (const auto& [board, file] : std::vector<std::pair<std::string, std::string>>{{"..", "f"}, {"b", "."}, {"b", ""}}) {
        EXPECT_EQ(code_with("board_file_get", {{"boardId", board}, {"fileId", file}}), "parametro_invalido");
        EXPECT_EQ(code_with("board_file_delete", {{"boardId", board}, {"fileId", file}}), "parametro_invalido");
    }
    // This count takes in both the backend's file routes and object storage, so a refused image is
    // not even announced.
    EXPECT_EQ(file_requests(), 0u);
}

TEST_F(BoardFiles, SizesAtTheLimitAndEmptyImages) {
    ASSERT_EQ(code_with("board_file_put", {{"boardId", "b1"}, {"fileId", "max"}, {"dataUrl", zeros_png(10'485'760)}}), "");
    // The stored object has the decoded size, which shows that the limit itself is allowed and
    // that nothing was cut on the way.
    EXPECT_EQ(bucket->object(fake::BoardServer::object_key("boards", "b1", "max"))->size(), 10'485'760u);
    ASSERT_EQ(code_with("board_file_put", {{"boardId", "b1"}, {"fileId", "vazio"}, {"dataUrl", "data:image/png;base64,"}}), "");
    EXPECT_EQ(boards->announced().back().mime_type, "image/png");
    EXPECT_EQ(boards->announced().back().size, 0u);
    // An empty image is still uploaded: the object must exist with no content, and a missing
    // object would not equal the empty string.
    EXPECT_EQ(bucket->object(fake::BoardServer::object_key("boards", "b1", "vazio")), "");
}

TEST_F(BoardFiles, IdsAreOnePathSegmentEach) {
    // Answers every board and file with the absent code, which the get command turns into null;
    // the test is about the address that was requested.
    fake->route("GET", "/api/v1/boards/{id}/files/{file}", [](const fake::Request&) {
        return fake::Reply::json(404, R"({"error":"arquivo_ausente"})");
    });
    auto [ok, value] = call_with("board_file_get", {{"boardId", "a/../b"}, {"fileId", "c?d#e"}});
    EXPECT_TRUE(ok && value.is_null());
    // Inside an id, / becomes %2F, ? becomes %3F and # becomes %23. Left as they are, they would
    // add path segments, start a query or cut off the rest. Dots stay as they are, harmless once
    // the slashes around them are encoded.
    EXPECT_EQ(fake->requests().back().target, "/api/v1/boards/a%2F..%2Fb/files/c%3Fd%23e");
}

TEST_F(BoardFiles, TheBackendsAndTheStoragesRefusals) {
    LogLines lines;
    const std::string png = "data:image/png;base64,AAAA";
    const Json put = {{"boardId", "b1"}, {"fileId", "f1"}, {"dataUrl", png}};
    // The backend's own codes pass through; a reply without a text address is unreadable.
    fake->script("POST", "/api/v1/boards/{owner}/files", {fake::Reply::json(403, R"({"error":"sem_acesso"})")});
    // A scripted reply serves one request, after which the usual route answers again, so each
    // refusal below is set up just before the call that meets it.
    EXPECT_EQ(code_with("board_file_put", put), "sem_acesso");
    fake->script("POST", "/api/v1/boards/{owner}/files", {fake::Reply::json(200, R"({"uploadUrl":5})")});
    EXPECT_EQ(code_with("board_file_put", put), "resposta_invalida");
    fake->script("POST", "/api/v1/boards/{owner}/files", {fake::Reply::empty(200)});
    EXPECT_EQ(code_with("board_file_put", put), "resposta_invalida");
    // All three puts above ended at the announcement, before any bytes were sent.
    EXPECT_EQ(storage_requests().size(), 0u);

    // Object storage refuses: its status, and one warn line.
    bucket->fail_with(403);
    EXPECT_EQ(code_with("board_file_put", put), "http_403");
    EXPECT_EQ(lines.count({" WARN", "o armazenamento recusou a imagem da lousa", "status=403"}), 1u);
    // The failure mode lasts until it is switched off; left on, it would also refuse the put that
    // has to succeed further down.
    bucket->fail_with(0);

    // The transfer does not complete: offline, at info.
    fake->script("PUT", "/objetos/{key}", {fake::Reply::dropped()});
    EXPECT_EQ(code_with("board_file_put", put), "sync_offline");
    // Counted before the next case, which ends in the same code and could add a line of its own.
    EXPECT_EQ(lines.count({" INFO", "a imagem da lousa não chegou ao armazenamento", "error="}), 1u);
    // An upload address the client may not use is no transfer either.
    fake->script("POST", "/api/v1/boards/{owner}/files",
                 {fake::Reply::json(200, R"({"uploadUrl":"ftp://armazenamento/x?X-Amz-Signature=s3gr3d0"})")});
    // Here the reply is well formed and its address is text, so the answer is not
    // resposta_invalida: the failure belongs to the transfer stage.
    EXPECT_EQ(code_with("board_file_put", put), "sync_offline");

    // Downloads: an address missing, a transfer that breaks, a refusal (not logged).
    ASSERT_EQ(code_with("board_file_put", put), "");
    const Json get = {{"boardId", "b1"}, {"fileId", "f1"}};
    fake->script("GET", "/api/v1/boards/{owner}/files/{fileId}", {fake::Reply::json(200, R"({"link":"x"})")});
    EXPECT_EQ(code_with("board_file_get", get), "resposta_invalida");
    fake->script("GET", "/objetos/{key}", {fake::Reply::dropped()});
    EXPECT_EQ(code_with("board_file_get", get), "sync_offline");
    EXPECT_EQ(lines.count({" INFO", "a imagem da lousa não desceu", "error="}), 1u);
    fake->script("GET", "/objetos/{key}", {fake::Reply::text(404, "<Error/>", "application/xml")});
    // A 404 from object storage is an error with its status. Only the backend's own
    // arquivo_ausente means that there is no image and becomes null.
    EXPECT_EQ(code_with("board_file_get", get), "http_404");
    fake->script("GET", "/api/v1/boards/{owner}/files/{fileId}", {fake::Reply::json(500, R"({"error":"interno"})")});
    EXPECT_EQ(code_with("board_file_get", get), "interno");

    // No line ever holds a presigned address's signature.
    const auto text = lines.text();
    EXPECT_EQ(text.find("X-Amz-Signature"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3gr3d0"), std::string::npos) << text;
}

TEST_F(BoardFiles, ATypeThatIsMoreThanATypeIsNeitherAnnouncedNorSent) {
    for (const char* url : {"data:image/png\r\nX-Injetado: 1;base64,AAAA", "data:image/png;x=\"a\r\nb\";base64,AAAA"}) {
        const Json put = {{"boardId", "b1"}, {"fileId", "f1"}, {"dataUrl", url}};
        EXPECT_EQ(code_with("board_file_put", put), "arquivo_invalido");
    }
    // The type is sent twice, in the announcement and as the upload's Content-Type, where a line
    // break could start another header. Both places are checked.
    EXPECT_TRUE(boards->announced().empty());
    EXPECT_TRUE(storage_requests().empty());
}

TEST_F(BoardFiles, TheDownloadsTypeComesFromItsContentType) {
    struct Case {
        std::optional<std::string> content_type; // none: the reply names no type
        std::string expected;
    };
    // Parameters after the semicolon are dropped, and a value that is not a plain lower-case image
    // type falls back to image/png. The download itself succeeds in every row, whatever the header
    // says.
    const std::vector<Case> cases = {
        {"application/octet-stream", "image/png"},
        {std::nullopt, "image/png"},
        {"image/webp", "image/webp"},
        // the plain type only: the interface stores what it receives
        {"image/svg+xml; charset=utf-8", "image/svg+xml"},
        {"image/svg+xml;charset=utf-8", "image/svg+xml"},
        {"image/", "image/png"},
        {"image/png x", "image/png"},
        {"image", "image/png"},
        {"IMAGE/PNG", "image/png"},
        {"image/jp\xc3\xa9g", "image/png"},
    };
    // Puts a real file in place so that the backend hands out a download address; the loop then
    // replaces only the storage reply behind it.
    ASSERT_EQ(code_with("board_file_put", {{"boardId", "b1"}, {"fileId", "f1"}, {"dataUrl", "data:image/png;base64,AAE="}}), "");
    for (const auto& c : cases) {
        fake::Reply reply;
        reply.status = 200;
        // The length is given because the first byte is zero: without it the string would end
        // there and the body would be empty.
        reply.body = std::string("\0\1", 2);
        if (c.content_type) reply.headers.push_back({"Content-Type", *c.content_type});
        fake->script("GET", "/objetos/{key}", {std::move(reply)});
        auto [ok, image] = call_with("board_file_get", {{"boardId", "b1"}, {"fileId", "f1"}});
        ASSERT_TRUE(ok) << image;
        EXPECT_EQ(image["mimeType"], c.expected) << c.content_type.value_or("(none)");
        EXPECT_EQ(image["dataUrl"], "data:" + c.expected + ";base64,AAE=");
    }
}

TEST_F(BoardFiles, DownloadsAreBounded) {
    const auto key = fake::BoardServer::object_key("boards", "b1", "grande");
    // Places the object straight in the bucket, so its size does not depend on what the upload
    // command accepts.
    bucket->put(key, std::string(whiteboard_images::max_download_bytes + 1, 'x'), "image/png");
    EXPECT_EQ(code_with("board_file_get", {{"boardId", "b1"}, {"fileId", "grande"}}), "arquivo_grande");
    bucket->put(key, std::string(whiteboard_images::max_download_bytes, 'x'), "image/png");
    auto [ok, image] = call_with("board_file_get", {{"boardId", "b1"}, {"fileId", "grande"}});
    ASSERT_TRUE(ok);
    // The prefix data:image/png;base64, is 22 characters long. Base64 turns each started group of
    // three bytes into four characters, hence the rounding up: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    EXPECT_EQ(image["dataUrl"].get<std::string>().size(), 22 + (whiteboard_images::max_download_bytes + 2) / 3 * 4);
}

TEST_F(BoardFiles, AStalledObjectStorageCannotHoldTheCommand) {
    const auto saved = backend::limits_of(backend::RouteClass::Transfer);
    // Shortens only the time limit and keeps the reply size. The storage reply waits five seconds,
    // so at 300 ms the command must give up by itself.
    backend::set_limits_for_tests(backend::RouteClass::Transfer, {300ms, saved.reply_bytes});
    fake->script("PUT", "/objetos/{key}", {fake::Reply::empty(200).after(5s)});
    EXPECT_EQ(code_with("board_file_put", {{"boardId", "b1"}, {"fileId", "f1"}, {"dataUrl", "data:image/png;base64,AAAA"}}),
              "sync_offline");
    // The limits are set outside the fixture and would carry over to later tests. The check above
    // is an EXPECT, so a failure there still reaches this line.
    backend::set_limits_for_tests(backend::RouteClass::Transfer, saved);
}

using MeetingFiles = ImagesFixture;

TEST_F(MeetingFiles, FilesLiveUnderTheMeetingsRoom) {
    ASSERT_TRUE(store->insert_meeting(meeting("m1")));
    // The room's name differs from the meeting's id and contains a slash, so the test shows both
    // that the id is translated and that the name is encoded.
    ASSERT_TRUE(store->set_live_room("m1", "sala/1"));
    const Json file = {{"meetingId", "m1"}, {"fileId", "f1"}};
    Json put = file;
    put["dataUrl"] = "data:image/webp;base64,AAE=";
    ASSERT_EQ(code_with("meeting_lousa_file_put", put), "");
    EXPECT_EQ(boards->announced().at(0).place, "rooms");
    EXPECT_EQ(boards->announced().at(0).owner, "sala/1");
    EXPECT_EQ(bucket->object(fake::BoardServer::object_key("rooms", "sala/1", "f1")), std::string("\0\1", 2));

    auto [ok, image] = call_with("meeting_lousa_file_get", file);
    ASSERT_TRUE(ok) << image;
    EXPECT_EQ(image.dump(), R"({"dataUrl":"data:image/webp;base64,AAE=","mimeType":"image/webp"})");
    // The whole object key is one encoded segment, with its slashes as %2F; the question mark
    // begins the query of the signed address.
    EXPECT_TRUE(fake->requests().back().target.starts_with("/objetos/rooms%2Fsala%2F1%2Ff1?"));
    bool asked_by_room = false;
    // The last request is the download from storage, so the backend's own request has to be
    // searched for among all of them.
    for (const auto& r : fake->requests()) asked_by_room |= r.target == "/api/v1/live/meetings/sala%2F1/files/f1";
    EXPECT_TRUE(asked_by_room);

    EXPECT_EQ(code_with("meeting_lousa_file_delete", file), "");
    auto [gone, nothing] = call_with("meeting_lousa_file_get", file);
    EXPECT_TRUE(gone && nothing.is_null());
    EXPECT_EQ(code_with("meeting_lousa_file_delete", file), "arquivo_ausente");
}

TEST_F(MeetingFiles, WithoutARoomNothingIsSent) {
    ASSERT_TRUE(store->insert_meeting(meeting("sem-sala")));
    // The first meeting is stored without a room and the second is not stored at all; the commands
    // answer both alike.
    for (const char* id : {"sem-sala", "desconhecida"}) {
        const Json file = {{"meetingId", id}, {"fileId", "f1"}};
        Json put = file;
        put["dataUrl"] = "data:image/png;base64,AAAA";
        EXPECT_EQ(code_with("meeting_lousa_file_put", put), "sem_sala") << id;
        EXPECT_EQ(code_with("meeting_lousa_file_get", file), "sem_sala") << id;
        EXPECT_EQ(code_with("meeting_lousa_file_delete", file), "sem_sala") << id;
    }
    // An unusable meeting id is reported as a bad parameter, not as a missing room, so the id is
    // checked before the room matters.
    for (const char* id : {"", ".", ".."})
        EXPECT_EQ(code_with("meeting_lousa_file_get", {{"meetingId", id}, {"fileId", "f1"}}), "parametro_invalido") << id;
    EXPECT_EQ(file_requests(), 0u);
}

} // namespace
} // namespace zel::test
