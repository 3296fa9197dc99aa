#pragma once
// The upload of one meeting to the server, and the two ways of making one meeting out of two
// local copies of it: taking over the server copy's id, or merging the copies.
//
//   auto sent = co_await sync::send(app, id);
//   if (!sent) log(sent.error().text());           // the caller decides what a failure means
#include "domain/result.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace zel::sync {

// Why an upload did not complete.
struct UploadFailure {
    enum class Kind {
        Failed,   // local read, token, network, unreadable reply or an unexpected status
        Refused, // the server refused this meeting
        Deleted,  // the server's copy was deleted
        AlreadyExists, // the server holds a copy under another id (`detalhe`)
    };
    Kind kind = Kind::Failed;
    std::string detail; // the text of Failed and Refused; the other copy's id for AlreadyExists

    static UploadFailure failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    static UploadFailure refused(std::string text) { return {Kind::Refused, std::move(text)}; }
    static UploadFailure deleted() { return {Kind::Deleted, {}}; }
    static UploadFailure already_exists(std::string id) { return {Kind::AlreadyExists, std::move(id)}; }

    // The text a caller shows or logs.
    std::string text() const;

    friend bool operator==(const UploadFailure&, const UploadFailure&) = default;
};

[[noreturn]] void throw_exception_from_error(const UploadFailure& e, const boost::source_location& loc);

// Segments travel in batches of this many.
inline constexpr std::int64_t SEGMENTS_PER_BATCH = 2'000;

// Uploads the meeting (POST /meetings/sync), then the segments the server lacks, in batches
// from the server's `lastSeq`. Logs nothing and emits nothing.
boost::asio::awaitable<zel::Result<void, UploadFailure>> send(lib::AppHandle app, std::string meeting_id);

// After `AlreadyExists`: the local meeting takes the server copy's id, or is merged into the local
// meeting that already has it. Blocking: call it off the async workers.
void adopt_copy(const lib::AppHandle& app, const std::string& local, const std::string& existing);

// Carries what `sai` has and `fica` lacks over to `fica`, then removes `sai` from this
// machine; a write that fails stops the merge before anything is removed. Whether `sai` was
// merged and removed. Blocking.
bool merge_copies(const lib::AppHandle& app, const std::string& kept, const std::string& leaving);

} // namespace zel::sync
