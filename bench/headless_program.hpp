#pragma once
// The real program started headless in a home of its own, with a page's connection to its
// shell (the WebSocket a page calls commands over), for the benchmarks that measure a call as
// a page makes it. The program: ZEL_DESKTOP_BIN, or zel-desktop in the build directory above
// the benchmark's.
//
//   auto& r = zel::bench::headless_program();
//   if (!r.ipc) return state.SkipWithError(r.error.c_str());
//   auto answer = r.ipc->call(++id, "app_version");
#include "shell/program.hpp"

#include <cstdlib>
#include <memory>

namespace zel::bench {

struct HeadlessProgram {
    test::TempDir home;
    std::unique_ptr<test::Program> program;
    std::unique_ptr<test::Ipc> ipc;
    std::string error;

    HeadlessProgram() {
        using namespace std::chrono_literals;
        if (test::program_path().empty()) ::setenv("ZEL_DESKTOP_BIN", "../zel-desktop", 0);
        program = std::make_unique<test::Program>(std::vector<std::string>{"--headless"}, home.path,
                                                  std::map<std::string, std::string>{{"ZEL_LOG", "warn"}});
        auto line = program->wait_line("ZEL_HEADLESS_URL=", 30s);
        auto url = line ? test::HeadlessUrl::parse(*line) : std::nullopt;
        if (!url) {
            error = "the program did not start (set ZEL_DESKTOP_BIN)";
            return;
        }
        ipc = std::make_unique<test::Ipc>(url->port, "/ipc?k=" + url->secret + "&w=main");
    }
};

// One program for the whole run.
inline HeadlessProgram& headless_program() {
    static HeadlessProgram p;
    return p;
}

} // namespace zel::bench
