// Command bodies of the classification suggestion. All three answer at once on the calling
// thread; none writes or asks the backend.
#include "suggestions/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "suggestions/inputs.hpp"

namespace zel::suggestions {

namespace {

constexpr std::int64_t history_rows = 1000;

std::string optional_text(const std::optional<std::string>& value) {
    return value ? json::write(lib::Json(*value)) : std::string("null");
}

} // namespace

zel::Result<std::vector<Suggestion>, SuggestionError> meeting_suggestion(storage::Store& store, SuggestionArgs args) {
    const auto& meeting_id = args.meeting_id;
    // 1. The meeting; unknown: nothing to suggest.
    ZEL_TRY(auto meeting, store.get_meeting(meeting_id));
    if (!meeting) return std::vector<Suggestion>{};
    // 2. A classification hidden from this user is not suggested (a failed read: not hidden).
    if (auto hidden = store.classification_hidden(meeting_id); hidden && *hidden) return std::vector<Suggestion>{};
    // 3. The invitees: attendees, then guests (guests that cannot be read are left out).
    MeetingInput input;
    input.title = meeting->title;
    input.project_id = meeting->project_id;
    input.user_email = std::move(args.me);
    for (const auto& a : meeting->attendees)
        if (a.email) input.invitees.push_back(*a.email);
    if (auto guests = store.meeting_guests(meeting_id)) {
        for (const auto& g : *guests)
            if (g.email) input.invitees.push_back(*g.email);
    }
    // 4. The projects.
    ZEL_TRY(auto projects, store.list_projects());
    WorkspaceInput workspace;
    for (const auto& p : projects) workspace.candidates.push_back(candidate_of(p, args.today));
    // 5. The history.
    ZEL_TRY(workspace.history, store.classified_history(meeting_id, history_rows));
    // 6-7. The types (none when they cannot be read) and the groups.
    if (auto types = store.list_meeting_types()) workspace.types = types_of(*types);
    workspace.groups = group_index(store, projects);
    // 8.
    return suggest(input, workspace);
}

lib::Outcome<void> meeting_suggestion_feedback(FeedbackArgs args) {
    log::info("sugestao", "sugestão de classificação",
              {{"reuniao", args.meeting_id}, {"aceita", args.accepted}, {"projeto", optional_text(args.project_id)},
               {"grupo", optional_text(args.group_id)}, {"tipo", optional_text(args.meeting_type_id)}});
    return {};
}

lib::Outcome<bool> meeting_classification_hidden(storage::Store& store, std::string meeting_id) {
    return meetings::answered("meeting_classification_hidden", store.classification_hidden(meeting_id));
}

void add_commands(lib::CommandRows& rows) {
    using lib::command;
    using lib::immediate;
    rows.add(command<&meeting_classification_hidden>("meeting_classification_hidden", immediate, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&meeting_suggestion>("meeting_suggestion", immediate, lib::Area::Meetings));
    rows.add(command<&meeting_suggestion_feedback>("meeting_suggestion_feedback", immediate, lib::Area::Meetings));
}

} // namespace zel::suggestions
