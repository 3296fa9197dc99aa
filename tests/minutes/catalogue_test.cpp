// A meeting's minutes (list, delete) and a meeting type's templates (list, upload, rename,
// delete) against the fake backend.
#include "support.hpp"

#include "backend/http.hpp"
#include "lib/base64.hpp"

namespace zel::test {
namespace {

using fake::Reply;

// Adds an upload helper that folds success and failure into one string, so a single comparison can
// check either outcome.
class MinutesCatalogue : public MinutesFixture {
protected:
    // Returns the reply as compact JSON, or "error:" and the error code when the command fails. An
    // absent description leaves its key out of the arguments, which is a different case from
    // passing a blank one.
    std::string upload(const std::string& name, const std::string& content,
                       std::optional<std::string> description = std::nullopt) {
        json::Value args = {{"meetingTypeId", "tipo-diaria"}, {"name", name}, {"content", content}};
        if (description) args["description"] = *description;
        auto [ok, value] = invoke("upload_ata_template", json::write(args));
        return ok ? json::write(value) : "error:" + value.get<std::string>();
    }
};

TEST_F(MinutesCatalogue, UploadSendsTheFormInOrder) {
    // Bytes a careless form would mangle: a NUL, CRLF and something like a boundary.
    const std::string bytes = fake::minimal_docx("olá") + std::string("\0\r\n--x--\r\n", 11);
    // The blanks around the name and the description are there on purpose: both must reach the
    // backend untrimmed.
    auto answer = upload(" Ata de diretoria ", lib::base64_encode(std::string_view(bytes)), " com blanks ");
    // rfind with position 0 is a prefix test; the rest of the id is left open.
    ASSERT_EQ(answer.rfind("{\"id\":\"modelo-", 0), 0u) << answer;
    auto request = api_requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/meeting-types/tipo-diaria/ata-templates");
    EXPECT_EQ(request.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
    auto parts = request.multipart();
    ASSERT_TRUE(parts);
    // The parts are then read by index, so these checks fix their order as well as their content:
    // name, file, description.
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "name");
    EXPECT_EQ((*parts)[0].data, " Ata de diretoria "); // unchanged
    // A plain field carries no file name; that is what tells it from the file part.
    EXPECT_FALSE((*parts)[0].file_name);
    EXPECT_EQ((*parts)[1].name, "file");
    // The file name is a fixed one and does not follow the template's name, which goes in its own
    // part.
    EXPECT_EQ((*parts)[1].file_name, "modelo.docx");
    EXPECT_EQ((*parts)[1].content_type, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    // The raw bytes are compared, so the base64 of the arguments must have been decoded before the
    // form was built.
    EXPECT_EQ((*parts)[1].data, bytes);
    EXPECT_EQ((*parts)[2].name, "description");
    EXPECT_EQ((*parts)[2].data, " com blanks ");
    // The fake backend's own record shows that the form could be parsed on the other side and that
    // no byte was added or lost.
    auto stored = minutes->templates("tipo-diaria");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["name"], " Ata de diretoria ");
    EXPECT_EQ(stored[0]["sizeBytes"], bytes.size());
}

// Every case is answered with a scripted refusal, so the test looks at the form sent and at the
// backend's error code coming back unchanged.
TEST_F(MinutesCatalogue, UploadPartsByArguments) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> description;
        std::vector<std::string> parts; // name=data, the file as "file"
    };
    // A description made up of blanks alone, here with a no-break space (C2 A0 in UTF-8), is
    // dropped, though one with text keeps its outer blanks. An empty name is still sent: refusing
    // it is left to the backend.
    const std::vector<Case> cases = {
        {"no description", "A", std::nullopt, {"name=A", "file"}},
        {"a blank description", "A", std::string(" \t\n\xC2\xA0"), {"name=A", "file"}},
        {"an empty name", "", std::string("d"), {"name=", "file", "description=d"}},
    };
    for (const auto& c : cases) {
        fake->script("POST", "/api/v1/meeting-types/{id}/ata-templates", {Reply::json(400, R"({"error":"sem_nome"})")});
        EXPECT_EQ(upload(c.name, "", c.description), "error:sem_nome") << c.what;
        auto parts = api_requests().back().multipart();
        ASSERT_TRUE(parts) << c.what;
        std::vector<std::string> got;
        // Reduces a part to a comparable text: a field "name" holding "A" becomes "name=A", while
        // a part with a file name is listed by its part name alone.
        for (const auto& p : *parts) got.push_back(p.file_name ? p.name : p.name + "=" + p.data);
        EXPECT_EQ(got, c.parts) << c.what;
        EXPECT_EQ(parts->at(1).data, "") << c.what; // empty content: an empty file
    }
}

TEST_F(MinutesCatalogue, UploadTakesOnlyCanonicalBase64BeforeAskingForAToken) {
    sign_out(); // a refused content answers before the missing session is noticed
    // Five bytes encode as a group of three and a group of two, so the valid text ends in one "=".
    // The refused variants below are built from it.
    const std::string good = lib::base64_encode(std::string_view("docx!"));
    ASSERT_EQ(good, "ZG9jeCE=");
    // In order: padding missing, a line break inside, a blank inside, stray bits, a data URL
    // prefix, a trailing line break. The stray bits are the subtle one: the last letter of a
    // two-byte group has two unused bits, zero in "E" (000100) but not in "F" (000101), so a
    // lenient decoder would read both texts as "docx!".
    for (const std::string& bad : {std::string("ZG9jeCE"), std::string("ZG9j\neCE="), std::string("ZG9j eCE="),
                                   std::string("ZG9jeCF="), std::string("data:;base64,ZG9jeCE="), std::string("ZG9jeCE=\n")})
        EXPECT_EQ(upload("A", bad), "error:nao_e_docx") << bad;
    // The refusals came from the content check alone, with no request sent.
    EXPECT_TRUE(api_requests().empty());
    // With valid content the same signed-out call gets as far as the session check, which proves
    // the order of the two.
    EXPECT_EQ(upload("A", good), "error:unauthorized");
}

