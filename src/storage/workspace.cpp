// The mirrors of what the server owns (clients, projects and their people, meeting types,
// meeting groups), read for context without the network and replaced wholesale by the
// sync; and the key-value settings.
#include "storage/workspace.hpp"

#include "domain/json/strict.hpp"
#include "storage/meeting_rows.hpp"

#include <algorithm>

namespace zel::storage {

namespace {

// Gives the inside of an IN list: 3 becomes "?,?,?" and 0 an empty string. SQLite numbers bare
// question marks from 1 in order of appearance, which is why project_stats binds item i at i + 1.
std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

// Depends on the column order of the SELECT in read_meeting_types; the two must be changed
// together.
domain::MeetingType meeting_type_from_row(const Statement& st) {
    domain::MeetingType t;
    t.id = st.text(0);
    t.parent_id = st.opt_text(1);
    t.name = st.text(2);
    t.context = st.text(3);
    t.best_practices = st.text(4);
    t.copilot_prompt = st.text(5);
    t.icon = st.opt_text(6);
    t.color = st.opt_text(7);
    // A stored list that does not read gives no sections.
    if (auto sections = json::from_text<std::vector<domain::Section>>(st.text_view(8))) {
        t.sections = std::move(*sections);
    }
    t.active = st.int64(9) != 0;
    t.sort = st.int64(10);
    return t;
}

// Expects eight project columns followed by seven client columns, as read_projects selects them.
// People are not part of the row: p.people stays empty here and read_projects fills it.
domain::Project project_from_row(const Statement& st) {
    domain::Project p;
    p.id = st.text(0);
    p.client_id = st.text(1);
    p.title = st.text(2);
    p.context = st.opt_text(3);
    p.start_date = st.opt_text(4);
    p.end_date = st.opt_text(5);
    p.done = st.int64(6) != 0;
    p.role = st.opt_text(7);
    // Column 8 is the client's id. It is NULL when the LEFT JOIN found no client, and then
    // p.client stays unset while p.client_id still holds the id the project names.
    if (!st.is_null(8)) {
        p.client = domain::Client{st.text(8),      st.text(9),      st.opt_text(10), st.opt_text(11),
                                  st.opt_text(12), st.opt_text(13), st.int64(14) != 0};
    }
    return p;
}

// Column 0 is person_id, as the query in read_projects does not select the project's id.
domain::Person person_from_row(const Statement& st) {
    domain::Person p;
    p.id = st.text(0);
    p.side = domain::side_from_column(st.text_view(1));
    p.name = st.text(2);
    p.email = st.opt_text(3);
    p.job_title = st.opt_text(4);
    p.role = st.opt_text(5);
    p.active = st.int64(6) != 0;
    p.image = st.opt_text(7);
    return p;
}

} // namespace

// ---- replacements -------------------------------------------------------------------------------

Result<void> Workspace::replace_workspace(const std::vector<domain::Client>& clients,
                                     const std::vector<domain::Project>& projects) {
    // Old and new rows change places in one transaction, so the deletes and the inserts belong
    // together. Two empty lists leave all three tables empty.
    return transaction([&](Conn& c) {
        // Rows go from the dependent ones upwards: people, then projects, then clients. The
        // inserts below run the other way, so a row is written after the one it refers to.
        c.run("DELETE FROM project_people");
        c.run("DELETE FROM projects");
        c.run("DELETE FROM clients");
        auto client = c.prepare("INSERT INTO clients (id, name, logo, context, city, state, active)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const auto& cl : clients) {
            client.reset().bind_all(cl.id, cl.name, cl.logo, cl.context, cl.city, cl.state, cl.active);
            client.run();
        }
        auto project = c.prepare("INSERT INTO projects (id, client_id, title, context, start_date, end_date, done, role)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        for (const auto& p : projects) {
            project.reset().bind_all(p.id, p.client_id, p.title, p.context, p.start_date, p.end_date, p.done, p.role);
            project.run();
        }
        // A person is stored once per project, so someone working on two projects has two rows.
        // With OR REPLACE, a person listed twice in one project takes the later values instead of
        // failing the insert.
        auto person = c.prepare("INSERT OR REPLACE INTO project_people"
                                " (project_id, person_id, side, name, email, job_title, role, active, image)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        // A second pass over the projects, started when all of them are already stored.
        for (const auto& p : projects) {
            for (const auto& who : p.people) {
                person.reset().bind_all(p.id, who.id, domain::to_text(who.side), who.name, who.email, who.job_title,
                                        who.role, who.active, who.image);
                person.run();
            }
        }
    });
}

Result<void> Workspace::replace_meeting_types(const std::vector<domain::MeetingType>& types) {
    return transaction([&](Conn& c) {
        c.run("DELETE FROM meeting_types");
        auto st = c.prepare("INSERT INTO meeting_types (id, parent_id, name, context, best_practices, copilot_prompt,"
                            " icon, color, sections, active, sort) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        for (const auto& t : types) {
            // Set before the attempt to write, so a type whose sections cannot be written is still
            // stored, with an empty list that meeting_type_from_row can read.
            std::string sections = "[]";
            try {
                sections = json::to_text(t.sections);
            } catch (...) {
                // Writing a list of sections cannot fail in practice; "[]" stands in.
            }
            st.reset().bind_all(t.id, t.parent_id, t.name, t.context, t.best_practices, t.copilot_prompt, t.icon,
                                t.color, sections, t.active, t.sort);
            st.run();
        }
    });
}

// Only the groups of the one project, or the general ones, are removed; those of other projects
// stay. For example, if group G is stored under project A and arrives in the list for B, the
// delete does not touch it, the insert meets its id, and the update moves it to B.
Result<void> Workspace::replace_groups(const std::optional<std::string>& project_id,
                                  const std::vector<domain::MeetingGroup>& groups) {
    return transaction([&](Conn& c) {
        // IS also matches NULL with NULL. With "=", an absent project_id would match no row and
        // the old general groups would stay.
        c.run("DELETE FROM meeting_groups WHERE project_id IS ?1", project_id);
        // An upsert: a group the server moved here from another project (or listed twice)
        // takes the values given last instead of failing the whole replacement.
        auto st = c.prepare("INSERT INTO meeting_groups (id, project_id, name, icon, color, context)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                            " ON CONFLICT(id) DO UPDATE SET project_id = excluded.project_id, name = excluded.name,"
                            " icon = excluded.icon, color = excluded.color, context = excluded.context");
        for (const auto& g : groups) {
            // The project comes from the argument, not from the group, so everything in the list
            // lands under the project being replaced.
            st.reset().bind_all(g.id, project_id, g.name, g.icon, g.color, g.context);
            st.run();
        }
    });
}

// ---- reads --------------------------------------------------------------------------------------

std::vector<domain::MeetingType> read_meeting_types(Conn& c) {
    // The name settles the order between types with the same sort value, so the list comes out the
    // same way each time.
    auto st = c.query("SELECT id, parent_id, name, context, best_practices, copilot_prompt, icon, color, sections,"
                      " active, sort FROM meeting_types ORDER BY sort ASC, name ASC");
    std::vector<domain::MeetingType> types;
    while (st.step()) types.push_back(meeting_type_from_row(st));
    return types;
}

// Takes a connection instead of opening a read of its own, so that both list_projects and
// meeting_project can use it inside theirs. It runs one query for the projects and then one more
// per project for its people.
std::vector<domain::Project> read_projects(Conn& c) {
    // The LEFT JOIN keeps a project whose client is not stored. Open projects come before finished
    // ones, and within each the latest start comes first; SQLite treats NULL as the smallest
    // value, so with DESC the projects without a start date come last.
    auto st = c.query("SELECT p.id, p.client_id, p.title, p.context, p.start_date, p.end_date, p.done, p.role,"
                      " c.id, c.name, c.logo, c.context, c.city, c.state, c.active"
                      " FROM projects p LEFT JOIN clients c ON c.id = p.client_id"
                      " ORDER BY p.done ASC, p.start_date DESC, p.title ASC");
    std::vector<domain::Project> projects;
    while (st.step()) projects.push_back(project_from_row(st));
    // Internal people are listed first and every other side after them, each part by name.
    auto people = c.prepare("SELECT person_id, side, name, email, job_title, role, active, image"
                            " FROM project_people WHERE project_id = ?1"
                            " ORDER BY CASE side WHEN 'internal' THEN 0 ELSE 1 END, name ASC");
    for (auto& p : projects) {
        // The reset ends the previous project's result and lets the same statement run again with
        // the next id.
        people.reset().bind(1, p.id);
        while (people.step()) p.people.push_back(person_from_row(people));
    }
    return projects;
}

Result<std::vector<domain::MeetingType>> Workspace::list_meeting_types() {
    return read([](Conn& c) { return read_meeting_types(c); });
}

Result<std::vector<domain::Project>> Workspace::list_projects() {
    return read([](Conn& c) { return read_projects(c); });
}

// Gives nothing, without an error, in three cases: the meeting is unknown, it has no project, or
// its project is not among the stored ones.
Result<std::optional<domain::Project>> Workspace::meeting_project(const std::string& meeting_id) {
    return read([&](Conn& c) -> std::optional<domain::Project> {
        auto meeting = read_meeting(c, meeting_id);
        if (!meeting || !meeting->project_id) return std::nullopt;
        // Reads all projects with their people to pick one, which gives the same client and people
        // as list_projects but costs more as the number of projects grows.
        auto projects = read_projects(c);
        auto it = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == *meeting->project_id; });
        if (it == projects.end()) return std::nullopt;
        // The vector is local and ends here, so the project is moved out of it rather than copied
        // with its people.
        return std::move(*it);
    });
}

