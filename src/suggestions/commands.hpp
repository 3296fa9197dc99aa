#pragma once
// The command rows of the classification suggestion: the suggestions for a meeting, the
// user's answer to one (logged), and whether the meeting's classification is hidden here.
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"
#include "storage/logged_error.hpp"
#include "suggestions/suggestions.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::suggestions {

struct SuggestionArgs {
    std::string meeting_id;
    std::string today;             // the day the suggestion is for (YYYY-MM-DD)
    std::optional<std::string> me; // the user's e-mail
};
constexpr auto describe(json::Tag<SuggestionArgs>) {
    return lib::arguments<SuggestionArgs>(json::required("meetingId", &SuggestionArgs::meeting_id),
                                          json::required("hoje", &SuggestionArgs::today),
                                          json::optional("eu", &SuggestionArgs::me));
}

// A store read that fails is logged here and answered with the store's code.
struct SuggestionStore {
    static constexpr std::string_view target = "sugestao";
    static constexpr std::string_view message = "a sugestão de classificação não leu o banco";
    static std::string_view code(storage::StorageError error) { return storage::code(error); }
};
using SuggestionError = storage::LoggedError<SuggestionStore>;

zel::Result<std::vector<Suggestion>, SuggestionError> meeting_suggestion(storage::Store& store, SuggestionArgs args);

// What the user did with a suggestion, and the classification it offered.
struct FeedbackArgs {
    std::string meeting_id;
    bool accepted = false;
    std::optional<std::string> project_id;
    std::optional<std::string> group_id;
    std::optional<std::string> meeting_type_id;
};
constexpr auto describe(json::Tag<FeedbackArgs>) {
    return lib::arguments<FeedbackArgs>(json::required("meetingId", &FeedbackArgs::meeting_id),
                                        json::required("aceita", &FeedbackArgs::accepted),
                                        json::optional("projectId", &FeedbackArgs::project_id),
                                        json::optional("groupId", &FeedbackArgs::group_id),
                                        json::optional("meetingTypeId", &FeedbackArgs::meeting_type_id));
}

lib::Outcome<void> meeting_suggestion_feedback(FeedbackArgs args);
lib::Outcome<bool> meeting_classification_hidden(storage::Store& store, std::string meeting_id);

void add_commands(lib::CommandRows& rows);

} // namespace zel::suggestions
