#include "shell/shell.hpp"

#include "lib/events.hpp"
#include "lib/log.hpp"
#include "shell/backend.hpp"
#include "shell/services.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_events.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

namespace zel::shell {

namespace {

std::atomic<Backend*> backend_slot{nullptr};
std::atomic<bool> restart_wanted{false};
std::atomic<int> exit_status{0};

} // namespace

Backend* current_backend() { return backend_slot.load(); }
void set_current_backend(Backend* backend) { backend_slot.store(backend); }

namespace {

// The desktop shell (GTK and WebKit) is a module of its own, loaded only when real windows are
// opened: next to the executable, else where this build put it; ZEL_SHELL_MODULE names another
// one in development builds.
void* gtk_module() {
    static void* handle = [] {
        std::vector<std::filesystem::path> candidates;
#ifdef ZEL_DEV_BUILD
        if (const char* chosen = std::getenv("ZEL_SHELL_MODULE"); chosen && *chosen) candidates.emplace_back(chosen);
#endif
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) candidates.push_back(exe.parent_path() / ZEL_SHELL_MODULE_NAME);
        candidates.emplace_back(ZEL_SHELL_MODULE_BUILT);
        for (const auto& path : candidates) {
            if (!std::filesystem::exists(path, ec)) continue;
            if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
            log::error("zel::shell", "módulo das janelas não carregou", {{"error", std::string(::dlerror())}});
        }
        return static_cast<void*>(nullptr);
    }();
    return handle;
}

template <class F>
F* gtk_entry(const char* name) {
    void* module = gtk_module();
    return module ? reinterpret_cast<F*>(::dlsym(module, name)) : nullptr;
}

} // namespace

bool display_available() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    auto* available = gtk_entry<bool()>("zel_gtk_display_available");
    return available && available();
}

std::unique_ptr<Backend> make_gtk_backend(const ShellOptions& options) {
    auto* make = gtk_entry<Backend*(const ShellOptions*)>("zel_gtk_backend");
    return std::unique_ptr<Backend>(make ? make(&options) : nullptr);
}

bool restart_requested() { return restart_wanted.load(); }

void request_restart() {
    restart_wanted = true;
    request_exit(0);
}

void request_exit(int status) {
    exit_status = status;
    if (auto* backend = current_backend()) backend->quit();
}

int run(ShellOptions options) {
    if (options.args.empty()) options.args.push_back("zel-desktop");

    // 1. One instance per data directory: a second launch hands over and ends here.
    std::error_code ec;
    Launch launch{options.args, std::filesystem::current_path(ec).string()};
    SingleInstance::Role role = SingleInstance::Role::Unavailable;
    auto instance = SingleInstance::claim(options.data_dir, launch, role);
    if (role == SingleInstance::Role::HandedOver) {
        log::info("zel::shell", "o app já está aberto; passei a vez para ele", {});
        return 0;
    }
    if (role == SingleInstance::Role::Unavailable)
        log::warn("zel::shell", "sem controle de instância única nesta execução", {});

    // 2. The shell and its windows.
    std::shared_ptr<Backend> backend =
        options.headless ? make_headless_backend(options) : make_gtk_backend(options);
    if (!backend) {
        std::cerr << "não deu para abrir a interface\n";
        return 1;
    }
    set_current_backend(backend.get());
    set_dispatcher(options.invoke, options.is_async);
    const lib::AppHandle app = options.app;
    app.set_event_sink(backend);
    app.set_windows(backend);

    if (instance)
        instance->listen(app, [weak = std::weak_ptr<Backend>(backend)](Launch next) {
            if (auto b = weak.lock())
                b->post([next = std::move(next)] { on_second_instance(next.args, next.cwd); });
        });

    // 3. When the loop is ready: the main window, then the setup step, then the main
    //    window's handler. Either failure abandons start-up.
    backend->post([&options, &backend, app] {
        auto failed = backend->create_main(options);
        if (!failed && options.setup) {
            try {
                failed = options.setup();
            } catch (const std::exception& e) {
                failed = std::string(e.what());
            }
        }
        if (failed) {
            std::cerr << *failed << "\n";
            request_exit(1);
            return;
        }
        attach_window_handler("main", [app](WindowEvent& event) { on_main_window_event(app, event); });
        backend->ready();
    });

    backend->run_loop();

    // 4. Exit.
    on_exit();
    app.set_event_sink(nullptr);
    set_current_backend(nullptr); // holders of the windows keep the object; it only answers "no"
    // A restart starts the program again once the caller has ended this run in order.
    if (instance) instance->release();
    if (restart_wanted) log::info("zel::shell", "reiniciando o app", {});
    return exit_status.load();
}

} // namespace zel::shell
