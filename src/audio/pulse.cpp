/*
 * Connects to the PulseAudio server and offers its sources and sinks as devices and capture
 * streams. A query takes the loop's lock, connects if needed and starts a Survey, whose callbacks
 * fill a Snapshot on the loop's thread while the caller waits; the selection rules then work on
 * that copy. Streams are built corked, and play starts them. Server events lead to reconcile,
 * which surveys again and lets apply move, mute or revive the streams that follow a default. The
 * loop's lock guards the connection, the stream list and the survey flags.
 */
#include "audio/pulse.hpp"

#include "audio/pulse_rules.hpp"
#include "lib/log.hpp"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

namespace zel::audio {

namespace {

using namespace std::chrono_literals;
using pulse::no_index;
using pulse::Snapshot;

// A query that has to connect first can wait 3000 ms for the connection and another 3000 ms for
// the survey, about 6 s in all.
constexpr auto connect_timeout = 3000ms;
constexpr auto operation_timeout = 3000ms;
constexpr pa_usec_t fragment_usec = 20'000; // the device's default block: 20 ms
constexpr const char* client_name = "ZEL Desktop";
// Announced to the server as the application id and also passed to the microphone_users rule, so
// both uses must keep the same text.
constexpr const char* client_id = "app.zel.desktop";

// How a stream keeps its source.
enum class Policy {
    Chosen,        // the device the user chose; the stream fails when it goes away
    DefaultSource, // follows the server's default microphone; never records a monitor
    CallSink,      // records the monitor of the sink the call plays to, following the call
};

// Device handles: what the layer needs to find the device again.
constexpr std::string_view default_source_handle = "default-source";
constexpr std::string_view call_sink_handle = "call-sink";
// The two handles above stand for a role that a stream follows; the two prefixes carry a device
// name that resolve cuts out again, so "source:mic1" looks up "mic1".
constexpr std::string_view source_prefix = "source:";
constexpr std::string_view sink_prefix = "sink:";

// PulseAudio leaves absent strings null, and building a std::string from null is undefined.
std::string text_or(const char* text, const char* fallback = "") { return text ? text : fallback; }

std::string display_name(const std::string& name, const std::string& description) {
    return description.empty() ? name : description;
}

// The sample format crosses as an int; default_format casts it back to pa_sample_format_t.
pulse::Spec spec_of(const pa_sample_spec& s) { return {s.rate, s.channels, static_cast<int>(s.format)}; }

// The client's process id, when its properties give a readable one.
std::optional<long> pid_of(const pa_proplist* props) {
    const char* pid = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid) return std::nullopt;
    char* end = nullptr;
    // The text counts only when strtol consumed all of it: "1234" gives 1234, while "12x" or a
    // text without digits gives nothing.
    long value = std::strtol(pid, &end, 10);
    if (end && *end == '\0' && end != pid) return value;
    return std::nullopt;
}

class PulseHost;

// One capture stream. Its callbacks run on the main loop's thread under the loop's lock;
// everything marked "loop" is touched only there or with the lock held.
class PulseStream final : public Stream {
public:
    PulseStream(std::shared_ptr<PulseHost> host, Policy policy, DataCallback data, ErrorCallback error)
        : host_(std::move(host)), policy_(policy), data_(std::move(data)), error_(std::move(error)) {}
    ~PulseStream() override;

    zel::Result<void, std::string> play() override;

    // loop
    void lose(const std::string& why) {
        // Blocks stop at once, even when the report below is skipped.
        forwarding_ = false;
        // A loss is reported once: later surveys that still find the device missing stay silent
        // until regain clears the flag.
        if (reported_ || closing_) return;
        reported_ = true;
        error_(why);
    }
    // Runs on each survey that finds the stream in place. For a healthy stream it changes nothing;
    // after a loss it lets blocks through again and makes the next loss reportable.
    void regain() {
        forwarding_ = true;
        reported_ = false;
    }

