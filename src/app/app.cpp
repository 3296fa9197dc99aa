#include "app/app.hpp"

#include "minutes/editing.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "lib/app_handle.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "app/setup.hpp"
#include "shell/services.hpp"
#include "shell/shell.hpp"
#include "updater/installation.hpp"
#include "updater/restart.hpp"
#include "updater/updater.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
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

// SIGTERM and SIGINT end the event loop as a quit does: the handler only writes a byte to a
// pipe, and a task of the application, waiting on the pipe's other end, asks the shell to quit.
// The task ends with the application's root cancellation; a signal after that changes nothing.
int termination_pipe[2] = {-1, -1};

void on_termination(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(termination_pipe[1], &byte, 1);
}

boost::asio::awaitable<void> watch_termination(AppHandle app, int read_end) {
    namespace asio = boost::asio;
    auto ex = co_await asio::this_coro::executor;
    auto pipe = std::make_shared<asio::posix::stream_descriptor>(ex, read_end);
    std::stop_callback at_end(app.runtime().root_stop(), [pipe, ex] {
        asio::post(ex, [pipe] {
            boost::system::error_code ignored;
            pipe->cancel(ignored);
        });
    });
    if (app.stopping()) co_return;
    char byte = 0;
    auto [ec, n] = co_await pipe->async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
    if (ec || n != 1) co_return;
    log::info("zel", "encerrando a pedido do sistema");
    shell::request_exit(0);
}

void watch_termination_signals(const AppHandle& app) {
    if (::pipe2(termination_pipe, O_CLOEXEC) != 0) return;
    // The handler never waits: a byte that does not fit is one already waiting.
    ::fcntl(termination_pipe[1], F_SETFL, ::fcntl(termination_pipe[1], F_GETFL) | O_NONBLOCK);
    app.spawn(watch_termination(app, termination_pipe[0]));
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Threads of this process other than the calling one and the log's writer.
std::size_t other_threads() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != log::writer_thread_name) ++n;
    }
    return n > 0 ? n - 1 : 0;
}

// The orderly end: long-lived tasks see the root cancellation and transfers in flight end;
// the task group drains; every thread the application started is joined and its state let go
// (the store closes); then the HTTP client's thread; what is left is logged, and the log's
// writer goes last.
void end_in_order(const AppHandle& app) {
    minutes::end_edit_at_exit(app); // a template's lock given back while requests still go out
    app.runtime().request_stop();
    backend::shutdown();
    app.shutdown();
    log::info("zel", "aplicativo encerrado", {{"threads", other_threads()}});
    log::shutdown();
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

    auto app = AppHandle::create();
    shell::ShellOptions options{.app = app};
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
    watch_termination_signals(app);
    // The window shell's built-in services beside its own: the updater.
    auto update = app.manage(std::make_shared<updater::Updater>(installation, updater::Settings::from_config()));
    shell::add_service_rows(updater::service_rows());
    options.setup = [app, installation]() -> std::optional<std::string> {
        auto failed = setup(app);
        // A version installed by an update has now started once: the one it replaced goes.
        if (!failed) updater::confirm_started(installation);
        return failed;
    };
    options.invoke = [app](lib::Call call) { invoke_handler(app, std::move(call)); };
    options.is_async = [](std::string_view name) {
        const auto* command = find_command(name);
        return command != nullptr && command->kind == lib::Kind::Async;
    };
    auto args = options.args;
    int status = shell::run(std::move(options));
    end_in_order(app);
    // A restart starts the program anew only once this one has ended in order.
    if (shell::restart_requested()) return updater::restart(installation, std::move(args), update->installed_version());
    return status;
}

} // namespace zel::app
