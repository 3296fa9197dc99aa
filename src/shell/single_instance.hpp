#pragma once
// One running instance per data directory: a later launch hands its arguments to the running
// instance over a private local socket and ends.
#include "lib/app_handle.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace zel::shell {

struct Launch {
    std::vector<std::string> args;
    std::string cwd;
};

// The launch message: one line of JSON {"args": [...], "cwd": "..."}. Reading it is lenient
// (non-text arguments are skipped); anything that is not a JSON object gives none.
std::string encode_launch(const Launch& launch);
std::optional<Launch> decode_launch(std::string_view line);

class SingleInstance {
public:
    enum class Role { Primary, HandedOver, Unavailable };

    // Claims `data_dir` for this process, or hands `launch` to the instance that holds it.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& data_dir, const Launch& launch,
                                                 Role& role);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes later launches in a task of the application (ended by `release` or the
    // application's end); `on_launch` runs on one of its workers.
    void listen(const lib::AppHandle& app, std::function<void(Launch)> on_launch);
    // Stops listening and frees the claim (before a restart or at exit).
    void release();

private:
    SingleInstance() = default;
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zel::shell
