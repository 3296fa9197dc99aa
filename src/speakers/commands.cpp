// Command bodies of a meeting's people: who took part (attendance), the guests, and which voice
// is whose (the AI's suggestion and the user's matches).
#include "speakers/commands.hpp"

#include "agents/agents.hpp"
#include "attendance/attendance.hpp"
#include "auth/session.hpp"
#include "directory/directory.hpp"
#include "speakers/speakers.hpp"
#include "lib/command.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/text_caps.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "live/live.hpp"
#include "meetings/base/common.hpp"
#include "meetings/base/events.hpp"
#include "storage/store.hpp"
#include "stt/stt.hpp"

#include <algorithm>
#include <map>

namespace zel::speakers {

namespace {

using boost::asio::awaitable;

// Carries out the commands on a meeting's people and registers them under their names. Each
// coroutine does its store work through lib::run_blocking, and the commands that change data leave
// on a store failure before events, room messages or invitations go out. The voice suggestion is a
// chain: question_for builds the request body from the store, agents::json sends it, and
// chances_of reads the reply. When there is nothing to ask, the chain ends in an empty map instead
// of an error. Pictures from the directory are extras: failing to get or keep one does not fail
// the command.
inline constexpr std::size_t labels_asked = 10;
inline constexpr std::string_view speakers_route = "/meetings/speakers";

// ---- attendance ----

awaitable<lib::Outcome<std::vector<attendance::Presence>>> meeting_attendance(lib::AppHandle app,
                                                                              storage::Store& store,
                                                                              std::string meeting_id) {
    // 1.
    auto store_step = [&] { return attendance::of(store, meeting_id); };
    // The step captures by reference. The strings are coroutine parameters, held in the frame
    // until the coroutine ends, so they stay valid while the blocking step runs.
    ZEL_CO_TRY(auto people, meetings::answered("meeting_attendance", co_await lib::run_blocking(store_step)));
    // 2. Guests without a picture get the directory's, one after the other; a failure leaves
    // the guest as it was.
    for (auto& entry : people) {
        auto& person = entry.person;
        // Only a guest who has an e-mail and no picture yet costs a directory lookup.
        if (!entry.guest || person.image || !person.email) continue;
        auto image = co_await directory::image_of(app, *person.email);
        if (!image) continue;
        // The picture enters the answer only once the store has kept it, so the caller is not
        // shown one that the next reading would lack. The store gets it by reference first; the
        // move comes after.
        auto kept = co_await lib::run_blocking([&] { return store.set_guest_image(meeting_id, person.id, *image); });
        if (kept) person.image = std::move(*image);
    }
    co_return people;
}

awaitable<lib::Outcome<void>> set_meeting_attendance(lib::AppHandle app, storage::Store& store,
                                                     std::string meeting_id, std::vector<std::string> ids) {
    // 1.
    auto store_step = [&] { return store.set_attendance(meeting_id, ids); };
    // A store failure ends the command here, so nobody is invited on the strength of attendance
    // that was not saved.
    ZEL_CO_CHECK(meetings::answered("set_meeting_attendance", co_await lib::run_blocking(store_step)));
    // 2. The room learns who took part; nothing there changes the answer.
    co_await live::invite_present_attendees(app, store, meeting_id);
    co_return lib::Outcome<void>();
}

// ---- the suggestion of a person's voice ----

// Voice label → how likely it is the asked person's, from 0 to 1.
using Chances = std::map<std::string, double>;

// What the suggestion sends.
struct Question {
    lib::Json body;
};

// The labels free for the person: unmatched, or matched to the person itself; the first ten.
std::vector<std::string> free_labels(const std::vector<std::string>& labels,
                                     const std::vector<storage::SpeakerMatch>& matches, const std::string& person_id) {
    // With labels A, B, C, where A is matched to p1 and B to p2, asking for p1 gives A and C. The
    // order of the given labels is kept, so the cut at ten drops the last ones.
    std::vector<std::string> out;
    for (const auto& label : labels) {
        auto match = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.label == label; });
        // A match that holds no person id also compares as different, so its label counts as
        // taken.
        if (match != matches.end() && match->person_id != person_id) continue;
        out.push_back(label);
        if (out.size() == labels_asked) break;
    }
    return out;
}

