// Command bodies of a meeting's stored transcript and voices.
#include "transcription/base/commands.hpp"

#include "lib/command.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "transcription/base/events.hpp"
#include "vtt/vtt.hpp"

namespace zel::transcription {

namespace {

using boost::asio::awaitable;

// The voices of a meeting: the labels in its transcript (first appearance first), the
// people matched to them and the names an imported file gave them.
struct MeetingVoices {
    std::vector<std::string> labels;
    std::vector<storage::SpeakerMatch> matches;
    std::vector<storage::VoiceHint> hints;
};
// These keys are the names the reply carries, so a member can be renamed freely while a changed
// string changes the reply itself.
constexpr auto describe(json::Tag<MeetingVoices>) {
    return json::record<MeetingVoices>("MeetingVoices", json::required("labels", &MeetingVoices::labels),
                                       json::required("matches", &MeetingVoices::matches),
                                       json::required("hints", &MeetingVoices::hints));
}

// The id is taken by value so that it lives in the coroutine frame: the lambda captures it by
// reference and runs while this coroutine is suspended. With a reference parameter the caller's
// string could be gone by then.
awaitable<lib::Outcome<std::vector<domain::TranscriptSegment>>> list_transcript(storage::Store& store,
                                                                               std::string meeting_id) {
    auto store_step = [&] { return store.list_segments(meeting_id); };
    ZEL_CO_TRY(auto segments, meetings::answered("list_transcript", co_await lib::run_blocking(store_step)));
    co_return segments;
}

struct SegmentArgs {
    std::string meeting_id;
    domain::SpeakerSource source = domain::SpeakerSource::Me;
    std::int64_t at_ms = 0;
    std::string text;
};
constexpr auto describe(json::Tag<SegmentArgs>) {
    return lib::arguments<SegmentArgs>(
        json::required("meetingId", &SegmentArgs::meeting_id), json::required("source", &SegmentArgs::source),
        json::required("atMs", &SegmentArgs::at_ms), json::required("text", &SegmentArgs::text));
}

// The source comes from the caller, unlike in an import, where each turn is filed under Them. No
// event is emitted, so the caller learns of the new row only through the returned id.
awaitable<lib::Outcome<std::int64_t>> append_transcript_segment(storage::Store& store, SegmentArgs args) {
    auto store_step = [&] {
        return store.append_segment(args.meeting_id, args.source, args.at_ms, args.text, std::nullopt);
    };
    ZEL_CO_TRY(auto id, meetings::answered("append_transcript_segment", co_await lib::run_blocking(store_step)));
    co_return id;
}

struct ImportArgs {
    std::string meeting_id;
    std::string content; // the WebVTT file's text
};
constexpr auto describe(json::Tag<ImportArgs>) {
    return lib::arguments<ImportArgs>(json::required("meetingId", &ImportArgs::meeting_id),
                                      json::required("content", &ImportArgs::content));
}

// The order matters: the turns must be stored before names_to_voices runs, because that call
// receives only the meeting id and works from what the store already holds.
awaitable<lib::Outcome<std::uint64_t>> import_vtt(storage::Store& store, ImportArgs args) {
    const auto& meeting_id = args.meeting_id;
    // 1-2.
    auto turns = vtt::parse(args.content);
    if (!turns) {
        log::warn("transcription", "não deu para ler o .vtt", {{"error", vtt::text(turns.error())}});
        // A file without speech gets its own code, so the caller can tell it from one that could
        // not be read; every other parse error becomes vtt_invalid.
        co_return lib::fail(turns.error() == vtt::VttError::NoSpeech ? "vtt_empty" : "vtt_invalid");
    }
    // 3. Offsets from the start of the file's recording, all from the call's side.
    std::vector<storage::NewSegment> segments;
    segments.reserve(turns->size());
    for (auto& turn : *turns) {
        // The text and speaker are moved out of the parsed turn, so turns must not be read for
        // them after this loop. The offset is copied as it stands, with no shift to the meeting's
        // own clock.
        segments.push_back(storage::NewSegment{std::move(turn.text), std::move(turn.speaker), std::nullopt, turn.at_ms,
                                               domain::SpeakerSource::Them});
    }
    // 4.
    auto store_step = [&] { return store.append_segments(meeting_id, segments); };
    ZEL_CO_TRY(auto stored, meetings::answered("import_vtt", co_await lib::run_blocking(store_step)));
    // 5. The file's speaker names become voice labels the meeting does not use yet.
    auto label_step = [&] { return store.names_to_voices(meeting_id); };
    // Only success matters here, so no value is kept; a failure ends the command before the import
    // is logged.
    ZEL_CO_CHECK(meetings::answered("import_vtt", co_await lib::run_blocking(label_step)));
    // 6.
    log::info("transcription", "transcrição importada de um .vtt", {{"count", stored}});
    co_return stored;
}

awaitable<lib::Outcome<std::uint64_t>> clear_transcript(lib::AppHandle app, storage::Store& store,
                                                        std::string meeting_id) {
    auto store_step = [&] { return store.clear_transcript(meeting_id); };
    ZEL_CO_TRY(auto deleted, meetings::answered("clear_transcript", co_await lib::run_blocking(store_step)));
    // Emitted only after the store step has succeeded: on a failure the line above has already
    // left, and no page clears a transcript that still exists.
    lib::emit(app, transcription_cleared, Cleared{meeting_id});
    co_return deleted;
}

// The three reads share one blocking step, so the coroutine is suspended once rather than three
// times. The first read to fail ends the step, and the caller gets an error, never a partly filled
// reply.
awaitable<lib::Outcome<MeetingVoices>> meeting_voices(storage::Store& store, std::string meeting_id) {
    // The return type is spelled out because ZEL_TRY leaves with an error while the last line
    // returns a MeetingVoices; a lambda cannot deduce one type from both.
    auto store_step = [&]() -> storage::Result<MeetingVoices> {
        MeetingVoices out;
        ZEL_TRY(auto labels, store.speaker_labels(meeting_id));
        ZEL_TRY(auto matches, store.speaker_matches(meeting_id));
        ZEL_TRY(auto hints, store.voice_hints(meeting_id));
        return MeetingVoices{std::move(labels), std::move(matches), std::move(hints)};
    };
    ZEL_CO_TRY(auto voices, meetings::answered("meeting_voices", co_await lib::run_blocking(store_step)));
    co_return voices;
}

} // namespace

// Commands that take an arguments struct get their keys from its describe function. Those with a
// bare meeting_id parameter have no such description, so the key is listed in the row; the store
// and app parameters are not listed.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&append_transcript_segment>("append_transcript_segment", async, lib::Area::Meetings));
    rows.add(command<&clear_transcript>("clear_transcript", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&import_vtt>("import_vtt", async, lib::Area::Meetings));
    rows.add(command<&list_transcript>("list_transcript", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&meeting_voices>("meeting_voices", async, lib::Area::Meetings, {"meetingId"}));
    rows.add_event(lib::event_row(transcription_cleared));
}

} // namespace zel::transcription
