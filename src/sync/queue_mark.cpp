#include "sync/queue_mark.hpp"

#include "storage/store.hpp"

namespace zel::sync {

namespace {

// A counter per meeting, kept by a trigger of this connection only (nothing is written to
// the database file): every insert into the queue, which is how each trigger re-queues a
// meeting, adds one.
constexpr std::string_view CONTADOR = R"sql(
CREATE TEMP TABLE IF NOT EXISTS sync_mudancas (meeting_id TEXT PRIMARY KEY, n INTEGER NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS sync_mudancas_conta AFTER INSERT ON main.sync_queue BEGIN
  INSERT INTO sync_mudancas (meeting_id, n) VALUES (NEW.meeting_id, 1)
    ON CONFLICT (meeting_id) DO UPDATE SET n = n + 1;
END;
)sql";

} // namespace

storage::Result<std::int64_t> marca_da_fila(storage::Store& store, const std::string& meeting_id) {
    return store.with_conn([&](storage::Conn& c) {
        c.exec(CONTADOR);
        return c.query_int("SELECT n FROM temp.sync_mudancas WHERE meeting_id = ?1", meeting_id).value_or(0);
    });
}

storage::Result<bool> tirar_da_fila_se_igual(storage::Store& store, const std::string& meeting_id,
                                             std::int64_t marca) {
    return store.with_conn([&](storage::Conn& c) {
        c.exec(CONTADOR);
        return c.run("DELETE FROM sync_queue WHERE meeting_id = ?1 AND"
                     " COALESCE((SELECT n FROM temp.sync_mudancas WHERE meeting_id = ?1), 0) = ?2",
                     meeting_id, marca) > 0 ||
               !c.exists("SELECT 1 FROM sync_queue WHERE meeting_id = ?1", meeting_id);
    });
}

} // namespace zel::sync