    static void on_read(pa_stream* s, std::size_t, void* self);
    static void on_state(pa_stream* s, void* self);
    static void on_moved(pa_stream* s, void* self);

    // Keeps the layer, and with it the loop, alive as long as the stream exists.
    std::shared_ptr<PulseHost> host_;
    Policy policy_;
    DataCallback data_;
    ErrorCallback error_;
    pa_stream* stream_ = nullptr; // loop
    // The server's number for this recording, by which apply finds it in a snapshot; no_index
    // until the stream is ready.
    std::uint32_t index_ = no_index;
    // Size of one sample, not of a whole frame, so dividing a block's bytes by it counts the
    // interleaved samples of all channels.
    std::size_t sample_bytes_ = 4;
    bool forwarding_ = true; // loop
    bool reported_ = false;  // loop
    bool closing_ = false;   // loop
    // Tells a failed build, which build_input_stream reports through its result, from a loss
    // during capture, which goes to error_.
    bool ready_ = false;     // loop
};

// Collects a snapshot of the server with five requests; `finish` runs on the loop's thread
// once every request has ended (done or cancelled).
struct Survey {
    Snapshot snapshot;
    // One failed request spoils the whole snapshot: both users of a survey discard it then.
    bool failed = false;
    // Requests still running plus the hold taken by start; at zero the survey finishes and deletes
    // itself.
    int open = 0;
    std::function<void(Survey&)> finish;

