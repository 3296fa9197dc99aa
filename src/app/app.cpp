#include "app/app.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "lib/app_handle.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "app/setup.hpp"
#include "shell/shell.hpp"
#include "updater/installation.hpp"
#include "updater/restart.hpp"
#include "updater/updater.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace zel::app {

using lib::AppHandle;

namespace {

constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Steps 4 and 5: the outputs behind the filter, and the first line.
void start_logging() {
    auto options = logging_options();
    if (log::install(options) && options.directory)
        log::info("zel", "log em arquivo ligado", {{"pasta", options.directory->string()}});
}

struct BuildOutcome {
    std::optional<config::AppContext> context;
    std::string error;
};

void* build_config_thread(void* arg) {
    auto* out = static_cast<BuildOutcome*>(arg);
    try {
        out->context = config::build_context();
    } catch (const std::exception& e) {
        out->error = e.what();
    } catch (...) {
        out->error = "erro desconhecido";
    }
    return nullptr;
}

// Step 7: the embedded configuration, built on its own thread with an 8 MiB stack.
// Any failure ends the process with status 101.
config::AppContext build_config_or_exit() {
    BuildOutcome outcome;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, config_stack_bytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_config_thread, &outcome);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!outcome.context) {
        std::cerr << "a configuração embutida do aplicativo não pôde ser criada: " << outcome.error << "\n";
        std::exit(101);
    }
    return std::move(*outcome.context);
}

// SIGTERM and SIGINT end the event loop as a quit does: the handler only writes a byte,
// and a watcher thread asks the shell to quit.
int termination_pipe[2] = {-1, -1};

void on_termination(int) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(termination_pipe[1], &byte, 1);
}

void watch_termination() {
    if (::pipe2(termination_pipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        char byte = 0;
        while (::read(termination_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        log::info("zel", "encerrando a pedido do sistema");
        shell::request_exit(0);
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool has_flag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == flag) return true;
    return false;
}

} // namespace

// Steps 1 to 3: the filter from the environment (invalid → "info"), colours unless NO_COLOR
// is set to something, and the log directory, created private; without one, console only.
log::Options logging_options() {
    log::Options options;
    options.filter = log::Filter::parse(env(log::filter_variable)).value_or(log::Filter::fallback());
    options.color = env("NO_COLOR").empty();
    if (auto data = config::app_data_dir()) {
        auto logs = *data / "logs";
        if (config::ensure_private_dir(*data) && config::ensure_private_dir(logs)) options.directory = logs;
    }
    return options;
}

int run(int argc, char** argv) {
    start_logging();
    // Where this run was started from, read before an update can move it.
    const auto installation = updater::running_installation();

    auto context = build_config_or_exit();
    const auto& main_window = context.windows.front();
    config::install_context(context);

    shell::ShellOptions options;
    options.headless = has_flag(argc, argv, "--headless") || !shell::display_available();
    for (int i = 0; i < argc; ++i) options.args.emplace_back(argv[i]);
    auto data_dir = config::app_data_dir();
    if (!data_dir) {
        log::error("zel", "falha ao iniciar o app", {{"error", "diretório de dados do aplicativo indisponível"}});
        return 1;
    }
    options.data_dir = *data_dir;
    options.product_name = context.package.name;
    options.version = std::string(config::version());
    options.identifier = std::string(config::app_identifier);
    options.main_title = main_window.title;
    options.main_width = static_cast<int>(main_window.inner_size.width);
    options.main_height = static_cast<int>(main_window.inner_size.height);
    if (main_window.min_inner_size) {
        options.main_min_width = static_cast<int>(main_window.min_inner_size->width);
        options.main_min_height = static_cast<int>(main_window.min_inner_size->height);
    }
    watch_termination();
    AppHandle app;
    // The window shell's built-in services beside its own: the updater.
    auto update = app.manage(std::make_shared<updater::Updater>(installation, updater::Settings::from_config()));
    updater::register_service(app, update);
    options.install_windows = [app](std::shared_ptr<lib::Windows> windows) { app.set_windows(std::move(windows)); };
    options.setup = [app, installation]() -> std::optional<std::string> {
        auto failed = setup(app);
        // A version installed by an update has now started once: the one it replaced goes.
        if (!failed) updater::confirm_started(installation);
        return failed;
    };
    options.invoke = invoke_handler;
    options.is_async = [](std::string_view name) {
        const auto* command = find_command(name);
        return command != nullptr && command->kind == lib::Kind::Async;
    };
    auto args = options.args;
    int status = shell::run(std::move(options));
    // The orderly end: long-lived tasks see the root cancellation, then the runtime and the
    // HTTP client's thread are stopped and joined before the program returns, or starts again.
    lib::runtime().shutdown();
    backend::shutdown();
    if (shell::restart_requested()) return updater::restart(installation, std::move(args), update->installed_version());
    return status;
}

} // namespace zel::app
