#pragma once
// The local meeting that stands for a live room: found by room, calendar event or meeting
// key, or created and linked to the room. Calls for one room run one at a time, so two calls
// started together make one local meeting.
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "lib/semaphore.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zel::live {

// One asynchronous lock per room id, made while someone holds or waits for it.
class RoomLocks {
public:
    class Held {
    public:
        Held() = default;
        Held(Held&&) noexcept = default;
        Held& operator=(Held&&) = delete;
        ~Held();

    private:
        friend class RoomLocks;
        std::shared_ptr<RoomLocks> locks_;
        std::string room_;
        lib::Semaphore::Permit permit_;
    };

    static boost::asio::awaitable<Held> lock(std::shared_ptr<RoomLocks> locks, std::string room_id);
    std::size_t size() const;

private:
    struct Slot {
        std::shared_ptr<lib::Semaphore> semaphore = std::make_shared<lib::Semaphore>(1);
        std::size_t users = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Slot> slots_;
};

struct SalaParaJuntar {
    std::string live_meeting_id;
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
};

// Emits "meetings:changed" when it linked or created a meeting.
boost::asio::awaitable<storage::Result<domain::Meeting>> reuniao_da_sala(lib::AppHandle app, SalaParaJuntar sala);

} // namespace zel::live