    static void start(pa_context* context, std::function<void(Survey&)> finish);

private:
    void track(pa_operation* op);
    static void on_op_state(pa_operation* op, void* self);
};

// Must be owned by a shared_ptr, since streams and surveys take shared_from_this. The Host queries
// lock the loop themselves and must not be called from its thread, where PulseAudio forbids taking
// the lock.
class PulseHost final : public Host, public std::enable_shared_from_this<PulseHost> {
public:
    // Starts only the loop's thread; the server is first contacted by a query. On failure loop_
    // stays null, and the queries then answer as if the server were unavailable.
    PulseHost() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return;
        pa_threaded_mainloop_set_name(loop_, "zel-pulse");
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }
    // The layer belongs to one application: its end closes the connection and joins the
    // loop's thread (every stream is gone by then: streams hold the layer).
    ~PulseHost() override {
        if (!loop_) return;
        if (pa_threaded_mainloop_in_thread(loop_)) {
            // The last holder was a survey ending on the loop's own thread: the loop cannot be
            // stopped from inside it, so it is left to the process's end.
            if (context_) drop_context();
            return;
        }
        pa_threaded_mainloop_lock(loop_);
        if (context_) drop_context();
        // The lock must be free before the stop, which joins a thread that needs it to finish.
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    std::string_view name() const override { return "pulse"; }

    std::optional<Device> default_input() override {
        auto snapshot = take_snapshot();
        if (!snapshot) return std::nullopt;
        const auto* mic = pulse::default_microphone(*snapshot);
        if (!mic) return std::nullopt;
        auto device = source_device(*mic);
        // The id and name are those of the current microphone, but the handle names the role, so a
        // stream built from this device follows the default.
        device.handle = std::string(default_source_handle);
        return device;
    }

    std::optional<Device> default_output() override {
        auto snapshot = take_snapshot();
        if (!snapshot) return std::nullopt;
        const auto* sink = pulse::call_sink(*snapshot, ::getpid());
        if (!sink) return std::nullopt;
        auto device = sink_device(*sink);
        // The role handle makes resolve look for the call's sink again at build time instead of
        // keeping the one found here.
        device.handle = std::string(call_sink_handle);
        return device;
    }

    std::optional<Device> find(Direction direction, std::string_view local_id) override {
        auto snapshot = take_snapshot();
        if (!snapshot) return std::nullopt;
        const std::string name(local_id);
        if (direction == Direction::Input) {
            const auto* source = snapshot->source_named(name);
            if (!source) return std::nullopt;
            return source_device(*source);
        }
        const auto* sink = snapshot->sink_named(name);
        if (!sink) return std::nullopt;
        return sink_device(*sink);
    }

    zel::Result<DeviceList, std::string> devices() override {
        auto snapshot = take_snapshot();
        if (!snapshot) return std::string("servidor de som indisponível");
        DeviceList list;
        // Monitor sources are left out because the sinks below stand for them: resolve turns a
        // sink's handle into its monitor.
        for (const auto& source : snapshot->sources)
            if (source.monitor_of_sink == no_index) list.devices.push_back(source_device(source));
        for (const auto& sink : snapshot->sinks) list.devices.push_back(sink_device(sink));
        if (const auto* mic = pulse::default_microphone(*snapshot)) list.default_input_id = "pulse:" + mic->name;
        // Marks the server's own default sink, while default_output asks the call_sink rule, so
        // the two may name different devices.
        if (const auto* sink = snapshot->sink_named(snapshot->default_sink)) list.default_output_id = "pulse:" + sink->name;
        return list;
    }

    zel::Result<StreamFormat, std::string> default_format(const Device& device) override {
        auto snapshot = take_snapshot();
        if (!snapshot) return std::string("servidor de som indisponível");
        // For a sink handle the source is its monitor, so the format answered is that of the
        // monitor.
        auto target = resolve(device, *snapshot);
        if (!target.source) return std::string("o dispositivo não existe mais");
        const auto& spec = target.source->spec;
        StreamFormat format;
        format.sample_rate = spec.rate;
        format.channels = spec.channels;
        const auto pa_format = static_cast<pa_sample_format_t>(spec.format);
        // The server converts any format to the one we ask for: 16-bit as such, the rest as float.
        format.format = pa_format == PA_SAMPLE_S16NE ? SampleFormat::I16 : SampleFormat::F32;
        // Names the device's own format, not the one requested: a 24-bit source is answered as F32
        // with its 24-bit name.
        format.format_name = text_or(pa_sample_format_to_string(pa_format), "?");
        return format;
    }

    zel::Result<std::unique_ptr<Stream>, std::string> build_input_stream(const Device& device,
                                                                                  const StreamFormat& format,
                                                                                  DataCallback data,
                                                                                  ErrorCallback error) override;

    bool can_capture_output() override {
        auto snapshot = take_snapshot();
        if (!snapshot) return false;
        // System audio is recorded through monitor sources, so one of them is enough for a yes.
        return std::any_of(snapshot->sources.begin(), snapshot->sources.end(),
                           [](const pulse::SourceInfo& s) { return s.monitor_of_sink != no_index; });
    }

    zel::Result<std::vector<std::string>, std::string> microphone_users() override {
        auto snapshot = take_snapshot();
        if (!snapshot) return std::string("servidor de som indisponível");
        return pulse::microphone_users(*snapshot, ::getpid(), client_id);
    }

    // ---- for the streams ----

    pa_threaded_mainloop* loop() const { return loop_; }

    // With the lock held: waits (releasing the lock meanwhile) until `done` holds or the
    // timeout passes; answers `done()`.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        struct Deadline {
            pa_threaded_mainloop* loop;
            bool passed = false;
        } deadline{loop_};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        // The timer takes an absolute time, so the timeout is added to the present: 3000 ms become
        // 3,000,000 microseconds from now.
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
        pa_time_event* event = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                auto* d = static_cast<Deadline*>(self);
                d->passed = true;
                // Wakes the wait below, which would otherwise sleep on until some other callback
                // signals.
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &deadline);
        while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
        // The event points at deadline on this frame, so it must be freed before the function
        // returns.
        api->time_free(event);
        // Asked once more, so an answer that arrives together with the deadline still counts.
        return done();
    }

    void forget(PulseStream* stream) { std::erase(streams_, stream); } // lock held

    // loop: something changed on the server; check where the following streams record from.
    void reconcile() {
        // Without a following stream there is nothing a survey could correct, so the event is
        // ignored.
        if (!context_ || std::none_of(streams_.begin(), streams_.end(),
                                      [](PulseStream* s) { return s->policy_ != Policy::Chosen; }))
            return;
        // Events during a survey collapse into one more: ten of them set again_ ten times and
        // cause a single further survey.
        if (surveying_) {
            again_ = true;
            return;
        }
        surveying_ = true;
        // The captured pointer keeps the layer alive until the survey ends, possibly as its last
        // holder.
        Survey::start(context_, [self = shared_from_this()](Survey& survey) {
            // Must be cleared before the reconcile below, which would otherwise only set again_
            // once more.
            self->surveying_ = false;
            if (!survey.failed) self->apply(survey.snapshot);
            if (self->again_) {
                self->again_ = false;
                self->reconcile();
            }
        });
    }

