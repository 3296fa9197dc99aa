#pragma once
// Why a capture channel did not open: a Portuguese text for the log and a short code for the
// interface.
#include <boost/assert/source_location.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zel::audio {

struct AudioError {
    enum class Kind { NoInput, NoOutput, Open, SystemAudioUnsupported };
    Kind kind;

    friend bool operator==(const AudioError&, const AudioError&) = default;

    constexpr std::string_view text() const {
        switch (kind) {
        case Kind::NoInput: return "nenhum microfone disponível";
        case Kind::NoOutput: return "nenhuma saída de áudio disponível";
        case Kind::Open: return "não deu para abrir o dispositivo de áudio";
        case Kind::SystemAudioUnsupported: return "captura do áudio do sistema não existe nesta plataforma ainda";
        }
        return "não deu para abrir o dispositivo de áudio";
    }

    constexpr std::string_view code() const {
        switch (kind) {
        case Kind::NoInput: return "no_input";
        case Kind::NoOutput: return "no_output";
        case Kind::Open: return "open";
        case Kind::SystemAudioUnsupported: return "system_audio_unsupported";
        }
        return "open";
    }
};

// Lets `result<T, AudioError>::value()` throw on an error (a bug in the caller).
[[noreturn]] inline void throw_exception_from_error(const AudioError& error, const boost::source_location&) {
    throw std::runtime_error(std::string(error.text()));
}

} // namespace zel::audio
