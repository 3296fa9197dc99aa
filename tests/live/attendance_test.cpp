#include "support.hpp"

#include "alloc_failure.hpp"
#include "attendance/attendance.hpp"
#include "sync/upload.hpp"

namespace zel::test {
namespace {

class Attendance : public LiveFixture {
protected:
    void guest(const std::string& meeting_id, const std::string& id, std::optional<std::string> email) {
        ASSERT_TRUE(store->add_meeting_guest(meeting_id, id, "Convidado " + id, email, domain::Side::Client));
    }
    // "id:present" for each entry, guests marked with "+".
    std::string summary(const std::string& meeting_id) {
        auto list = attendance::of(*store, meeting_id);
        EXPECT_TRUE(list);
        std::string out;
        if (!list) return out;
        for (const auto& p : *list)
            out += (out.empty() ? "" : " ") + std::string(p.guest ? "+" : "") + p.person.id + ":" + (p.present ? "1" : "0");
        return out;
    }
    void meeting_with(const std::string& id, std::optional<std::string> project_id, std::vector<domain::Attendee> invited,
                      std::optional<std::vector<std::string>> present) {
        auto m = meeting(id);
        m.project_id = std::move(project_id);
        m.attendees = std::move(invited);
        m.present_people = std::move(present);
        ASSERT_TRUE(store->insert_meeting(m));
    }
};

TEST_F(Attendance, WhoCountsAsPresent) {
    project({person("a", " Ana@Zel.app "), person("b", "bia@zel.app"), person("sem", std::nullopt),
             person("velho", "velho@zel.app", false)});
    // No checklist, no e-mail in the invitation: everybody.
    meeting_with("m1", "proj", {{"Só nome", std::nullopt}}, std::nullopt);
    guest("m1", "g", "g@fora.com");
    EXPECT_EQ(summary("m1"), "a:1 b:1 sem:1 +g:1");
    // No checklist, an invitation with e-mails: the invited people, and every guest.
    meeting_with("m2", "proj", {{"Ana", "ANA@zel.app "}}, std::nullopt);
    guest("m2", "g", std::nullopt);
    EXPECT_EQ(summary("m2"), "a:1 b:0 sem:0 +g:1");
    // A checklist decides alone; an empty one marks nobody.
    meeting_with("m3", "proj", {{"Ana", "ana@zel.app"}}, std::vector<std::string>{"sem", "g"});
    guest("m3", "g", std::nullopt);
    guest("m3", "h", std::nullopt);
    EXPECT_EQ(summary("m3"), "a:0 b:0 sem:1 +g:1 +h:0");
    meeting_with("m4", "proj", {}, std::vector<std::string>{});
    guest("m4", "g", std::nullopt);
    EXPECT_EQ(summary("m4"), "a:0 b:0 sem:0 +g:0");
    // Without a project: its guests only.
    meeting_with("m5", std::nullopt, {}, std::vector<std::string>{"g"});
    guest("m5", "g", "ana@zel.app");
    guest("m5", "h", std::nullopt);
    EXPECT_EQ(summary("m5"), "+g:1 +h:0");
    // A meeting that does not exist.
    EXPECT_EQ(summary("nenhuma"), "");
}

TEST_F(Attendance, GuestsThatAreProjectPeopleAreFoldedIntoThem) {
    project({person("a", " Ana@Zel.app "), person("velho", "velho@zel.app", false)});
    meeting_with("m1", "proj", {}, std::vector<std::string>{"g1"});
    guest("m1", "g1", "ana@zel.app ");
    guest("m1", "g2", " ANA@ZEL.APP");
    guest("m1", "g3", "velho@zel.app"); // an inactive person's address: stays a guest
    ASSERT_TRUE(store->match_speaker("m1", "g2", "Convidado g2", std::string("B")));
    EXPECT_EQ(summary("m1"), "a:1 +g3:0");
    EXPECT_EQ(store->meeting_guests("m1").value().size(), 1u);
    EXPECT_EQ(store->get_meeting("m1").value()->present_people, std::vector<std::string>{"a"});
    auto matches = store->speaker_matches("m1").value();
    ASSERT_EQ(matches.size(), 1u);
    auto written = json::to_value(attendance::of(*store, "m1").value().at(0));
    EXPECT_EQ(json::write(written), R"({"id":"a","side":"internal","name":"Nome a","email":" Ana@Zel.app ","image":null,)"
                                    R"("jobTitle":null,"role":null,"active":true,"present":true,"guest":false})");

    // A project whose people are all inactive absorbs nobody.
    project({person("velho", "velho@zel.app", false)});
    meeting_with("m2", "proj", {}, std::nullopt);
    guest("m2", "g", "velho@zel.app");
    EXPECT_EQ(summary("m2"), "+g:1");

}

TEST_F(Attendance, TheUploadSendsThePresentPeopleWithGuestsFolded) {
    project({person("a", "ana@zel.app"), person("b", "bia@zel.app")});
    meeting_with("m1", "proj", {}, std::vector<std::string>{"g1", "g2"});
    guest("m1", "g1", " ANA@zel.app"); // Ana herself, ticked as a guest
    guest("m1", "g2", "x@fora.com");
    guest("m1", "g3", "y@fora.com"); // not ticked
    ASSERT_TRUE(run(sync::send(app, "m1")));
    auto body = live->server().meeting("m1");
    ASSERT_TRUE(body);
    std::vector<std::string> sent;
    for (const auto& p : (*body)["presentPeople"]) sent.push_back(p["id"].get<std::string>());
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "g2"}));
    EXPECT_EQ(store->meeting_guests("m1").value().size(), 2u);
}

TEST_F(Attendance, ListsThatCannotBeWrittenFailInsteadOfStoringEmptyOnes) {
    auto m = meeting("m1");
    m.attendees = {{"Ana", "ana@zel.app"}};
    fail_next_allocation();
    auto inserted = store->insert_meeting(m);
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error(), storage::StorageError::Query);
    EXPECT_FALSE(store->get_meeting("m1").value());

    ASSERT_TRUE(store->insert_meeting(m));
    ASSERT_TRUE(store->set_attendance("m1", {"a"}));
    const std::string id = "m1";
    const std::vector<std::string> ids{"b", "c"};
    storage::Result<void> written = storage::StorageError::Open;
    fail_next_allocation();
    EXPECT_NO_THROW(written = store->set_attendance(id, ids));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), storage::StorageError::Query);
    EXPECT_EQ(store->get_meeting("m1").value()->present_people, std::vector<std::string>{"a"});
    EXPECT_EQ(store->get_meeting("m1").value()->attendees, m.attendees);
}

} // namespace
} // namespace zel::test
