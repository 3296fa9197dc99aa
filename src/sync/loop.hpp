#pragma once
// The sync loop: every 30 seconds a round uploads up to five queued meetings (the meeting
// being recorded at most every 600 seconds), records the server's refusals, and every tenth
// round first runs the sweep. Also the small authenticated GETs of costs and room presence.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "sync/requests.hpp"
#include "sync/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zel::sync {

inline constexpr std::chrono::milliseconds PERIOD{30'000};
inline constexpr std::int64_t MEETINGS_PER_ROUND = 5;
inline constexpr std::chrono::seconds LIVE_INTERVAL{600};
inline constexpr std::uint32_t SWEEP_EVERY = 10;
// A meeting whose upload fails this many rounds in a row waits some rounds so the others pass.
inline constexpr int FAILURES_IN_A_ROW = 3;
inline constexpr std::uint32_t WAIT_ROUNDS = 10;

// The last successful upload of the meeting being recorded.
class LastLive {
public:
    // Whether that meeting may be uploaded at `now`.
    bool passed(const std::string& meeting_id, std::chrono::steady_clock::time_point now);
    void register_state(const std::string& meeting_id, std::chrono::steady_clock::time_point now);

private:
    std::mutex mutex_;
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> last_;
};

bool interval_passed(const lib::AppHandle& app, const std::string& meeting_id);

// What the loop keeps between rounds.
struct Loop {
    std::uint32_t rounds = 0;
    struct Stumble {
        int failures = 0;             // failed rounds in a row
        std::uint32_t wait_until = 0; // not offered before this round
    };
    std::map<std::string, Stumble> stumbles;
};

// One round; fails with the text of what stopped it.
boost::asio::awaitable<TextResult<void>> one_round(lib::AppHandle app, Loop& loop);

// The loop, until `stop` (the runtime's root cancellation for the real one).
boost::asio::awaitable<void> round_loop(lib::AppHandle app, std::stop_token stop);
// Starts the loop as a detached task of the runtime.
void start(const lib::AppHandle& app);

// Authenticated GET of a backend path; its JSON value as it came. `total`, when given, bounds
// the whole request (the interface polls these).
boost::asio::awaitable<TextResult<lib::Json>> request(lib::AppHandle app, std::string path,
                                               std::chrono::milliseconds total = {});
// GET /projects/cost?ids=a,b: the cost in dollars.
boost::asio::awaitable<TextResult<double>> projects_cost(lib::AppHandle app, std::vector<std::string> project_ids,
                                                         std::chrono::milliseconds total = {});
// GET /live/meetings/{room}: its participants that are present.
boost::asio::awaitable<TextResult<std::vector<RoomAttendee>>> present_in_room(lib::AppHandle app, std::string room,
                                                                             std::chrono::milliseconds total = {});
// Keeps, in place and in order, the participants that are present.
void keep_present(std::vector<RoomAttendee>& participants);

} // namespace zel::sync