private:
    // The source points into the snapshot given to resolve, so that snapshot must outlive the
    // target.
    struct Target {
        const pulse::SourceInfo* source = nullptr;
        Policy policy = Policy::Chosen;
        bool server_default = false; // connect without naming a device
    };

    static Device source_device(const pulse::SourceInfo& source) {
        Device d;
        d.id = "pulse:" + source.name;
        d.name = display_name(source.name, source.description);
        if (!source.description.empty()) d.description = source.description;
        d.direction = Direction::Input;
        d.supports_input = true;
        d.handle = std::string(source_prefix) + source.name;
        return d;
    }

    static Device sink_device(const pulse::SinkInfo& sink) {
        Device d;
        d.id = "pulse:" + sink.name;
        d.name = display_name(sink.name, sink.description);
        if (!sink.description.empty()) d.description = sink.description;
        d.direction = Direction::Output;
        d.supports_output = true;
        d.handle = std::string(sink_prefix) + sink.name;
        return d;
    }

    // A missing device or an unknown handle leaves the source null, which callers report as a
    // device that no longer exists. Handles with a prefix keep the Chosen policy.
    static Target resolve(const Device& device, const Snapshot& snapshot) {
        Target t;
        const std::string_view handle = device.handle;
        if (handle == default_source_handle) {
            t.policy = Policy::DefaultSource;
            t.source = pulse::default_microphone(snapshot);
            // True only when the rule picked the very source the server calls its default;
            // otherwise the stream has to name the source to get the right one.
            t.server_default = t.source && t.source->name == snapshot.default_source;
        } else if (handle == call_sink_handle) {
            t.policy = Policy::CallSink;
            // A sink is recorded through its monitor source, found by the index the sink carries.
            if (const auto* sink = pulse::call_sink(snapshot, ::getpid())) t.source = snapshot.source_at(sink->monitor_index);
        } else if (handle.starts_with(source_prefix)) {
            t.source = snapshot.source_named(std::string(handle.substr(source_prefix.size())));
        } else if (handle.starts_with(sink_prefix)) {
            if (const auto* sink = snapshot.sink_named(std::string(handle.substr(sink_prefix.size()))))
                t.source = snapshot.source_at(sink->monitor_index);
        }
        return t;
    }

    // With the lock held: a context that is connected, made anew when the last one died.
    bool ensure_context() {
        if (!loop_) return false;
        if (context_) {
            auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            // Still connecting, from a caller whose wait released the lock: it gets time to finish
            // before a new context is made.
            if (PA_CONTEXT_IS_GOOD(state)) {
                wait_until([&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                                        pa_context_get_state(context_) == PA_CONTEXT_READY; },
                           connect_timeout);
                if (pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
            }
            drop_context();
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, client_name);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, client_id);
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), client_name, props);
        pa_proplist_free(props);
        if (!context_) return false;
        // Only wakes the waiters; each reads the state itself through its own condition.
        pa_context_set_state_callback(
            context_, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseHost*>(self)->loop_, 0); },
            this);
        // Without autospawn, a missing server makes the connection fail instead of starting one.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            log::debug("audio", "servidor de som indisponível", {{"error", pa_strerror(pa_context_errno(context_))}});
            drop_context();
            return false;
        }
        auto ready = [&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; };
        // A failed connection also ends the wait, so an unreachable server need not cost the full
        // timeout.
        wait_until([&] { return ready() || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }, connect_timeout);
        if (!ready()) {
            log::debug("audio", "servidor de som indisponível", {{"error", pa_strerror(pa_context_errno(context_))}});
            drop_context();
            return false;
        }
        // Events are treated alike: reconcile looks at the whole server again rather than at the
        // event's kind or index.
        pa_context_set_subscribe_callback(
            context_, [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
                static_cast<PulseHost*>(self)->reconcile();
            },
            this);
        // Server events cover a changed default; sink inputs and source outputs cover playbacks
        // and recordings that appear, move or end.
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                        PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        // Nobody waits for the answer. The unref gives up only this reference and does not
        // withdraw the request.
        if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(op);
        return true;
    }

    void drop_context() {
        // The callbacks go first, so the state change caused by the disconnect does not call back
        // into the host.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        // A leftover surveying_ would make reconcile only queue further requests, with no survey
        // left to act on them.
        surveying_ = again_ = false;
    }

    // With the lock held: the server as it is now.
    std::optional<Snapshot> survey_locked() {
        if (!ensure_context()) return std::nullopt;
        struct Outcome {
            bool done = false;
            bool failed = false;
            Snapshot snapshot;
        };
        // Shared with the callback: a survey that ends after the timeout then writes into memory
        // it still holds, not into a finished frame.
        auto outcome = std::make_shared<Outcome>();
        Survey::start(context_, [outcome, loop = loop_](Survey& survey) {
            outcome->done = true;
            outcome->failed = survey.failed;
            outcome->snapshot = std::move(survey.snapshot);
            pa_threaded_mainloop_signal(loop, 0);
        });
        // A timeout and a failed request look the same to the caller: no snapshot, rather than a
        // partial one.
        if (!wait_until([&] { return outcome->done; }, operation_timeout) || outcome->failed) return std::nullopt;
        return std::move(outcome->snapshot);
    }

    std::optional<Snapshot> take_snapshot() {
        if (!loop_) return std::nullopt;
        pa_threaded_mainloop_lock(loop_);
        auto snapshot = survey_locked();
        pa_threaded_mainloop_unlock(loop_);
        return snapshot;
    }

    // loop: puts every following stream where it belongs.
    void apply(const Snapshot& snapshot) {
        for (PulseStream* stream : streams_) {
            if (stream->policy_ == Policy::Chosen || stream->index_ == no_index) continue;
            // A snapshot without this recording says nothing about its source, so the stream keeps
            // its present state.
            const auto* recording = snapshot.recording_at(stream->index_);
            if (!recording) continue;
            if (stream->policy_ == Policy::CallSink) {
                const auto* sink = pulse::call_sink(snapshot, ::getpid());
                if (!sink) {
                    stream->lose("nenhuma saída de áudio para acompanhar");
                } else if (recording->source != sink->monitor_index) {
                    // The old sink's sound flows on until the move is done (or if it fails).
                    log::info("audio", "acompanhando a saída da chamada", {{"device", sink->name}});
                    // Only asks for the move. Once it is done, on_moved starts another survey,
                    // which finds the sources equal and reaches regain.
                    if (pa_operation* op = pa_context_move_source_output_by_index(context_, stream->index_,
                                                                                  sink->monitor_index, nullptr, nullptr))
                        pa_operation_unref(op);
                } else {
                    stream->regain();
                }
            } else {
                const auto* source = snapshot.source_at(recording->source);
                // A monitor counts as a loss too: the server can move the stream there when the
                // microphone goes, and played sound would then pass for the microphone.
                if (!source || source->monitor_of_sink != no_index) stream->lose("o microfone padrão sumiu");
                else stream->regain();
            }
        }
    }

    friend class PulseStream;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;         // lock
    // Raw pointers, added by build_input_stream once a stream is ready and removed by its
    // destructor.
    std::vector<PulseStream*> streams_;     // lock
    bool surveying_ = false;                // loop
    bool again_ = false;                    // loop
};

