// Socket addresses, the error texts, and the audio wire format.
#include "backend/url.hpp"
#include "stt/stt.hpp"

#include <stdexcept>
#include <string>

namespace zel::stt {

// Adds one parameter and can be applied again to its own result: "/room" with audio and 0 gives
// "/room?audio=0", and a further parameter is then joined with "&". Only the value is encoded, so
// the key must already be fit for an address.
std::string with_query(std::string_view url, std::string_view key, std::string_view value) {
    std::string out(url);
    out += url.find('?') == std::string_view::npos ? '?' : '&';
    out += key;
    out += '=';
    out += backend::form_component(value);
    return out;
}

std::string room_address(std::string_view url, std::string_view token) { return with_query(url, "token", token); }

std::string without_audio(std::string_view url) { return with_query(url, "audio", "0"); }

std::string SttError::text() const {
    switch (kind) {
    case Kind::BadUrl: return "URL de STT inválida";
    case Kind::Connect: return "não deu para conectar no serviço de transcrição";
    case Kind::Handshake:
        // A refused_rate of 0 means that no rate was given at all, which the next line reports.
        if (refused_rate != 0) return "a sala pediu uma taxa de áudio inutilizável: " + std::to_string(refused_rate);
        return "a sala não disse o formato do áudio";
    case Kind::Provider: return "provedor de transcrição desconhecido: " + provider;
    }
    // The switch has no default, so a compiler can warn about a kind that is missing; this line is
    // reached only by a value outside the enum.
    return "erro de STT";
}

std::string_view SttError::code() const {
    switch (kind) {
    case Kind::BadUrl: return "stt_bad_url";
    case Kind::Connect: return "stt_connect";
    case Kind::Handshake: return "stt_handshake";
    case Kind::Provider: return "stt_provider";
    }
    return "stt_connect";
}

// Boost.System's result finds this function through the type of its error and calls it when
// value() is taken from a failed result.
void throw_exception_from_error(const SttError& e, const boost::source_location&) {
    throw std::runtime_error(e.text());
}

// Adds to what out already holds, so a caller that reuses the vector has to clear it first, as
// send_audio does.
void append_le_bytes(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
    auto start = out.size();
    out.resize(start + samples.size() * 2);
    // Taken after the resize, which may move the storage.
    auto* p = out.data() + start;
    for (auto s : samples) {
        // As an unsigned value the shift brings in no sign bits: -2 becomes 0xFFFE and is written
        // as FE, then FF.
        auto u = static_cast<std::uint16_t>(s);
        *p++ = static_cast<std::uint8_t>(u & 0xff);
        *p++ = static_cast<std::uint8_t>(u >> 8);
    }
}

std::vector<std::uint8_t> to_le_bytes(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> out;
    append_le_bytes(samples, out);
    return out;
}

} // namespace zel::stt
