// How the minutes talk to the backend: the error type, the judgement of replies, the token,
// ids in paths and time limits.
#include "support.hpp"

#include "minutes/error.hpp"
#include "minutes/events.hpp"

namespace zel::test {
namespace {

using minutes::MinutesError;
using fake::Reply;

class MinutesRequests : public MinutesFixture {};

TEST(MinutesErrors, CodesAndPortugueseTexts) {
    // The code is what commands answer and what the tests compare; the text is the sentence shown
    // with it in the editing notices.
    struct Case {
        MinutesError error;
        std::string code;
        std::string text;
        bool conflict;
    };
    // Only the two errors about someone else's change count as conflicts. A server error keeps the
    // refusal whole as its code and repeats it between brackets in the text. An empty editor name
    // is not replaced, so that sentence starts with a space.
    const std::vector<Case> cases = {
        {MinutesError::Kind::Unauthorized, "unauthorized", "sessão expirada \xE2\x80\x94 entre de novo", false},
        {MinutesError::Kind::Fetch, "fetch", "não deu para falar com o servidor", false},
        {MinutesError::edited_by_other("Bruno Lima"), "outro_editando", "Bruno Lima está editando este modelo", true},
        {MinutesError::edited_by_other(""), "outro_editando", " está editando este modelo", true},
        {MinutesError::Kind::VersionChanged, "versao_mudou", "o modelo mudou no servidor depois que você o baixou",
         true},
        {MinutesError::Kind::Disk, "disco", "não deu para gravar o arquivo nesta máquina", false},
        {MinutesError::server("tipo_inexistente: m"), "tipo_inexistente: m", "o servidor recusou (tipo_inexistente: m)",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_EQ(c.error.conflict(), c.conflict) << c.code;
    }
}

TEST_F(MinutesRequests, RefusalsBecomeOneCode) {
    struct Case {
        Reply reply;
        std::string code; // "" when the call succeeds
    };
    // The status is judged first: a 401 is "unauthorized" whatever its body says. Otherwise a
    // readable refusal gives "code: message", with the status standing in for a missing code, as
    // in "500: m". A body that cannot be read as a refusal leaves the bare status. The two
    // conflict codes drop their message. A 2xx reply must hold exactly one JSON value; white space
    // after it is fine, but an empty body or a second value gives "fetch".
    std::vector<Case> cases = {
        {Reply::json(422, R"({"error":"tipo_inexistente","message":"m"})"), "tipo_inexistente: m"},
        {Reply::json(409, R"({"error":"sem_nome"})"), "sem_nome"},
        {Reply::json(401, R"({"error":"outro_editando","message":"x"})"), "unauthorized"}, // body unread
        {Reply::json(500, R"({"message":"m"})"), "500: m"},
        {Reply::text(404, "<html><body>Not Found</body></html>", "text/html"), "404"},
        {Reply::empty(404), "404"},
        {Reply::json(409, R"({"error":"","message":"m"})"), ": m"}, // an empty code stays empty
        {Reply::json(409, R"({"error":"Versao_Mudou"})"), "Versao_Mudou"},
        {Reply::json(409, R"({"error":"versao_mudou","message":"dropped"})"), "versao_mudou"},
        {Reply::json(409, R"({"error":"outro_editando","message":"Bruno"})"), "outro_editando"},
        {Reply::json(400, R"({"error":5,"message":"m"})"), "400"},              // not a refusal body
        {Reply::json(400, R"({"error":"a","error":"b"})"), "400"},              // a key given twice
        {Reply::json(400, R"({"error":null,"message":null,"x":1})"), "400"},
        {Reply::dropped(), "fetch"},
        {Reply::json(200, ""), "fetch"},
        {Reply::empty(204), "fetch"},
        {Reply::json(200, "nada"), "fetch"},
        {Reply::json(200, "{} {}"), "fetch"},
        {Reply::json(200, "{}\r\n\t "), ""},
        {Reply::json(200, "[]"), ""}, // any JSON value is dropped
    };
    for (auto& c : cases) {
        // A delete suits this table because it needs nothing from the reply's value, so any JSON
        // counts as success.
        fake->script("DELETE", "/api/v1/ata-templates/{id}", {c.reply});
        EXPECT_EQ(code_of("delete_ata_template", R"({"templateId":"m1"})"), c.code) << c.reply.status << " " << c.reply.body;
    }
}

TEST_F(MinutesRequests, ARefusalIsLoggedAtInfoWithStatusAndCode) {
    // Must exist before the calls whose lines it is asked for.
    LogLines lines;
    // Two replies for the same route, used in order: the first call below meets the 422, the
    // second the 404.
    fake->script("DELETE", "/api/v1/atas/{id}", {Reply::json(422, R"({"error":"tipo_inexistente","message":"sem tipo"})"),
                                                 Reply::text(404, "<html>")});
    EXPECT_EQ(code_of("delete_ata", R"({"ataId":"a1"})"), "tipo_inexistente: sem tipo");
    EXPECT_EQ(code_of("delete_ata", R"({"ataId":"a1"})"), "404");
    // The line takes the refusal apart: the message goes into the text, and codigo holds the bare
    // code without it, unlike the answer of the command, which joins the two.
    EXPECT_TRUE(lines.has({" INFO ", "ata: o servidor recusou: sem tipo", "status=422", "codigo=tipo_inexistente"}));
    // An HTML body gives no message, so nothing follows the colon, and the status serves as the
    // code too.
    EXPECT_TRUE(lines.has({" INFO ", "ata: o servidor recusou: ", "status=404", "codigo=404"}));
}

TEST_F(MinutesRequests, WithoutASessionNothingIsSent) {
    sign_out();
    // Removes the requests made by signing in and out, so that the empty list checked below speaks
    // of these commands only.
    fake->clear_log();
    // The arguments are well formed in every row, so the missing session is the one reason left to
    // refuse.
    for (auto [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"list_atas", R"({"meetingId":"r1"})"},
             {"delete_ata", R"({"ataId":"a1"})"},
             {"list_ata_templates", R"({"meetingTypeId":"t1"})"},
             {"rename_ata_template", R"({"templateId":"m1","name":"x"})"},
             {"delete_ata_template", R"({"templateId":"m1"})"},
             {"upload_ata_template", R"({"meetingTypeId":"t1","name":"x","content":"Zm9v"})"},
             {"generate_ata", R"({"meetingId":"r1","templateId":"m1"})"}}) {
        EXPECT_EQ(code_of(name, args), "unauthorized") << name;
    }
    EXPECT_TRUE(api_requests().empty());
    // Generating sends events while it runs; without a session it must not get that far.
    EXPECT_TRUE(sent("ata:geracao").empty());
}

TEST_F(MinutesRequests, IdsGoIntoPathsAsOneEncodedSegment) {
    // Seeded under the raw id. Finding the two templates again shows that the encoded segment is
    // decoded to the same id on the other side.
    minutes->seed_templates("a/b?c#d");
    auto [ok, list] = invoke("list_ata_templates", R"({"meetingTypeId":"a/b?c#d"})");
    ASSERT_TRUE(ok) << list.dump();
    EXPECT_EQ(list.size(), 2u);
    // Left as they are, the slash would split the segment, and the question mark and the hash
    // would end the path. They become %2F, %3F and %23.
    EXPECT_EQ(api_requests().back().target, "/api/v1/meeting-types/a%2Fb%3Fc%23d/ata-templates");

    // An id that cannot be one segment is refused before anything is sent.
    fake->clear_log();
    // Encoding cannot help these three: an empty id leaves no segment at all, and dots are not
    // escaped in URLs, so "." and ".." could be resolved away and the request would reach another
    // route.
    for (const char* bad : {"", ".", ".."}) {
        // Writes the id as a quoted JSON string, ready to be pasted into the arguments.
        const std::string id = json::write(json::Value(bad));
        EXPECT_EQ(code_of("list_atas", R"({"meetingId":)" + id + "}"), "invalid") << bad;
        EXPECT_EQ(code_of("delete_ata", R"({"ataId":)" + id + "}"), "invalid") << bad;
        EXPECT_EQ(code_of("list_ata_templates", R"({"meetingTypeId":)" + id + "}"), "invalid") << bad;
        EXPECT_EQ(code_of("rename_ata_template", R"({"templateId":)" + id + "}"), "invalid") << bad;
        EXPECT_EQ(code_of("delete_ata_template", R"({"templateId":)" + id + "}"), "invalid") << bad;
        EXPECT_EQ(code_of("upload_ata_template", R"({"meetingTypeId":)" + id + R"(,"name":"x","content":""})"), "invalid");
        EXPECT_EQ(code_of("generate_ata", R"({"meetingId":)" + id + R"(,"templateId":"m1"})"), "invalid") << bad;
    }
    // Refusing is not enough; no request may have left for any of the ids.
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(MinutesRequests, AStalledReplyEndsAtTheIdleLimit) {
    // 200 milliseconds without data, set before the call, so the test does not wait for the
    // default.
    app.manage(std::make_shared<minutes::Limits>(minutes::Limits{.idle = std::chrono::milliseconds(200)}));
    // The reply itself would be valid, but it comes after an hour, so "fetch" can only come from
    // the limit.
    fake->script("GET", "/api/v1/meetings/{id}/ata", {Reply::json(200, "{}").after(std::chrono::hours(1))});
    EXPECT_EQ(code_of("list_atas", R"({"meetingId":"r1"})"), "fetch");
}

TEST_F(MinutesRequests, EditingNotices) {
    using minutes::error_notice;
    using minutes::plain_notice;
    // Every key is written even when it has nothing to say, so the interface can count on the same
    // five keys in each notice.
    EXPECT_EQ(json::to_text(plain_notice("m1", "aberto")),
              R"({"templateId":"m1","estado":"aberto","version":null,"codigo":null,"detalhe":null})");
    // The error picks the state: a conflict gives "conflito" and anything else "erro". The code
    // and the sentence are those of the error itself.
    EXPECT_EQ(json::to_text(error_notice("m1", MinutesError::Kind::VersionChanged)),
              R"({"templateId":"m1","estado":"conflito","version":null,"codigo":"versao_mudou",)"
              R"("detalhe":"o modelo mudou no servidor depois que você o baixou"})");
    EXPECT_EQ(json::to_text(error_notice("m1", MinutesError::edited_by_other("Bruno"))),
              R"({"templateId":"m1","estado":"conflito","version":null,"codigo":"outro_editando",)"
              R"("detalhe":"Bruno está editando este modelo"})");
    // A refusal's code travels whole, message included.
    EXPECT_EQ(json::to_text(error_notice("m1", MinutesError::server("arquivo_grande: 21 MB"))),
              R"({"templateId":"m1","estado":"erro","version":null,"codigo":"arquivo_grande: 21 MB",)"
              R"x("detalhe":"o servidor recusou (arquivo_grande: 21 MB)"})x");
    // Sending puts the same text that to_text gives into the payload of "ata:template".
    minutes::send_notice(app, plain_notice("m1", "fechado"));
    EXPECT_EQ(sent("ata:template"),
              std::vector<std::string>{R"({"templateId":"m1","estado":"fechado","version":null,"codigo":null,"detalhe":null})"});
}

} // namespace
} // namespace zel::test
