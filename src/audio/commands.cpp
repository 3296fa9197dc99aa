/*
 * Runs the audio card's commands as coroutines that answer a value or a typed error. Work that
 * blocks, such as reading or writing the store, listing devices or restarting the monitor, goes
 * through `lib::run_blocking`, so the async workers stay free while the coroutine waits. Settings
 * flow from the store through `load` into `restart`, which is shared by starting the monitor and
 * by changing devices while it runs. Store and channel failures are both wrapped in
 * `AudioCommandError` on the way out. `add_commands` ties each body to the name it is called by.
 */
#include "audio/commands.hpp"

#include "audio/devices.hpp"
#include "audio/events.hpp"
#include "audio/monitor.hpp"
#include "audio/settings.hpp"
#include "audio/sound_settings.hpp"
#include "auth/browser.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "shell/shell.hpp"
#include "storage/store.hpp"

#include <stdexcept>

namespace zel::audio {

namespace capture = zel::audio;

std::string_view AudioCommandError::code() const {
    return std::visit(
        [](const auto& e) -> std::string_view {
            // Storage errors are read through free functions and audio errors through members, so
            // the branch is chosen at compile time; a plain `if` would not compile for both
            // alternatives.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, storage::StorageError>) return storage::code(e);
            else return e.code();
        },
        cause);
}

std::string AudioCommandError::text() const {
    return std::visit(
        [](const auto& e) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, storage::StorageError>)
                return std::string(storage::text(e));
            else return std::string(e.text());
        },
        cause);
}

void throw_exception_from_error(const AudioCommandError& error, const boost::source_location&) {
    throw std::runtime_error(error.text());
}

namespace {

// The settings as `get_audio_settings` reads them (the warning included).
boost::asio::awaitable<zel::Result<capture::AudioSettings, AudioCommandError>> load(storage::Store& store) {
    // Capturing by reference holds because this coroutine stays suspended, with its frame alive,
    // until the pool has finished the read.
    auto read = co_await lib::run_blocking([&store] { return capture::read_settings(store); });
    if (!read) {
        log::warn("audio", "não deu para ler a preferência de áudio", {{"error", storage::text(read.error())}});
        co_return AudioCommandError{read.error()};
    }
    co_return *read;
}

boost::asio::awaitable<zel::Result<void, AudioCommandError>> restart(lib::AppHandle app, AudioMonitor& monitor,
                                                                               capture::AudioSettings settings) {
    // `app` and `settings` are taken by value so that they live in this coroutine's frame while
    // the pool thread uses them through the references.
    auto restarted = co_await lib::run_blocking([&] { return restart_monitor(app, monitor, settings); });
    // By hand: the monitor's error is wrapped with what the command answers around it.
    if (!restarted) co_return AudioCommandError{restarted.error()};
    co_return zel::Result<void, AudioCommandError>{};
}

} // namespace

Answer<capture::Devices> list_audio_devices(lib::AppHandle app) {
    // An enumeration error already comes back from `list_devices` as empty lists; this catch
    // covers exceptions, so the caller gets a usable answer in both cases.
    try {
        co_return co_await lib::run_blocking([&app] { return capture::list_devices(app); });
    } catch (const std::exception& e) {
        log::warn("audio", "não deu para listar os dispositivos de áudio", {{"error", e.what()}});
        co_return capture::Devices{};
    }
}

Answer<capture::AudioSettings> get_audio_settings(storage::Store& store) { co_return co_await load(store); }

Answer<void> set_audio_settings(lib::AppHandle app, capture::AudioSettings settings, storage::Store& store,
                                AudioMonitor& monitor) {
    // 1-2. Save the choice.
    auto written = co_await lib::run_blocking([&] { return capture::write_settings(store, settings); });
    // A failed save returns before the monitor is touched, so a running monitor keeps its current
    // devices and stays in step with what is stored.
    if (!written) {
        log::warn("audio", "não deu para salvar a preferência de áudio", {{"error", storage::text(written.error())}});
        co_return AudioCommandError{written.error()};
    }
    // 3. A running monitor takes the new devices at once; a recording or dictation at its next start.
    if (monitor.running()) co_return co_await restart(app, monitor, std::move(settings));
    // With no monitor running, success means only that the choice was saved; the devices have not
    // been opened or tried.
    co_return zel::Result<void, AudioCommandError>{};
}

Answer<void> start_audio_monitor(lib::AppHandle app, storage::Store& store, AudioMonitor& monitor) {
    // The devices come from the store, not from the caller, so a new choice has to be saved before
    // the start. A failed read ends the command before the monitor is restarted.
    ZEL_CO_TRY(auto settings, co_await load(store));
    co_return co_await restart(app, monitor, std::move(settings));
}

Answer<void> stop_audio_monitor(AudioMonitor& monitor) {
    monitor.stop();
    co_return zel::Result<void, AudioCommandError>{};
}

Answer<void, OpenSettingsError> open_microphone_settings(lib::AppHandle app) {
    // An empty `argv` means there is no command to run, and the text below stays as the reason. If
    // a command exists but fails to open, its system message replaces that text, so both failures
    // share one log line and one error.
    auto argv = capture::sound_settings_command();
    std::string error = "nenhum programa de ajustes de som instalado";
    if (argv) {
        auto ec = auth::open_program(app, *argv);
        if (!ec) co_return zel::Result<void, OpenSettingsError>{};
        error = ec.message();
    }
    log::warn("audio", "não deu para abrir os ajustes de privacidade", {{"error", error}});
    co_return OpenSettingsError{error};
}

Answer<void> restart_app(lib::AppHandle) {
    // This only files the request and then answers success, so the answer does not tell that the
    // restart has taken place.
    shell::request_restart();
    co_return zel::Result<void, AudioCommandError>{};
}

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&list_audio_devices>("list_audio_devices", async, lib::Area::Recording));
    rows.add(command<&get_audio_settings>("get_audio_settings", async, lib::Area::Recording));
    // "settings" names the one argument the caller passes; the handle, store and monitor are
    // injected, which is why the other rows list no names.
    rows.add(command<&set_audio_settings>("set_audio_settings", async, lib::Area::Recording, {"settings"}));
    rows.add(command<&start_audio_monitor>("start_audio_monitor", async, lib::Area::Recording));
    rows.add(command<&stop_audio_monitor>("stop_audio_monitor", async, lib::Area::Recording));
    rows.add(command<&open_microphone_settings>("open_microphone_settings", async, lib::Area::Recording));
    rows.add(command<&restart_app>("restart_app", async, lib::Area::Recording));
    rows.add_event(lib::event_row(capture::level_event));
    rows.add_event(lib::event_row(capture::channel_down_event));
}

} // namespace zel::audio
