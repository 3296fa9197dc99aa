// Arbitrary command names and argument texts never crash the dispatcher, and every call it
// takes is answered exactly once. Input: a name, a NUL byte, then the arguments text.
#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "lib/dispatch.hpp"
#include "domain/json/strict.hpp"
#include "lib/invoke.hpp"

#include "quiet_log.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

struct Count {
    std::atomic<int> answers{0};
};

zel::lib::AppHandle& app() {
    static zel::lib::AppHandle handle = zel::lib::AppHandle::create();
    return handle;
}

// The table's rows without their bodies: the fuzzer exercises matching, decoding, encoding and
// answering, never a body's side effects (opening links, signing in, the keychain, the network).
const zel::lib::Command* bodiless(const zel::lib::Command* row) {
    static const std::vector<zel::lib::Command> copies = [] {
        std::vector<zel::lib::Command> out = zel::app::command_table();
        for (auto& c : out) c.run_immediate = nullptr, c.run_async = nullptr;
        return out;
    }();
    return &copies[static_cast<std::size_t>(row - zel::app::command_table().data())];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    auto cut = input.find('\0');
    std::string name = input.substr(0, cut);
    std::string args = cut == std::string::npos ? "{}" : input.substr(cut + 1);

    auto count = std::make_shared<Count>();
    zel::lib::Call call;
    call.command = name;
    auto parsed = zel::json::parse(args);
    call.args = parsed ? std::move(*parsed) : zel::lib::Json::object();
    call.window_label = "main";
    call.respond = [count](zel::lib::Reply reply) {
        if (reply.value.is_discarded()) std::abort(); // every answer carries a JSON value
        count->answers.fetch_add(1);
    };
    call.bytes_payload = !args.empty() && args.front() == 'B';
    const zel::lib::Command* row = zel::app::find_command(name);
    if (row == nullptr) return 0;
    if (row->name != name) std::abort();
    zel::lib::run(*bodiless(row), app(), call);
    // Asynchronous commands answer from a task of the application: once it has settled, the
    // one answer is there and no second one can follow.
    if (!app().settle()) std::abort();
    if (count->answers.load() != 1) std::abort();
    return 0;
}
