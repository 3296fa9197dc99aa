// A meeting's group, decided on the server: uploaded first when the server does not know it.
#include "support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

class GroupPlacement : public SyncFixture {
protected:
    std::string place(const std::string& id, const std::string& group) {
        return code_of("set_meeting_group", R"({"id":")" + id + R"(","groupId":)" + group + "}");
    }
    std::size_t patches(const std::string& id) const { return fake->count("PATCH", "/api/v1/meetings/" + id); }
};

TEST_F(GroupPlacement, AMeetingTheServerDoesNotKnowIsUploadedAndTheChangeSentAgain) {
    add_meeting("m1");
    EXPECT_EQ(place("m1", R"("grupo-1")"), "");
    EXPECT_EQ(patches("m1"), 2u);
    EXPECT_EQ(uploads_of("m1"), 1u);
    EXPECT_EQ(server->meeting("m1").value()["groupId"], "grupo-1");
    EXPECT_EQ(store->get_meeting("m1").value()->group_id, std::optional<std::string>("grupo-1"));
    EXPECT_EQ(changed(), 1u);

    // Null takes it out of its group, here and there.
    EXPECT_EQ(place("m1", "null"), "");
    EXPECT_EQ(fake->requests().back().body, R"({"groupId":null})");
    EXPECT_EQ(store->get_meeting("m1").value()->group_id, std::nullopt);
}

TEST_F(GroupPlacement, OneUploadAtMostAndTheFirstRefusalWhenItFails) {
    add_meeting("m1");
    fake->script("PATCH", "/api/v1/meetings/{id}",
                 {fake::Reply::json(409, R"({"error":"sem_projeto"})"), fake::Reply::json(409, R"({"error":"sem_projeto"})")});
    EXPECT_EQ(place("m1", R"("g")"), "sem_projeto");
    EXPECT_EQ(uploads_of("m1"), 1u);
    EXPECT_EQ(store->get_meeting("m1").value()->group_id, std::nullopt);

    // The upload fails: the command answers the server's first code, not the upload's.
    fake->once("PATCH", "/api/v1/meetings/{id}", fake::Reply::json(404, R"({"error":"nao_encontrada"})"));
    fake->once("POST", "/api/v1/meetings/sync", fake::Reply::json(500, "{}"));
    EXPECT_EQ(place("m1", R"("g")"), "nao_encontrada");

    // Any other refusal: no upload at all.
    fake->clear_log();
    fake->once("PATCH", "/api/v1/meetings/{id}", fake::Reply::json(403, R"({"error":"fora_do_grupo"})"));
    EXPECT_EQ(place("m1", R"("g")"), "fora_do_grupo");
    EXPECT_EQ(uploads_of("m1"), 0u);
    EXPECT_EQ(changed(), 0u);
}

TEST_F(GroupPlacement, TheServersChangeStandsWhenTheLocalCopyIsMissing) {
    server->hold("srv-only", Json{{"id", "srv-only"}}, 0);
    EXPECT_EQ(place("srv-only", R"("g")"), "");
    EXPECT_EQ(changed(), 1u);
}

} // namespace
} // namespace zel::test
