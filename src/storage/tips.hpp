#pragma once
// What the AI leaves with a meeting: copilot tips, the question thread about the meeting
// and the recap of the previous meeting of the same kind.
#include "storage/database.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {

class TipsAndRecaps : public virtual Database {
public:
    Result<std::int64_t> append_tip(const std::string& meeting_id, const std::string& kind,
                                    const std::string& severity, const std::string& text,
                                    const std::optional<std::string>& moment, std::int64_t at_ms);
    Result<void> answer_tip(std::int64_t tip_id, const std::string& answer);
    Result<void> replace_tips(const std::string& meeting_id, const std::vector<domain::Tip>& tips);
    Result<std::vector<domain::Tip>> list_tips(const std::string& meeting_id);
    Result<std::int64_t> append_message(const std::string& meeting_id, domain::Role role, const std::string& text,
                                        std::int64_t at_ms);
    Result<std::vector<domain::ChatMessage>> list_messages(const std::string& meeting_id);
    Result<std::uint64_t> clear_messages(const std::string& meeting_id);
    Result<void> save_recap(const Recap& recap);
    Result<std::optional<Recap>> get_recap(const std::string& meeting_id);
    Result<void> check_recap_item(const std::string& meeting_id, const std::string& item_text, bool done);

protected:
    TipsAndRecaps() = default;
};

} // namespace zel::storage