Result<std::vector<domain::MeetingGroup>> Workspace::list_groups(const std::optional<std::string>& project_id) {
    return read([&](Conn& c) {
        // An absent project_id selects the general groups, as IS matches NULL. NOCASE folds only
        // the ASCII letters, so names starting with an accented letter sort after those starting
        // with z.
        auto st = c.query("SELECT id, name, icon, color, context FROM meeting_groups"
                          " WHERE project_id IS ?1 ORDER BY name COLLATE NOCASE",
                          project_id);
        std::vector<domain::MeetingGroup> groups;
        while (st.step()) groups.push_back(group_from_row(st));
        return groups;
    });
}

Result<std::optional<domain::MeetingGroup>> Workspace::meeting_group(const std::string& meeting_id) {
    return read([&](Conn& c) -> std::optional<domain::MeetingGroup> {
        // The inner join yields no row when the meeting is unknown, has no group, or names a group
        // that is not stored; all three give an empty result.
        auto st = c.query("SELECT g.id, g.name, g.icon, g.color, g.context FROM meetings m"
                          " JOIN meeting_groups g ON g.id = m.group_id WHERE m.id = ?1",
                          meeting_id);
        if (!st.step()) return std::nullopt;
        return group_from_row(st);
    });
}

Result<std::optional<GroupEntry>> Workspace::group(const std::string& group_id) {
    return read([&](Conn& c) -> std::optional<GroupEntry> {
        auto st = c.query("SELECT id, name, icon, color, context, project_id FROM meeting_groups WHERE id = ?1",
                          group_id);
        if (!st.step()) return std::nullopt;
        // The first five columns are in the same order as in list_groups and meeting_group,
        // because group_from_row reads all three; project_id is added at the end, as column 5, so
        // that it shifts none of them.
        return GroupEntry{group_from_row(st), st.opt_text(5)};
    });
}

