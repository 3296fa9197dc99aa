/*
 * Starts the program again and undoes an update whose new version ends before it has started. With
 * no trial pending, this process is replaced. Otherwise the new version runs as a child while
 * `restart` polls `trial_pending`, which turns false once the child confirms its start.
 */
#include "updater/restart.hpp"

#include "lib/log.hpp"
#include "lib/process.hpp"

#include <chrono>
#include <thread>

namespace zel::updater {

namespace {

constexpr std::string_view restart_target = "zel::updater";

// Becomes the program at `args`; answers only when that failed.
int become(const lib::Spawn& program) {
    auto error = lib::replace_process(program);
    log::error(restart_target, "não deu para reiniciar o app", {{"programa", program.argv.front()}, {"error", error.message()}});
    return 1;
}

// The rollback has to come first: `program` names the installed path, which holds the previous
// version only after it. If it fails, nothing is started.
int put_back(const Installation& at, lib::Spawn program, const std::optional<std::string>& version) {
    auto undone = roll_back(at, version.value_or(""));
    if (!undone) {
        log::error(restart_target, "a versão anterior não voltou", {{"error", undone.error().message()}});
        return 1;
    }
    log::warn(restart_target, "a nova versão não começou; a anterior voltou", {{"versao", version.value_or("")}});
    return become(program);
}

} // namespace

int restart(const Installation& at, std::vector<std::string> args, std::optional<std::string> installed_version,
            std::chrono::milliseconds wait_limit) {
    // `front()` on an empty vector is undefined, so there must be a slot for the program's path.
    if (args.empty()) args.emplace_back();
    // The installed path, not this run's file: after an update it holds the new version.
    args.front() = at.executable.empty() ? std::string("/proc/self/exe") : at.executable.string();
    lib::Spawn program{.argv = std::move(args), .env = lib::whole_environment()};
    log::info(restart_target, "reiniciando o app", {});
    if (!trial_pending(at)) return become(program);

    auto started = lib::spawn(program);
    if (!started) {
        log::warn(restart_target, "a nova versão não pôde ser iniciada", {{"error", started.error().message()}});
        return put_back(at, std::move(program), installed_version);
    }
    // Real time: this waits on another process, not on anything of this run.
    const auto until = std::chrono::steady_clock::now() + wait_limit;
    while (std::chrono::steady_clock::now() < until) {
        if (!trial_pending(at)) return 0;
        if (auto status = lib::exit_status(*started)) {
            // Asked again because the child may have confirmed its start and ended between the two
            // checks; without this, a short but good run would be rolled back.
            if (!trial_pending(at)) return 0;
            log::warn(restart_target, "a nova versão terminou antes de começar", {{"status", *status}});
            return put_back(at, std::move(program), installed_version);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The child is still running at the limit, so its folder is not swapped under it, and the
    // replaced version stays where it is.
    log::warn(restart_target, "a nova versão ainda não terminou de começar; deixo com ela", {});
    return 0;
}

} // namespace zel::updater