// ---- survey ----

void Survey::start(pa_context* context, std::function<void(Survey&)> finish) {
    // Belongs to its own callbacks; on_op_state deletes it after finish has run.
    auto* survey = new Survey();
    survey->finish = std::move(finish);
    survey->open = 1; // held while the requests are made
    survey->track(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* self) {
            auto* s = static_cast<Survey*>(self);
            if (!info) {
                s->failed = true;
                return;
            }
            s->snapshot.default_sink = text_or(info->default_sink_name);
            s->snapshot.default_source = text_or(info->default_source_name);
        },
        survey));
    survey->track(pa_context_get_sink_info_list(
        context,
        [](pa_context*, const pa_sink_info* info, int eol, void* self) {
            auto* s = static_cast<Survey*>(self);
            // The list callbacks come with eol 0 for an entry, a positive value at the end of the
            // list and a negative one on an error.
            if (eol < 0) s->failed = true;
            if (eol != 0 || !info) return;
            s->snapshot.sinks.push_back({info->index, text_or(info->name), text_or(info->description),
                                         info->monitor_source, text_or(info->monitor_source_name),
                                         spec_of(info->sample_spec)});
        },
        survey));
    survey->track(pa_context_get_source_info_list(
        context,
        [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* s = static_cast<Survey*>(self);
            if (eol < 0) s->failed = true;
            if (eol != 0 || !info) return;
            s->snapshot.sources.push_back({info->index, text_or(info->name), text_or(info->description),
                                           info->monitor_of_sink, spec_of(info->sample_spec)});
        },
        survey));
    survey->track(pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
            auto* s = static_cast<Survey*>(self);
            if (eol < 0) s->failed = true;
            if (eol != 0 || !info) return;
            s->snapshot.playbacks.push_back({info->index, info->sink, info->corked != 0, pid_of(info->proplist)});
        },
        survey));
    survey->track(pa_context_get_source_output_info_list(
        context,
        [](pa_context*, const pa_source_output_info* info, int eol, void* self) {
            auto* s = static_cast<Survey*>(self);
            if (eol < 0) s->failed = true;
            if (eol != 0 || !info) return;
            pulse::Recording r{info->index, info->source, std::nullopt, {}, {}, {}};
            // These properties are what the client announced about itself and may be absent: the
            // pid then stays empty and the texts become "".
            r.pid = pid_of(info->proplist);
            r.binary = text_or(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY));
            r.app_name = text_or(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME));
            r.app_id = text_or(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID));
            s->snapshot.recordings.push_back(std::move(r));
        },
        survey));
    // The loop's lock is held, so with five requests accepted open stands at 6; this call takes it
    // to 5 and the last answer to 0. If all five were refused it goes from 1 to 0, and finish runs
    // here, before start returns.
    on_op_state(nullptr, survey); // lets go of the hold
}