// Steps 1-5 of the suggestion: the request body read from the store (blocking).
storage::Result<std::optional<Question>> question_for(const lib::AppHandle& app, storage::Store& store,
                                                      const std::string& meeting_id, const std::string& person_id) {
    // A question's body is a JSON value, which converts from anything: failures are built as
    // errors.
    // 1-2.
    ZEL_TRY_ERROR(const auto people, attendance::of(store, meeting_id));
    // The iterator points into people, which must stay unchanged until the body has been built
    // from it below.
    auto asked = std::find_if(people.begin(), people.end(),
                              [&](const attendance::Presence& p) { return p.person.id == person_id; });
    // An empty optional means there is nothing to ask, as opposed to an error from the store. It
    // is also the result when no label is free or the excerpt is blank.
    if (asked == people.end()) return std::nullopt;
    // 3.
    ZEL_TRY_ERROR(const auto matches, store.speaker_matches(meeting_id));
    ZEL_TRY_ERROR(const auto labels, store.speaker_labels(meeting_id));
    auto free = free_labels(labels, matches, person_id);
    if (free.empty()) return std::nullopt;
    // 4.
    std::vector<std::string> names;
    // Names come from everyone on the list, present or not, because a mention of someone absent
    // still helps choose the excerpt's lines.
    for (const auto& p : people) names.push_back(p.person.name);
    ZEL_TRY_ERROR(const auto segments, store.list_segments(meeting_id));
    auto transcript = excerpt(segments, names, free);
    if (lib::blank(transcript)) return std::nullopt;
    // 5.
    lib::Json participants = lib::Json::array();
    // Only those who took part are listed, plus the person asked about even when marked absent, so
    // the request does not leave out its own subject.
    for (const auto& p : people)
        if (p.present || p.person.id == person_id) participants.push_back(participant(p.person));
    ZEL_TRY_ERROR(const auto hints, store.voice_hints(meeting_id));
    lib::Json hint_list = lib::Json::array();
    // Hints on voices that are not free are dropped, as the question is only about the labels in
    // free.
    for (const auto& h : hints)
        if (std::find(free.begin(), free.end(), h.label) != free.end())
            hint_list.push_back({{"hint", h.hint}, {"label", h.label}});
    lib::Json me(nullptr);
    // Stays null both when reading the session fails and when there is none; neither stops the
    // suggestion.
    if (auto session = auth::current_session(app); session && *session) me = (*session)->name;

    // A map: the keys in ascending order.
    lib::Json body = lib::Json::object();
    body["hints"] = std::move(hint_list);
    body["known"] = known_voices(matches, person_id);
    // The labels are moved away here, so this must stay after the excerpt and the hint filter,
    // which both read them.
    body["labels"] = std::move(free);
    body["me"] = std::move(me);
    body["participants"] = std::move(participants);
    body["person"] = participant(asked->person);
    body["transcript"] = std::move(transcript);
    return Question{std::move(body)};
}

// The reply's chances, each clamped to 0..1; entries that are not numbers are left out.
Chances chances_of(const lib::Json& reply) {
    Chances out;
    // A reply that is not an object, or has no "chances" object, gives an empty map and not an
    // error.
    const lib::Json* chances = reply.is_object() ? json::find(reply, "chances") : nullptr;
    if (chances == nullptr || !chances->is_object()) return out;
    for (const auto& [label, value] : chances->items()) {
        if (!value.is_number()) continue;
        // A value of 1.7 becomes 1.0 and -0.2 becomes 0.0. The label is taken as the reply gives
        // it, without a check against the labels that were asked.
        out[label] = std::min(std::max(value.get<double>(), 0.0), 1.0);
    }
    return out;
}

awaitable<agents::AgentResult<Chances>> suggest_voices(lib::AppHandle app, storage::Store& store,
                                                       std::string meeting_id, std::string person_id) {
    // 1-5.
    ZEL_CO_TRY(auto question, co_await lib::run_blocking([&] { return question_for(app, store, meeting_id, person_id); }));
    // No request is sent in this case; the caller sees a success with no chances.
    if (!question) co_return Chances();
    // 6-7.
    ZEL_CO_TRY(auto reply, co_await agents::json(app, std::string(speakers_route), meeting_id, std::move(question->body)));
    // 8.
    co_return chances_of(reply);
}

// A person of a meeting: a guest or someone whose voice is sought.
struct MeetingPersonArgs {
    std::string meeting_id;
    std::string person_id;
};
// Ties the argument names the caller uses to the fields. Commands that take such a struct need no
// name list in add_commands.
constexpr auto describe(json::Tag<MeetingPersonArgs>) {
    return lib::arguments<MeetingPersonArgs>(json::required("meetingId", &MeetingPersonArgs::meeting_id),
                                             json::required("personId", &MeetingPersonArgs::person_id));
}

awaitable<agents::AgentResult<Chances>> suggest_meeting_speaker(lib::AppHandle app, storage::Store& store,
                                                                MeetingPersonArgs args) {
    auto chances =
        co_await suggest_voices(std::move(app), store, std::move(args.meeting_id), std::move(args.person_id));
    // The failure is logged and still returned, so the caller learns of it too.
    if (!chances) log::warn("falantes", "não deu para sugerir as vozes", {{"error", chances.error().message()}});
    co_return chances;
}

// ---- matches and guests ----

struct SpeakerMatchArgs {
    std::string meeting_id;
    std::string person_id;
    std::string name;
    std::optional<std::string> label; // the voice; none releases the person's voice
};
constexpr auto describe(json::Tag<SpeakerMatchArgs>) {
    return lib::arguments<SpeakerMatchArgs>(json::required("meetingId", &SpeakerMatchArgs::meeting_id),
                                            json::required("personId", &SpeakerMatchArgs::person_id),
                                            json::required("name", &SpeakerMatchArgs::name),
                                            json::optional("label", &SpeakerMatchArgs::label));
}

