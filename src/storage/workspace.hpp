#pragma once
// The mirrors of what the server owns (clients, projects and their people, meeting types,
// meeting groups), the statistics of a set of projects, and the key-value settings.
#include "storage/database.hpp"
#include "storage/meeting_records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::storage {

class Workspace : public virtual Database {
public:
    Result<void> replace_workspace(const std::vector<domain::Client>& clients,
                                   const std::vector<domain::Project>& projects);
    Result<void> replace_meeting_types(const std::vector<domain::MeetingType>& types);
    Result<std::vector<domain::MeetingType>> list_meeting_types();
    Result<std::vector<domain::Project>> list_projects();
    Result<std::optional<domain::Project>> meeting_project(const std::string& meeting_id);
    Result<std::vector<domain::MeetingGroup>> list_groups(const std::optional<std::string>& project_id);
    Result<std::optional<domain::MeetingGroup>> meeting_group(const std::string& meeting_id);
    Result<std::optional<GroupEntry>> group(const std::string& group_id);
    // Writes the server's groups of a project (absent: the general groups); a group the
    // server moved from another project is taken over.
    Result<void> replace_groups(const std::optional<std::string>& project_id,
                                const std::vector<domain::MeetingGroup>& groups);
    Result<ProjectStats> project_stats(const std::vector<std::string>& project_ids);
    Result<std::optional<std::string>> get_setting(const std::string& key);
    Result<void> set_setting(const std::string& key, const std::string& value);

protected:
    Workspace() = default;
};

} // namespace zel::storage