void Survey::track(pa_operation* op) {
    // A refused request brings no callback, so counting it would keep the survey from ever
    // finishing.
    if (!op) {
        failed = true;
        return;
    }
    ++open;
    pa_operation_set_state_callback(op, &Survey::on_op_state, this);
    // The context keeps its own reference while the operation runs, so the state callback still
    // comes.
    pa_operation_unref(op);
}

void Survey::on_op_state(pa_operation* op, void* self) {
    auto* s = static_cast<Survey*>(self);
    // A null operation is start letting go of its hold, with no state to check.
    if (op) {
        auto state = pa_operation_get_state(op);
        if (state == PA_OPERATION_RUNNING) return;
        if (state == PA_OPERATION_CANCELLED) s->failed = true;
    }
    if (--s->open > 0) return;
    // Finish gets the survey by reference and may move the snapshot out, so the deletion has to
    // come after it.
    s->finish(*s);
    delete s;
}

// ---- streams ----

void PulseStream::on_read(pa_stream* s, std::size_t, void* self) {
    auto* st = static_cast<PulseStream*>(self);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes mean that the buffer is empty, and an empty buffer must not be dropped.
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        // Null data with a size is a hole in the recording and is skipped. A block of 20 ms in
        // stereo float at 48,000 Hz has 7680 bytes, which makes 1920 samples.
        if (data && st->forwarding_) st->data_(data, bytes / st->sample_bytes_);
        // Needed for holes and muted blocks as well: without it the next peek would return the
        // same fragment.
        pa_stream_drop(s);
    }
}

