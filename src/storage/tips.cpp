// What the AI leaves with a meeting: copilot tips and their answers, the question thread,
// and the stored recap of the previous meeting of the same kind.
#include "storage/tips.hpp"

#include "domain/json/strict.hpp"

namespace zel::storage {

namespace {

// Uses the connection it is handed, so get_recap can call it inside a plain read and
// check_recap_item inside its transaction. No row gives no recap, which is not an error. The
// column numbers count from 0 in the order of the SELECT list, so a column added in the middle
// shifts all those after it.
std::optional<Recap> read_recap(Conn& c, const std::string& meeting_id) {
    auto st = c.query("SELECT meeting_id, source_id, summary, items, created_at_ms, basis FROM meeting_recaps"
                      " WHERE meeting_id = ?1",
                      meeting_id);
    if (!st.step()) return std::nullopt;
    Recap r;
    r.meeting_id = st.text(0);
    r.source_id = st.text(1);
    r.summary = st.text(2);
    // Stored JSON that does not read gives an empty list, or no basis.
    if (auto items = json::from_text<std::vector<RecapItem>>(st.text_view(3))) r.items = std::move(*items);
    r.created_at_ms = st.int64(4);
    // A NULL basis and one that does not read end the same way: r.basis stays unset.
    if (auto basis = st.opt_text(5)) {
        if (auto read = json::from_text<RecapBasis>(*basis)) r.basis = std::move(*read);
    }
    return r;
}

// Writes every column from the struct, so nothing of a replaced row survives: a caller that wants
// to change one field has to read the recap first, as check_recap_item does.
void write_recap(Conn& c, const Recap& r) {
    std::optional<std::string> basis;
    if (r.basis) basis = json::to_text(*r.basis);
    c.run("INSERT OR REPLACE INTO meeting_recaps (meeting_id, source_id, summary, items, created_at_ms, basis)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          r.meeting_id, r.source_id, r.summary, json::to_text(r.items), r.created_at_ms, basis);
}

} // namespace

// ---- tips ---------------------------------------------------------------------------------------

Result<std::int64_t> TipsAndRecaps::append_tip(const std::string& meeting_id, const std::string& kind,
                                       const std::string& severity, const std::string& text,
                                       const std::optional<std::string>& moment, std::int64_t at_ms) {
    return with_conn([&](Conn& c) {
        c.run("INSERT INTO meeting_tips (meeting_id, kind, severity, text, moment, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              meeting_id, kind, severity, text, moment, at_ms);
        // SQLite keeps this id per connection and for the latest insert only, so it is read in the
        // same with_conn call, before another insert can run on the connection.
        return c.last_insert_rowid();
    });
}

Result<void> TipsAndRecaps::answer_tip(std::int64_t tip_id, const std::string& answer) {
    return with_conn([&](Conn& c) -> Result<void> {
        // The count of changed rows tells whether the tip exists. SQLite counts a matched row even
        // when the new value equals the old one, so giving the same answer twice is not NotFound.
        if (c.run("UPDATE meeting_tips SET answer = ?2 WHERE id = ?1", tip_id, answer) == 0) {
            return StorageError::NotFound;
        }
        return {};
    });
}

// Swaps all tips of the meeting for the given list; an empty list just clears them. The rows are
// inserted without an id, so ids that list_tips returned earlier must not be used with answer_tip
// afterwards.
Result<void> TipsAndRecaps::replace_tips(const std::string& meeting_id, const std::vector<domain::Tip>& tips) {
    return transaction([&](Conn& c) {
        // Tips that come from the server never mark the meeting for upload by themselves.
        const bool was_queued =
            c.query_int("SELECT EXISTS(SELECT 1 FROM sync_queue WHERE meeting_id = ?1)", meeting_id).value_or(0) != 0;
        // The queue has to be looked at before this first write: later, an entry caused by these
        // writes could not be told from one that was already waiting.
        c.run("DELETE FROM meeting_tips WHERE meeting_id = ?1", meeting_id);
        auto st = c.prepare("INSERT INTO meeting_tips (meeting_id, kind, severity, text, moment, at_ms, answer)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const auto& t : tips) {
            // One prepared statement serves the whole list. SQLite takes new bindings only after a
            // reset, so the reset comes first in each round.
            st.reset().bind_all(meeting_id, t.kind, t.severity, t.text, t.moment, t.at_ms, t.answer);
            st.run();
        }
        // A meeting that was waiting before keeps its entry, so its own pending changes still go
        // up; otherwise any entry that appeared during this replacement is removed.
        if (!was_queued) c.run("DELETE FROM sync_queue WHERE meeting_id = ?1", meeting_id);
    });
}

Result<std::vector<domain::Tip>> TipsAndRecaps::list_tips(const std::string& meeting_id) {
    return read([&](Conn& c) {
        // Ascending ids give the order of insertion, which after replace_tips is the order of the
        // list it was given.
        auto st = c.query("SELECT id, meeting_id, kind, severity, text, moment, at_ms, answer FROM meeting_tips"
                          " WHERE meeting_id = ?1 ORDER BY id ASC",
                          meeting_id);
        std::vector<domain::Tip> tips;
        while (st.step()) {
            // Tip is filled by position, so its fields, this list and the SELECT list must keep
            // the same order.
            tips.push_back({st.int64(0), st.text(1), st.text(2), st.text(3), st.text(4), st.opt_text(5), st.int64(6),
                            st.opt_text(7)});
        }
        return tips;
    });
}

// ---- question thread ----------------------------------------------------------------------------

Result<std::int64_t> TipsAndRecaps::append_message(const std::string& meeting_id, domain::Role role, const std::string& text,
                                           std::int64_t at_ms) {
    return with_conn([&](Conn& c) {
        c.run("INSERT INTO meeting_messages (meeting_id, role, text, at_ms) VALUES (?1, ?2, ?3, ?4)", meeting_id,
              domain::to_text(role), text, at_ms);
        return c.last_insert_rowid();
    });
}

Result<std::vector<domain::ChatMessage>> TipsAndRecaps::list_messages(const std::string& meeting_id) {
    return read([&](Conn& c) {
        auto st = c.query("SELECT id, meeting_id, role, text, at_ms FROM meeting_messages WHERE meeting_id = ?1"
                          " ORDER BY id",
                          meeting_id);
        std::vector<domain::ChatMessage> messages;
        while (st.step()) {
            // The role is stored as the text that append_message gets from domain::to_text and is
            // turned back here; the two conversions have to stay a matching pair.
            messages.push_back(
                {st.int64(0), st.text(1), domain::role_from_column(st.text_view(2)), st.text(3), st.int64(4)});
        }
        return messages;
    });
}

Result<std::uint64_t> TipsAndRecaps::clear_messages(const std::string& meeting_id) {
    return with_conn([&](Conn& c) {
        // Returns how many messages were removed; a meeting with no thread gives 0, not an error.
        return static_cast<std::uint64_t>(c.run("DELETE FROM meeting_messages WHERE meeting_id = ?1", meeting_id));
    });
}

// ---- recaps -------------------------------------------------------------------------------------

Result<void> TipsAndRecaps::save_recap(const Recap& recap) {
    return with_conn([&](Conn& c) { write_recap(c, recap); });
}

Result<std::optional<Recap>> TipsAndRecaps::get_recap(const std::string& meeting_id) {
    return read([&](Conn& c) { return read_recap(c, meeting_id); });
}

Result<void> TipsAndRecaps::check_recap_item(const std::string& meeting_id, const std::string& item_text, bool done) {
    // Read, tick and write under one hold of the lock, so a recap saved by another
    // operation in between is not overwritten with a stale copy.
    return transaction([&](Conn& c) {
        auto recap = read_recap(c, meeting_id);
        // A meeting without a recap is left as it is, and the call still succeeds.
        if (!recap) return;
        for (auto& item : recap->items) {
            // Items are known by their text alone, so the loop does not stop at the first match:
            // two items with the same text are ticked together. A text that matches none changes
            // no item.
            if (item.text == item_text) item.done = done;
        }
        write_recap(c, *recap);
    });
}

} // namespace zel::storage
