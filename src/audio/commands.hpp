#pragma once
// Command bodies behind the interface's audio card: the device list, the chosen devices, the
// level monitor, the desktop's sound settings and the restart. Each body's parameters are its
// decoded arguments in order (the application handle, the store and the monitor are injected).
#include "audio/error.hpp"
#include "audio/types.hpp"
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace zel::storage {
class Store;
}

namespace zel::audio {

class AudioMonitor;

// A failure of the store, or of a channel the monitor opens.
struct AudioCommandError {
    std::variant<storage::StorageError, zel::audio::AudioError> cause;

    std::string_view code() const;
    std::string text() const;
};

// Lets `result<T, AudioCommandError>::value()` throw on an error (a bug in the caller).
[[noreturn]] void throw_exception_from_error(const AudioCommandError& error, const boost::source_location& where);

// The desktop's sound settings could not be opened.
struct OpenSettingsError {
    std::string detail;

    std::string_view code() const { return "open_settings"; }
    std::string text() const { return "não deu para abrir os ajustes de privacidade: " + detail; }
};

template <class T, class E = AudioCommandError>
using Answer = boost::asio::awaitable<zel::Result<T, E>>;

// The rows of these commands and the channels' events.
void add_commands(lib::CommandRows& rows);

// Never fails: a failed listing answers two empty lists and `systemAudioSupported` false.
Answer<zel::audio::Devices> list_audio_devices(lib::AppHandle app);
Answer<zel::audio::AudioSettings> get_audio_settings(storage::Store& store);
// Saves the choice; a running monitor restarts with it.
Answer<void> set_audio_settings(lib::AppHandle app, zel::audio::AudioSettings settings, storage::Store& store,
                                AudioMonitor& monitor);
Answer<void> start_audio_monitor(lib::AppHandle app, storage::Store& store, AudioMonitor& monitor);
// Never fails.
Answer<void> stop_audio_monitor(AudioMonitor& monitor);
Answer<void, OpenSettingsError> open_microphone_settings(lib::AppHandle app);
// Asks the window shell to leave its loop as on quitting and start the program again.
Answer<void> restart_app(lib::AppHandle app);

} // namespace zel::audio