Result<ProjectStats> Workspace::project_stats(const std::vector<std::string>& project_ids) {
    // Without ids there is nothing to put in the IN list, so the default statistics are returned
    // and the database is not asked.
    if (project_ids.empty()) return ProjectStats{};
    const std::string in = placeholders(project_ids.size());
    return read([&](Conn& c) {
        ProjectStats stats;
        // An aggregate without GROUP BY gives one row even when no meeting matches: the count is
        // then 0 and MIN and MAX are NULL, which leaves first_ms and last_ms unset.
        auto meetings = c.prepare("SELECT COUNT(*), MIN(started_at_ms), MAX(started_at_ms) FROM meetings"
                                  " WHERE project_id IN (" + in + ")");
        for (std::size_t i = 0; i < project_ids.size(); ++i) meetings.bind(static_cast<int>(i) + 1, project_ids[i]);
        if (meetings.step()) {
            stats.meetings = meetings.int64(0);
            stats.first_ms = meetings.opt_int64(1);
            stats.last_ms = meetings.opt_int64(2);
        }
        // The inner query takes the at_ms of a meeting's last segment as its recorded length, and
        // the outer one adds these up: meetings whose last segments are at 60000 and 90000 give
        // 150000. Meetings without segments add nothing. SUM over no rows is NULL, so COALESCE
        // turns it into 0.
        auto segments = c.prepare("SELECT COALESCE(SUM(dur), 0), COALESCE(SUM(n), 0) FROM ("
                                  "SELECT MAX(s.at_ms) AS dur, COUNT(*) AS n FROM transcript_segments s"
                                  " JOIN meetings m ON m.id = s.meeting_id WHERE m.project_id IN (" + in + ")"
                                  " GROUP BY s.meeting_id)");
        // This is a second statement with its own placeholders, so the ids have to be bound again.
        // An id given twice does not count its meetings twice, as IN only tests membership.
        for (std::size_t i = 0; i < project_ids.size(); ++i) segments.bind(static_cast<int>(i) + 1, project_ids[i]);
        if (segments.step()) {
            stats.recorded_ms = segments.int64(0);
            stats.segments = segments.int64(1);
        }
        return stats;
    });
}

// ---- settings -----------------------------------------------------------------------------------

Result<std::optional<std::string>> Workspace::get_setting(const std::string& key) {
    return read([&](Conn& c) -> std::optional<std::string> {
        auto st = c.query("SELECT value FROM settings WHERE key = ?1", key);
        // A key that was never set gives no value, which callers can tell from a key set to an
        // empty text.
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

Result<void> Workspace::set_setting(const std::string& key, const std::string& value) {
    return with_conn([&](Conn& c) {
        // Works for a new key and for a known one; a known key keeps its row and only the value
        // changes.
        c.run("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              key, value);
    });
}

} // namespace zel::storage
