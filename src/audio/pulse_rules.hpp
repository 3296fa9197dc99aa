#pragma once
// What the PulseAudio layer knows of the sound server at one moment, and the rules that pick
// devices from it. Kept apart from libpulse so the rules can be checked without a server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::audio::pulse {

inline constexpr std::uint32_t no_index = UINT32_MAX;

struct Spec {
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    int format = 0; // libpulse's pa_sample_format_t
};

struct SinkInfo {
    std::uint32_t index = no_index;
    std::string name;
    std::string description;
    std::uint32_t monitor_index = no_index;
    std::string monitor_name;
    Spec spec;
};

struct SourceInfo {
    std::uint32_t index = no_index;
    std::string name;
    std::string description;
    std::uint32_t monitor_of_sink = no_index; // a monitor of that sink; no_index: a real input
    Spec spec;
};

// A playback stream (a program playing sound into a sink).
struct Playback {
    std::uint32_t index = no_index;
    std::uint32_t sink = no_index;
    bool corked = false;
    std::optional<long> pid; // the playing program's process id, when it says
};

// A record stream (a program capturing from a source), with what its client says of itself.
struct Recording {
    std::uint32_t index = no_index;
    std::uint32_t source = no_index;
    std::optional<long> pid;  // application.process.id, when it says
    std::string binary;       // application.process.binary
    std::string app_name;     // application.name
    std::string app_id;       // application.id
};

struct Snapshot {
    std::string default_sink;
    std::string default_source;
    std::vector<SinkInfo> sinks;
    std::vector<SourceInfo> sources;
    std::vector<Playback> playbacks;
    std::vector<Recording> recordings;

    const SinkInfo* sink_named(const std::string& name) const;
    const SinkInfo* sink_at(std::uint32_t index) const;
    const SourceInfo* source_named(const std::string& name) const;
    const SourceInfo* source_at(std::uint32_t index) const;
    const Recording* recording_at(std::uint32_t index) const;
};

// The sink the call plays to: among the sinks with uncorked playback of other programs than
// `own_pid`, the default sink when it is one of them, else the one with most such streams
// (the lowest index on a tie); without any, the default sink; nothing without sinks.
const SinkInfo* call_sink(const Snapshot& snapshot, long own_pid);

// The microphone the system would use: the default source when it is a real input, else the
// first real input; nothing when only monitors exist.
const SourceInfo* default_microphone(const Snapshot& snapshot);

// The key of the process behind a record stream: its binary's name, else its application
// name, else "pid:" and its process id (-1 when it gives none).
std::string process_key(const Recording& recording);

// The keys of the processes recording from a real input (not a monitor), each once in
// ascending order; our own process (`own_pid`) and clients whose application id begins with
// `own_app_id` are left out.
std::vector<std::string> microphone_users(const Snapshot& snapshot, long own_pid, std::string_view own_app_id);

} // namespace zel::audio::pulse