// A file goes up under the transfer class's limits, not an API call's: with API replies
// capped below the size of a template record, the upload still answers, the list does not.
TEST_F(MinutesCatalogue, UploadIsATransferNotAnApiCall) {
    // The setter takes no application handle, so the old limits are kept here and put back before
    // the results are checked.
    const auto saved = backend::limits_of(backend::RouteClass::Api);
    backend::set_limits_for_tests(backend::RouteClass::Api, {saved.total, 64});
    const auto uploaded = upload("A", lib::base64_encode(std::string_view("docx")));
    // The stored template's record is longer than 64 bytes, so this reply breaks the cap and the
    // call ends as "fetch".
    const auto listed = code_of("list_ata_templates", R"({"meetingTypeId":"tipo-diaria"})");
    backend::set_limits_for_tests(backend::RouteClass::Api, saved);
    EXPECT_EQ(uploaded.rfind("{\"id\":\"modelo-", 0), 0u) << uploaded;
    EXPECT_EQ(listed, "fetch");
}

TEST_F(MinutesCatalogue, RenameSendsOnlyTheKeysGiven) {
    minutes->seed_templates("tipo-diaria");
    const auto id = minutes->templates("tipo-diaria").front()["id"].get<std::string>();
    struct Case {
        std::string args;
        std::string body;
    };
    // A null argument counts as one not given, while an empty description is a value and is sent,
    // which lets a user clear it.
    const std::vector<Case> cases = {
        {R"("name":" Novo ")", R"({"name":" Novo "})"},
        {R"("description":"")", R"({"description":""})"},
        {R"("name":"N","description":"D")", R"({"name":"N","description":"D"})"},
        {R"("name":null,"description":null)", "{}"},
        {"", "{}"},
    };
    for (const auto& c : cases) {
        // The arguments are joined as text so that a key can be missing, null or empty. With no
        // extra keys the comma is left out too, which keeps the JSON valid.
        const std::string args = R"({"templateId":")" + id + "\"" + (c.args.empty() ? "" : "," + c.args) + "}";
        auto [ok, value] = invoke("rename_ata_template", args);
        ASSERT_TRUE(ok) << args << value.dump();
        EXPECT_EQ(value["id"], id);
        auto request = api_requests().back();
        EXPECT_EQ(request.method, "PATCH");
        EXPECT_EQ(request.target, "/api/v1/ata-templates/" + id);
        // The body is compared as text, so the order of the keys matters as well: name before
        // description.
        EXPECT_EQ(request.body, c.body) << args;
    }
    // "N" comes from the third case; the two empty bodies after it changed nothing.
    EXPECT_EQ(minutes->templates("tipo-diaria").front()["name"], "N");
}

TEST_F(MinutesCatalogue, ListsAndDeletions) {
    minutes->seed_templates("tipo-diaria");
    auto [ok, list] = invoke("list_ata_templates", R"({"meetingTypeId":"tipo-diaria"})");
    ASSERT_TRUE(ok);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Ata padrão");
    EXPECT_EQ(list[1]["name"], "Ata resumida");
    const auto id = list[0]["id"].get<std::string>();

    EXPECT_EQ(code_of("delete_ata_template", R"({"templateId":")" + id + R"("})"), "");
    EXPECT_EQ(api_requests().back().method, "DELETE");
    EXPECT_EQ(minutes->templates("tipo-diaria").size(), 1u);
    // Deleting the same template again hands on the backend's own error code instead of passing as
    // done.
    EXPECT_EQ(code_of("delete_ata_template", R"({"templateId":")" + id + R"("})"), "modelo_inexistente");

    // Minutes: generated twice, newest first; deleting one leaves the other.
    EXPECT_TRUE(invoke("generate_ata", R"({"meetingId":"r1","templateId":")" + list[1]["id"].get<std::string>() + R"("})").first);
    // Same meeting and same template: a second record is made and the first is not replaced. The
    // template is list[1] because list[0] was deleted above.
    EXPECT_TRUE(invoke("generate_ata", R"({"meetingId":"r1","templateId":")" + list[1]["id"].get<std::string>() + R"("})").first);
    auto [listed, items] = invoke("list_atas", R"({"meetingId":"r1"})");
    ASSERT_TRUE(listed);
    ASSERT_EQ(items.size(), 2u);
    const auto newest = items[0]["id"].get<std::string>();
    EXPECT_EQ(code_of("delete_ata", R"({"ataId":")" + newest + R"("})"), "");
    EXPECT_EQ(api_requests().back().target, "/api/v1/atas/" + newest);
    EXPECT_EQ(minutes->minutes("r1").size(), 1u);
    EXPECT_EQ(code_of("delete_ata", R"({"ataId":")" + newest + R"("})"), "ata_inexistente");
    // A deletion answered 2xx with an empty body is no success, though the backend deleted it.
    fake->script("DELETE", "/api/v1/atas/{id}", {Reply::empty(200)});
    // The id need not exist, since the scripted reply answers in place of the fake's own route.
    EXPECT_EQ(code_of("delete_ata", R"({"ataId":"a"})"), "fetch");
}

} // namespace
} // namespace zel::test
