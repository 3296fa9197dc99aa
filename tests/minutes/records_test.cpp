// The minutes records as the backend sends them and as the interface receives them.
#include "support.hpp"

#include "minutes/types.hpp"

namespace zel::test {
namespace {

using fake::Reply;

// Both list commands go through the same steps: script the backend's raw body, call the command,
// and compare the text it hands on. Each test can then put input and output side by side.
class MinutesRecords : public MinutesFixture {
protected:
    // The answer of a list command to a scripted reply: the JSON text, or the error code.
    std::string listed(const std::string& command, const std::string& route, const std::string& body) {
        fake->script("GET", route, {Reply::json(200, body)});
        // The two commands name their argument differently. The ids themselves do not matter,
        // since the reply is scripted for the route.
        const auto args = command == "list_atas" ? R"({"meetingId":"r1"})" : R"({"meetingTypeId":"t1"})";
        auto [ok, value] = invoke(command, args);
        // The prefix keeps a failure apart from a list, so one string comparison covers both
        // outcomes.
        return ok ? json::write(value) : "error:" + value.get<std::string>();
    }
    std::string templates(const std::string& body) {
        return listed("list_ata_templates", "/api/v1/meeting-types/{id}/ata-templates", body);
    }
    std::string items(const std::string& body) { return listed("list_atas", "/api/v1/meetings/{id}/ata", body); }
};

// Holds two keys the record does not know, "extra" inside "editando" and "novo" at the end, and
// gives the editor's name before the email. The output below drops both keys and writes the email
// first, so the record's own order decides and not the order received.
constexpr const char* full_template =
    R"({"id":"m1","meetingTypeId":"t1","name":"Ata","description":"d","contentHash":"h","sizeBytes":10,)"
    R"("version":2,"pronto":true,"editando":{"name":"Bruno","email":"b@zel.app","extra":1},"createdBy":"ana",)"
    R"("createdAt":"2026-01-01T10:00:00Z","updatedAt":"2026-01-02T10:00:00Z","novo":"x"})";

TEST_F(MinutesRecords, TemplatesAreHandedOnWithEveryKeyInOrder) {
    EXPECT_EQ(templates(std::string(R"({"templates":[)") + full_template + "]}"),
              R"([{"id":"m1","meetingTypeId":"t1","name":"Ata","description":"d","contentHash":"h","sizeBytes":10,)"
              R"("version":2,"pronto":true,"editando":{"email":"b@zel.app","name":"Bruno"},"createdBy":"ana",)"
              R"("createdAt":"2026-01-01T10:00:00Z","updatedAt":"2026-01-02T10:00:00Z"}])");
    // Defaults when absent; an absent or null optional is written as null.
    const std::string bare = R"({"id":"m2","meetingTypeId":"t1","name":"B","contentHash":"h","version":1,)"
                             R"("createdBy":"c","createdAt":"a","updatedAt":"u"})";
    // The two kinds of absent key differ: description and editando are optional and become null,
    // while sizeBytes and pronto have defaults and become 0 and false.
    const std::string bare_out = R"([{"id":"m2","meetingTypeId":"t1","name":"B","description":null,"contentHash":"h",)"
                                 R"("sizeBytes":0,"version":1,"pronto":false,"editando":null,"createdBy":"c",)"
                                 R"("createdAt":"a","updatedAt":"u"}])";
    EXPECT_EQ(templates(R"({"templates":[)" + bare + "]}"), bare_out);
    std::string with_nulls = bare;
    // Position 1 is just after the opening brace, and the inserted text ends in a comma, so the
    // result is still valid JSON. Neither key occurs in the bare record, so none is given twice.
    with_nulls.insert(1, R"("editando":null,"description":null,)");
    EXPECT_EQ(templates(R"({"templates":[)" + with_nulls + "]}"), bare_out);
}

TEST_F(MinutesRecords, ABadTemplateFailsTheWholeList) {
    const std::string good = R"({"id":"m2","meetingTypeId":"t1","name":"B","contentHash":"h","version":1,)"
                             R"("createdBy":"c","createdAt":"a","updatedAt":"u"})";
    // Puts a good template first and then a copy with the change at its front. The change must end
    // in a comma because the rest of the copy follows it directly.
    auto with = [&](const std::string& change) { return R"({"templates":[)" + good + ",{" + change + good.substr(1) + "]}"; };
    // Cuts from the key's opening quote through the comma after its value, so "version" takes out
    // "version":1, whole. The key must exist, must not be the last one, and its value must not
    // hold a comma.
    auto without = [&](const std::string& key) {
        std::string t = good;
        auto at = t.find("\"" + key + "\"");
        auto end = t.find(',', at);
        t.erase(at, end - at + 1);
        return R"({"templates":[)" + good + "," + t + "]}";
    };
    // Most bodies start with a good template, so skipping the bad one would show up as a list of
    // one instead of the error. A default covers an absent key only: sizeBytes and pronto given as
    // null fail, though leaving them out is fine. An editor without a name, a fraction as version
    // and a repeated id fail as well.
    for (const auto& body : {without("version"), without("contentHash"), with(R"("sizeBytes":null,)"),
                             with(R"("pronto":null,)"), with(R"("version":"1",)"), with(R"("version":1.5,)"),
                             with(R"("editando":{"email":"x"},)"), std::string(R"({"templates":null})"),
                             std::string(R"({"templates":{}})"), std::string("null"),
                             R"({"templates":[)" + good + "," + good.substr(0, good.size() - 1) + R"(,"id":"de novo"}]})"}) {
        EXPECT_EQ(templates(body), "error:fetch") << body;
    }
    // Without the key the list is empty.
    EXPECT_EQ(templates(R"({"outra":1})"), "[]");
    // An empty list and a missing key look the same to the interface.
    EXPECT_EQ(templates(R"({"templates":[]})"), "[]");
}

TEST_F(MinutesRecords, MinutesKeepTheBackendsOrderAndEveryStatus) {
    // The second record leaves out fileName, contentHash, sizeBytes and url, so one body covers
    // both a complete record and one that failed.
    const std::string body =
        R"({"atas":[{"id":"a3","templateId":"m1","templateName":"Ata","templateVersion":3,"fileName":"Ata.docx",)"
        R"("contentHash":"h3","status":"pronta","erro":null,"sizeBytes":1536,"createdBy":"ana","createdAt":"c3",)"
        R"("url":"https://docs/a3","extra":true},)"
        R"({"id":"a2","templateId":"m1","templateName":"Ata","templateVersion":2,"status":"falhou","erro":"sem transcrição",)"
        R"("createdBy":"ana","createdAt":"c2"}]})";
    // The records keep their places, a3 before a2. Of the absent keys, fileName becomes an empty
    // string and the other three become null; the unknown "extra" is dropped.
    EXPECT_EQ(items(body),
              R"([{"id":"a3","templateId":"m1","templateName":"Ata","templateVersion":3,"fileName":"Ata.docx",)"
              R"("contentHash":"h3","status":"pronta","erro":null,"sizeBytes":1536,"createdBy":"ana","createdAt":"c3",)"
              R"("url":"https://docs/a3"},)"
              R"({"id":"a2","templateId":"m1","templateName":"Ata","templateVersion":2,"fileName":"","contentHash":null,)"
              R"("status":"falhou","erro":"sem transcrição","sizeBytes":null,"createdBy":"ana","createdAt":"c2","url":null}])");
    EXPECT_EQ(items("{}"), "[]");
    // Only a missing "atas" means an empty list; a null one is an error.
    EXPECT_EQ(items(R"({"atas":null})"), "error:fetch");
    // An id alone is not enough, because the template's keys, the status and the creation keys
    // have no default.
    EXPECT_EQ(items(R"({"atas":[{"id":"a1"}]})"), "error:fetch");
    EXPECT_EQ(items(R"({"atas":[{"id":"a","templateId":"m","templateName":"n","templateVersion":1,"fileName":null,)"
                    R"("status":"pronta","createdBy":"c","createdAt":"d"}]})"),
              "error:fetch"); // a defaulted key given as null
}

TEST(MinutesEnvelopes, OpeningAndReuploadReplies) {
    // Only the keys a template cannot do without, so a failure below comes from the envelope and
    // not from the template inside it.
    const std::string t = R"({"id":"m","meetingTypeId":"t","name":"n","contentHash":"h","version":1,"createdBy":"c",)"
                          R"("createdAt":"a","updatedAt":"u"})";
    auto opened = json::from_text<minutes::OpenedTemplate>(R"({"template":)" + t + "}");
    ASSERT_TRUE(opened);
    // The address may be missing, but the template may not: the next check gives an address alone
    // and is refused.
    EXPECT_FALSE(opened->url);
    EXPECT_FALSE(json::from_text<minutes::OpenedTemplate>(R"({"url":"https://x"})"));
    auto back = json::from_text<minutes::UploadReply>("{}");
    // Stops the test here if nothing was parsed, since the lines below look inside the value.
    ASSERT_TRUE(back);
    // An empty object is a valid upload reply; both of its parts are optional.
    EXPECT_FALSE(back->content_hash);
    EXPECT_FALSE(back->template_info);
}

} // namespace
} // namespace zel::test
