#pragma once
// The command rows of the classification suggestion: the suggestions for a meeting, the
// user's answer to one (logged), and whether the meeting's classification is hidden here.
#include "lib/command_row.hpp"
#include "sugestao/sugestao.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::sugestao {

lib::Outcome<std::vector<Sugestao>> meeting_suggestion(storage::Store& store, std::string meeting_id,
                                                       std::string hoje, std::optional<std::string> eu);
lib::Outcome<void> meeting_suggestion_feedback(std::string meeting_id, bool aceita,
                                               std::optional<std::string> project_id,
                                               std::optional<std::string> group_id,
                                               std::optional<std::string> meeting_type_id);
lib::Outcome<bool> meeting_classification_hidden(storage::Store& store, std::string meeting_id);

void add_commands(lib::CommandRows& rows);

} // namespace zel::sugestao
