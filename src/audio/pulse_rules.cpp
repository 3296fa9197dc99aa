/*
 * Answers device questions from one Snapshot by linear search, without calling the server. The
 * lookups hand out pointers into the snapshot's own vectors, null when nothing matches, and
 * call_sink and default_microphone pass such pointers on. Their results therefore hold only while
 * the snapshot lives and those vectors stay unchanged. microphone_users joins recordings to
 * sources by index and returns strings of its own.
 */
#include "audio/pulse_rules.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zel::audio::pulse {

namespace {
template <class List, class Pred>
auto find_in(const List& list, Pred pred) -> decltype(&list.front()) {
    auto it = std::find_if(list.begin(), list.end(), pred);
    return it == list.end() ? nullptr : &*it;
}
} // namespace

const SinkInfo* Snapshot::sink_named(const std::string& name) const {
    return find_in(sinks, [&](const SinkInfo& s) { return s.name == name; });
}
const SinkInfo* Snapshot::sink_at(std::uint32_t index) const {
    return find_in(sinks, [&](const SinkInfo& s) { return s.index == index; });
}
const SourceInfo* Snapshot::source_named(const std::string& name) const {
    return find_in(sources, [&](const SourceInfo& s) { return s.name == name; });
}
const SourceInfo* Snapshot::source_at(std::uint32_t index) const {
    return find_in(sources, [&](const SourceInfo& s) { return s.index == index; });
}
const Recording* Snapshot::recording_at(std::uint32_t index) const {
    return find_in(recordings, [&](const Recording& r) { return r.index == index; });
}

const SinkInfo* call_sink(const Snapshot& snapshot, long own_pid) {
    if (snapshot.sinks.empty()) return nullptr;
    const SinkInfo* fallback = snapshot.sink_named(snapshot.default_sink);
    std::map<std::uint32_t, int> playing;
    for (const auto& p : snapshot.playbacks) {
        // A stream that gives no pid counts as another program's. Dropping streams on unlisted
        // sinks here keeps the later sink_at(index) from returning null.
        if (p.corked || (p.pid && *p.pid == own_pid) || !snapshot.sink_at(p.sink)) continue;
        ++playing[p.sink];
    }
    // The default wins however few streams it has: one there beats three elsewhere.
    if (fallback && playing.count(fallback->index)) return fallback;
    const SinkInfo* best = nullptr;
    int most = 0;
    for (const auto& [index, count] : playing) { // ascending index: the lowest wins a tie
        if (count > most) {
            most = count;
            best = snapshot.sink_at(index);
        }
    }
    if (best) return best;
    // The first sink serves only when default_sink names none in the list.
    return fallback ? fallback : &snapshot.sinks.front();
}

const SourceInfo* default_microphone(const Snapshot& snapshot) {
    const SourceInfo* chosen = snapshot.source_named(snapshot.default_source);
    if (chosen && chosen->monitor_of_sink == no_index) return chosen;
    return find_in(snapshot.sources, [](const SourceInfo& s) { return s.monitor_of_sink == no_index; });
}

std::string process_key(const Recording& recording) {
    if (!recording.binary.empty()) return recording.binary;
    if (!recording.app_name.empty()) return recording.app_name;
    // Recordings without binary, name or pid all share the key "pid:-1", so the set counts them
    // once.
    return "pid:" + std::to_string(recording.pid.value_or(-1));
}

std::vector<std::string> microphone_users(const Snapshot& snapshot, long own_pid, std::string_view own_app_id) {
    std::set<std::string> keys;
    for (const auto& r : snapshot.recordings) {
        const auto* source = snapshot.source_at(r.source);
        if (!source || source->monitor_of_sink != no_index) continue;
        if (r.pid && *r.pid == own_pid) continue;
        // Every string starts with an empty prefix, so without the first test an empty own_app_id
        // would drop all recordings.
        if (!own_app_id.empty() && std::string_view(r.app_id).starts_with(own_app_id)) continue;
        keys.insert(process_key(r));
    }
    return {keys.begin(), keys.end()};
}

} // namespace zel::audio::pulse