awaitable<lib::Outcome<void>> match_meeting_speaker(lib::AppHandle app, storage::Store& store, SpeakerMatchArgs args) {
    // These references point into args, which the coroutine holds by value, so they remain valid
    // across the waits below.
    const auto& meeting_id = args.meeting_id;
    const auto& person_id = args.person_id;
    const auto& name = args.name;
    const auto& label = args.label;
    // 1-2.
    auto store_step = [&] { return store.match_speaker(meeting_id, person_id, name, label); };
    // The event and the room message come after this check, so neither announces a match the store
    // refused.
    ZEL_CO_CHECK(meetings::answered("match_meeting_speaker", co_await lib::run_blocking(store_step)));
    // 3.
    lib::emit(app, meetings::meeting_voices, meeting_id);
    // 4. The other participants of a shared room learn the assignment.
    const stt::ClientMessage message{stt::ClientMessage::Speaker{person_id, label, name}};
    (void)meetings::send_to_room(app, meeting_id, stt::message_json(message));
    co_return lib::Outcome<void>();
}

struct GuestArgs {
    std::string meeting_id;
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> side; // "internal"; anything else is the client's side
};
constexpr auto describe(json::Tag<GuestArgs>) {
    return lib::arguments<GuestArgs>(json::required("meetingId", &GuestArgs::meeting_id),
                                     json::required("name", &GuestArgs::name),
                                     json::optional("email", &GuestArgs::email),
                                     json::optional("side", &GuestArgs::side));
}

awaitable<lib::Outcome<domain::Person>> add_meeting_guest(lib::AppHandle app, storage::Store& store, GuestArgs args) {
    const auto& meeting_id = args.meeting_id;
    const auto& name = args.name;
    const auto& email = args.email;
    const auto& side = args.side;
    // 1-4.
    domain::Person guest;
    // Trimming comes before the empty check, so a name of white space alone is refused, and before
    // the cap, so outer spaces do not use up its length.
    guest.name = std::string(lib::trim(name));
    if (guest.name.empty()) co_return lib::fail("nome_vazio");
    lib::cap(guest.name, lib::max_title_chars, "name");
    if (email) {
        auto address = lib::lower(lib::trim(*email));
        if (!address.empty()) guest.email = std::move(address);
    }
    // A missing side compares unequal to "internal", so it too gives the client's side.
    guest.side = side == "internal" ? domain::Side::Internal : domain::Side::Client;
    // The id is made here and not by the store, so the saved guest, the later picture update and
    // the answer share it.
    guest.id = lib::new_uuid();
    guest.active = true;
    // 5.
    auto store_step = [&] {
        return store.add_meeting_guest(meeting_id, guest.id, guest.name, guest.email, guest.side);
    };
    // The guest must be in the store before the picture step, which updates that guest by id.
    ZEL_CO_CHECK(meetings::answered("add_meeting_guest", co_await lib::run_blocking(store_step)));
    // 6. The picture and the call into the room; neither changes the answer.
    if (guest.email) {
        if (auto image = co_await directory::image_of(app, *guest.email)) {
            auto kept = co_await lib::run_blocking([&] { return store.set_guest_image(meeting_id, guest.id, *image); });
            if (kept) guest.image = std::move(*image);
        }
        // The invitation does not depend on the picture: a guest with an e-mail is called even
        // when the lookup or the saving failed.
        std::vector<live::LivePerson> called{live::LivePerson{*guest.email, guest.name}};
        co_await live::invite(app, meeting_id, std::move(called));
    }
    // 7-8.
    meetings::notify_changed(app);
    co_return std::move(guest);
}

awaitable<lib::Outcome<void>> remove_meeting_guest(lib::AppHandle app, storage::Store& store, MeetingPersonArgs args) {
    auto store_step = [&] { return store.remove_meeting_guest(args.meeting_id, args.person_id); };
    // On failure the command ends before the change notice, so listeners do not reload for a
    // removal that did not happen.
    ZEL_CO_CHECK(meetings::answered("remove_meeting_guest", co_await lib::run_blocking(store_step)));
    meetings::notify_changed(app);
    co_return lib::Outcome<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&add_meeting_guest>("add_meeting_guest", async, lib::Area::Meetings));
    rows.add(command<&match_meeting_speaker>("match_meeting_speaker", async, lib::Area::Meetings));
    // Commands with separate parameters list their argument names here, in the order of the
    // parameters after app and store; "meetingId" feeds meeting_id.
    rows.add(command<&meeting_attendance>("meeting_attendance", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&remove_meeting_guest>("remove_meeting_guest", async, lib::Area::Meetings));
    rows.add(command<&set_meeting_attendance>("set_meeting_attendance", async, lib::Area::Meetings, {"meetingId", "ids"}));
    rows.add(command<&suggest_meeting_speaker>("suggest_meeting_speaker", async, lib::Area::Meetings));
    // Declares the event that match_meeting_speaker emits after a match; matching by account emits
    // the same one.
    rows.add_event(lib::event_row(meetings::meeting_voices));
}

} // namespace zel::speakers