void PulseStream::on_state(pa_stream* s, void* self) {
    auto* st = static_cast<PulseStream*>(self);
    auto state = pa_stream_get_state(s);
    // Wakes build_input_stream, which waits for the stream to become ready or fail.
    pa_threaded_mainloop_signal(st->host_->loop(), 0);
    if (state == PA_STREAM_READY) st->ready_ = true;
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && st->ready_) {
        auto* context = pa_stream_get_context(s);
        st->lose(state == PA_STREAM_FAILED ? std::string(pa_strerror(pa_context_errno(context)))
                                           : std::string("o servidor encerrou o stream"));
    }
}

// Runs after a move, whether apply asked for it or something else caused it, so that the new
// source is checked.
void PulseStream::on_moved(pa_stream*, void* self) { static_cast<PulseStream*>(self)->host_->reconcile(); }

PulseStream::~PulseStream() {
    auto* loop = host_->loop();
    pa_threaded_mainloop_lock(loop);
    closing_ = true;
    host_->forget(this);
    if (stream_) {
        // With the callbacks removed, the disconnect below cannot reach this half-destroyed
        // object; the lock keeps the loop's thread out in the meantime.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    // Has to come before host_ is released: if this stream was the last holder, the layer's
    // destructor then stops the loop, which must not happen with the lock held.
    pa_threaded_mainloop_unlock(loop);
}

zel::Result<void, std::string> PulseStream::play() {
    auto* loop = host_->loop();
    pa_threaded_mainloop_lock(loop);
    struct Outcome {
        pa_threaded_mainloop* loop;
        bool done = false;
        bool ok = false;
    } outcome{loop};
    // A cork value of 0 lifts the cork the stream was built with; blocks flow only from then on.
    pa_operation* op = stream_ ? pa_stream_cork(
                                     stream_, 0,
                                     [](pa_stream*, int success, void* self) {
                                         auto* o = static_cast<Outcome*>(self);
                                         o->done = true;
                                         o->ok = success != 0;
                                         pa_threaded_mainloop_signal(o->loop, 0);
                                     },
                                     &outcome)
                               : nullptr;
    std::string error = "o stream não existe";
    if (op) {
        if (host_->wait_until([&] { return outcome.done; }, operation_timeout) && outcome.ok) {
            pa_operation_unref(op);
            pa_threaded_mainloop_unlock(loop);
            return {};
        }
        // A late answer must not write into this frame.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        error = std::string(pa_strerror(pa_context_errno(pa_stream_get_context(stream_))));
    }
    pa_threaded_mainloop_unlock(loop);
    return error;
}

zel::Result<std::unique_ptr<Stream>, std::string> PulseHost::build_input_stream(const Device& device,
                                                                                         const StreamFormat& format,
                                                                                         DataCallback data,
                                                                                         ErrorCallback error) {
    if (!loop_) return std::string("servidor de som indisponível");
    // These are the two formats default_format can answer; U16 is refused here although Feed could
    // read it.
    if (format.format != SampleFormat::F32 && format.format != SampleFormat::I16)
        return std::string("formato de amostra sem suporte");
    pa_sample_spec spec{format.format == SampleFormat::I16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE, format.sample_rate,
                        static_cast<std::uint8_t>(std::min<std::uint16_t>(format.channels, PA_CHANNELS_MAX))};
    pa_channel_map map;
    if (!pa_sample_spec_valid(&spec) || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
        return std::string("formato de amostra sem suporte");

    pa_threaded_mainloop_lock(loop_);
    // The argument is evaluated before the unlock, so error texts are read under the lock. On a
    // failing return the stream is destroyed after that, and its destructor takes the lock itself.
    auto unlock = [this](auto value) {
        pa_threaded_mainloop_unlock(loop_);
        return value;
    };
    // Also makes sure that context_ is connected, which the new stream needs.
    auto snapshot = survey_locked();
    if (!snapshot) return unlock(std::string("servidor de som indisponível"));
    auto target = resolve(device, *snapshot);
    if (!target.source) return unlock(std::string("o dispositivo não existe mais"));

    auto stream = std::make_unique<PulseStream>(shared_from_this(), target.policy, std::move(data), std::move(error));
    stream->sample_bytes_ = pa_sample_size(&spec);
    pa_proplist* props = pa_proplist_new();
    // Never "phone": the server would re-route or duck the call because of us.
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "ZEL Desktop capture");
    stream->stream_ = pa_stream_new_with_proplist(context_, "capture", &spec, &map, props);
    pa_proplist_free(props);
    if (!stream->stream_) return unlock(std::string(pa_strerror(pa_context_errno(context_))));
    pa_stream_set_state_callback(stream->stream_, &PulseStream::on_state, stream.get());
    pa_stream_set_read_callback(stream->stream_, &PulseStream::on_read, stream.get());
    pa_stream_set_moved_callback(stream->stream_, &PulseStream::on_moved, stream.get());

    pa_buffer_attr attr{};
    // UINT32_MAX leaves a value to the server; tlength, prebuf and minreq concern playback only.
    attr.maxlength = UINT32_MAX;
    attr.tlength = UINT32_MAX;
    attr.prebuf = UINT32_MAX;
    attr.minreq = UINT32_MAX;
    // For mono float at 48,000 Hz, 20 ms are 960 samples of 4 bytes, so 3840 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_usec, &spec));
    // Starting corked keeps blocks from reaching the callback before play. The latency flag lets
    // the server tune the device's latency to the fragment size.
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED;
    // Without this flag the server could move the stream when the chosen device disappears, and
    // the capture would go on from another device without an error.
    if (target.policy == Policy::Chosen) flags |= PA_STREAM_DONT_MOVE;
    // A null name asks the server for its default source.
    const char* source_name = target.server_default ? nullptr : target.source->name.c_str();
    if (pa_stream_connect_record(stream->stream_, source_name, &attr, static_cast<pa_stream_flags_t>(flags)) < 0)
        return unlock(std::string(pa_strerror(pa_context_errno(context_))));
    // Also holds for a failed stream, so a refusal ends the wait early.
    auto settled = [&] {
        auto state = pa_stream_get_state(stream->stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    wait_until(settled, operation_timeout);
    if (pa_stream_get_state(stream->stream_) != PA_STREAM_READY) {
        // Tells a refusal from a timeout: only the refusal has an error of the server to show.
        std::string why = settled() ? pa_strerror(pa_context_errno(context_)) : "o servidor não respondeu a tempo";
        return unlock(why);
    }
    stream->index_ = pa_stream_get_index(stream->stream_);
    // Listed only now that index_ is known, since apply finds the recording by it.
    streams_.push_back(stream.get());
    // The default may have changed since the survey above, and its event could not check a stream
    // that was not listed yet. This extra pass closes that gap.
    if (target.policy != Policy::Chosen) reconcile();
    pa_threaded_mainloop_unlock(loop_);
    return std::unique_ptr<Stream>(std::move(stream));
}

} // namespace

// Succeeds even when no server runs; that shows only in the answers of later queries.
std::shared_ptr<Host> make_pulse_host() { return std::make_shared<PulseHost>(); }

} // namespace zel::audio
