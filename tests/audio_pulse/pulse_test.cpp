// The capture channels against a real (private) PulseAudio server: a spoken phrase played
// into the call's sink reaches "system", a tone fed to a microphone reaches "mic", a call
// that moves to another sink is followed, and a sink that goes away is re-opened or given up.
#include "audio/capture.hpp"
#include "audio/events.hpp"
#include "audio/devices.hpp"
#include "audio/commands.hpp"
#include "audio/monitor.hpp"
#include "audio/pulse.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "storage/store.hpp"
#include "support/app.hpp"
#include "support/pulse_server.hpp"
#include "support/skip_outside_ci.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

using namespace zel;
using namespace std::chrono_literals;
using test::eventually;

namespace {

std::unique_ptr<test::PulseServer> server;
std::string skip_reason;

// 16-bit PCM samples of a WAV file as floats, with its rate (mono or the first channel).
struct Wave {
    std::uint32_t rate = 0;
    std::vector<float> samples;
};
Wave read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wave wave;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    std::uint16_t channels = 1;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        std::size_t size = u32(at + 4);
        if (id == "fmt ") {
            channels = u16(at + 10);
            wave.rate = u32(at + 12);
        } else if (id == "data") {
            size = std::min(size, bytes.size() - at - 8);
            for (std::size_t i = at + 8; i + 2 <= at + 8 + size; i += 2u * channels) {
                std::int16_t s = 0;
                std::memcpy(&s, bytes.data() + i, 2);
                wave.samples.push_back(static_cast<float>(s) / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wave;
}

std::vector<float> at_16k(const Wave& wave) {
    audio::Resampler r(wave.rate, 16'000);
    std::vector<std::int16_t> out;
    r.process(wave.samples, out);
    std::vector<float> f;
    for (auto s : out) f.push_back(static_cast<float>(s) / 32767.0f);
    return f;
}

// How well `captured` holds `reference`: the two are lined up by their onsets, then each
// voiced 200 ms window of the reference is matched (normalised cross-correlation) within
// ±80 ms of its place, so a small slip of the sound server does not spoil the whole phrase.
// The median of the windows' scores.
double correlation(const std::vector<float>& captured, const std::vector<float>& reference) {
    auto onset = [](const std::vector<float>& x) {
        float peak = 0;
        for (float v : x) peak = std::max(peak, std::fabs(v));
        for (std::size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 0.2f * peak) return static_cast<std::ptrdiff_t>(i);
        return std::ptrdiff_t{0};
    };
    const std::ptrdiff_t window = 3200, reach = 1280;
    const auto shift = onset(captured) - onset(reference);
    double loudest = 0;
    auto energy = [&](std::ptrdiff_t from) {
        double e = 0;
        for (std::ptrdiff_t i = from; i < from + window; ++i) e += double(reference[size_t(i)]) * reference[size_t(i)];
        return e;
    };
    const auto count = static_cast<std::ptrdiff_t>(reference.size()) / window;
    for (std::ptrdiff_t w = 0; w < count; ++w) loudest = std::max(loudest, energy(w * window));
    std::vector<double> scores;
    for (std::ptrdiff_t w = 0; w < count; ++w) {
        const auto from = w * window;
        if (energy(from) < 0.05 * loudest) continue; // a pause
        double best = 0;
        for (std::ptrdiff_t lag = shift - reach; lag <= shift + reach; ++lag) {
            if (from + lag < 0 || from + lag + window > static_cast<std::ptrdiff_t>(captured.size())) continue;
            double dot = 0, a2 = 0, b2 = 0;
            for (std::ptrdiff_t i = from; i < from + window; ++i) {
                const double a = captured[size_t(i + lag)], b = reference[size_t(i)];
                dot += a * b;
                a2 += a * a;
                b2 += b * b;
            }
            if (a2 > 0 && b2 > 0) best = std::max(best, dot / std::sqrt(a2 * b2));
        }
        scores.push_back(best);
    }
    if (scores.empty()) return 0;
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// The test's application on the machine's clock (the server plays in real time), with a
// PulseAudio layer of its own.
class PulseCapture : public test::AppFixture {
protected:
    PulseCapture() : AppFixture({.virtual_clock = false}) {}

    static void SetUpTestSuite() {
        server = test::PulseServer::start(skip_reason);
        if (!server && test::PulseServer::installed()) FAIL() << skip_reason;
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server) ZEL_SKIP_OUTSIDE_CI() << skip_reason;
        if (const char* f = std::getenv("ZEL_LOG")) {
            log::Options o;
            o.filter = log::Filter::parse(f).value_or(log::Filter::fallback());
            log::install(o);
        }
        audio::set_host(app, audio::make_pulse_host());
    }
    void TearDown() override {
        EXPECT_TRUE(eventually([&] { return running() == 0; }, 10s));
        end();
    }
    int running() const { return audio::running_channels(app); }

    template <class P>
    std::vector<json::Value> sent(const lib::Event<P>& event, std::string_view channel) const {
        const std::string_view name = event.name;
        std::vector<json::Value> out;
        for (const auto& e : events->sent()) {
            if (e.event != name) continue;
            auto v = json::parse(e.payload).value();
            if (v["channel"] == channel) out.push_back(std::move(v));
        }
        return out;
    }
    double loudest(std::string_view channel) const {
        double most = 0;
        for (const auto& v : sent(audio::level_event, channel)) most = std::max(most, v["level"].get<double>());
        return most;
    }

    // Collects the blocks of `rx` until `done` holds.
    template <class P>
    std::vector<float> collect(audio::BlockReceiver& rx, P done, std::chrono::milliseconds limit) {
        std::vector<float> got;
        auto drain = [&] {
            while (auto block = rx.try_receive())
                for (auto s : *block) got.push_back(static_cast<float>(s) / 32767.0f);
        };
        eventually([&] {
            drain();
            return done();
        }, limit);
        drain();
        return got;
    }

    std::filesystem::path phrase() {
        auto wav = server->dir() / "phrase.wav";
        if (!std::filesystem::exists(wav)) {
            auto made = server->run({"espeak-ng", "-w", wav.string(), "good morning, the meeting starts"});
            EXPECT_EQ(made.status, 0) << "espeak-ng";
        }
        return wav;
    }

};

} // namespace

TEST_F(PulseCapture, DevicesOfTheServer) {
    auto list = audio::list_devices(app);
    auto has = [](const std::vector<audio::AudioDevice>& l, const std::string& id, bool is_default) {
        return std::any_of(l.begin(), l.end(), [&](const auto& d) { return d.id == id && d.is_default == is_default; });
    };
    EXPECT_TRUE(has(list.input, "pulse:micsrc", true)) << json::to_text(list);
    EXPECT_TRUE(has(list.output, "pulse:callsink", true)) << json::to_text(list);
    EXPECT_TRUE(std::none_of(list.input.begin(), list.input.end(),
                             [](const auto& d) { return d.id.ends_with(".monitor"); }))
        << "monitors are not microphones";
    EXPECT_TRUE(list.system_audio_supported);
}

TEST_F(PulseCapture, ASpokenPhrasePlayedToTheCallReachesTheSystemChannel) {
    const auto wav = phrase();
    auto [tx, rx] = lib::channel<audio::Block>(256);
    auto system = audio::Capture::open(app, {}, true, audio::Sink{tx, 16'000, 1.0f});
    ASSERT_TRUE(system.has_value()) << system.error().text();
    tx.reset();

    // Our stream never carries the phone role.
    auto outputs = server->run({"pactl", "list", "source-outputs"}).out;
    EXPECT_NE(outputs.find("media.role = \"production\""), std::string::npos) << outputs;
    EXPECT_EQ(outputs.find("\"phone\""), std::string::npos) << outputs;

    auto reference = at_16k(read_wav(wav));
    ASSERT_GT(reference.size(), 8000u);
    const auto length = std::chrono::milliseconds(reference.size() / 16);
    auto player = server->spawn({"paplay", "--device=callsink", wav.string()});
    ASSERT_GT(player, 0);
    // Until the phrase has come and gone: its length after the first loud level, then 300 ms
    // of silence (the null sink drains slowly, so paplay itself ends well after that).
    std::optional<std::chrono::steady_clock::time_point> heard;
    auto spoken_and_over = [&] {
        if (!heard && loudest("system") > 0.05) heard = std::chrono::steady_clock::now();
        auto levels = sent(audio::level_event, "system");
        return heard && std::chrono::steady_clock::now() - *heard > length &&
               levels.back()["silentMs"].get<int>() >= 300;
    };
    auto captured = collect(rx, spoken_and_over, 20s);
    ::kill(player, SIGTERM);
    test::PulseServer::wait(player);

    EXPECT_GT(loudest("system"), 0.05);
    ASSERT_GT(captured.size(), reference.size());
    const double match = correlation(captured, reference);
    EXPECT_GT(match, 0.8);
    RecordProperty("correlation", std::to_string(match));
}

TEST_F(PulseCapture, AToneFedToTheMicrophoneReachesTheMicChannel) {
    const auto fifo = server->dir() / "mic.fifo";
    auto module = server->load_module("module-pipe-source", {"source_name=micpipe", "file=" + fifo.string(),
                                                             "format=s16le", "rate=48000", "channels=1"});
    ASSERT_TRUE(module.has_value());
    auto [tx, rx] = lib::channel<audio::Block>(256);
    auto mic = audio::Capture::open(app, {.input = "pulse:micpipe"}, false, audio::Sink{tx, 16'000, 2.2f});
    ASSERT_TRUE(mic.has_value()) << mic.error().text();
    tx.reset();

    // One second of 440 Hz at a fifth of full scale.
    auto sox = server->run({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                            fifo.string(), "synth", "1", "sine", "440", "vol", "0.2"});
    ASSERT_EQ(sox.status, 0) << "sox";
    // Until the tone has come and gone (300 ms of silence after it).
    auto tone_and_over = [&] {
        auto levels = sent(audio::level_event, "mic");
        return loudest("mic") > 0.15 && levels.back()["silentMs"].get<int>() >= 300;
    };
    auto captured = collect(rx, tone_and_over, 20s);

    EXPECT_GT(loudest("mic"), 0.15);
    EXPECT_LT(loudest("mic"), 0.25); // the level is measured before the gain
    float peak = 0;
    std::size_t first = captured.size(), last = 0;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        peak = std::max(peak, std::fabs(captured[i]));
        if (std::fabs(captured[i]) > 0.2f) first = std::min(first, i), last = i;
    }
    EXPECT_NEAR(peak, 0.44, 0.03); // 0.2 × 2.2
    ASSERT_GT(last, first + 12'000) << "about a second of tone";
    // 440 Hz crosses zero 880 times a second.
    std::size_t crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i)
        if ((captured[i - 1] < 0) != (captured[i] < 0)) ++crossings;
    const double seconds = static_cast<double>(last - first) / 16'000.0;
    EXPECT_NEAR(static_cast<double>(crossings) / seconds, 880.0, 20.0);
    mic->close();
    ASSERT_TRUE(eventually([&] { return running() == 0; }, 10s));
    server->unload_module(*module);
}

TEST_F(PulseCapture, TheSystemChannelFollowsTheCallToAnotherSink) {
    auto headset = server->load_module("module-null-sink", {"sink_name=headset"});
    ASSERT_TRUE(headset.has_value());
    auto system = audio::Capture::open(app, {}, true, std::nullopt);
    ASSERT_TRUE(system.has_value());
    ASSERT_TRUE(eventually([&] { return sent(audio::level_event, "system").size() >= 2; }, 3s));
    EXPECT_LT(loudest("system"), 0.01); // the default sink plays nothing

    // The call plays to the headset now: the channel records its monitor. (A low latency, as
    // a call client asks for: an idle null sink would otherwise render the whole phrase at
    // once, before the channel has followed.)
    const auto wav = phrase();
    auto player = server->spawn({"paplay", "--latency-msec=20", "--device=headset", wav.string()});
    EXPECT_TRUE(eventually([&] { return loudest("system") > 0.05; }, 10s));
    ::kill(player, SIGTERM);
    test::PulseServer::wait(player);
    system->close();
    ASSERT_TRUE(eventually([&] { return running() == 0; }, 10s));
    server->unload_module(*headset);
    EXPECT_TRUE(sent(audio::channel_down_event, "system").empty());
}

TEST_F(PulseCapture, ASinkThatGoesAwayEndsInChannelDown) {
    auto system = audio::Capture::open(app, {}, true, std::nullopt);
    ASSERT_TRUE(system.has_value());
    ASSERT_TRUE(eventually([&] { return sent(audio::level_event, "system").size() >= 2; }, 3s));
    auto module = server->module_with("sink_name=callsink");
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(server->unload_module(*module));

    // The stream errs, is dropped after about a second, five re-opens fail, and the channel
    // gives up once.
    ASSERT_TRUE(eventually([&] { return !sent(audio::channel_down_event, "system").empty(); }, 10s));
    ASSERT_TRUE(eventually([&] { return running() == 0; }, 10s));
    const auto downs = sent(audio::channel_down_event, "system");
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0]["error"], "o aparelho parou de entregar e não reabriu");
    EXPECT_FALSE(downs[0]["device"].get<std::string>().empty());
    // The channel's task has ended: the "channel-down" was its last word.
    const auto events_sent = events->sent();
    EXPECT_EQ(events_sent.back().event, audio::channel_down_event.name);

    ASSERT_TRUE(server->load_module("module-null-sink", {"sink_name=callsink"}).has_value());
    server->pactl({"set-default-sink", "callsink"});
}

TEST_F(PulseCapture, AChosenSinkThatComesBackIsReopened) {
    auto system = audio::Capture::open(app, {.output = "pulse:callsink"}, true, std::nullopt);
    ASSERT_TRUE(system.has_value());
    ASSERT_TRUE(eventually([&] { return sent(audio::level_event, "system").size() >= 2; }, 3s));
    auto module = server->module_with("sink_name=callsink");
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(server->unload_module(*module));
    // The stream went with the sink (the channel drops it after about a second and re-opens
    // 0.5 s later, on the sink that is back by then).
    ASSERT_TRUE(eventually(
        [&] { return server->run({"pactl", "list", "short", "source-outputs"}).out.find("\t") == std::string::npos; },
        10s));
    ASSERT_TRUE(server->load_module("module-null-sink", {"sink_name=callsink"}).has_value());
    server->pactl({"set-default-sink", "callsink"});

    // Recording again from the new sink's monitor.
    ASSERT_TRUE(eventually(
        [&] { return server->run({"pactl", "list", "short", "source-outputs"}).out.find("\t") != std::string::npos; },
        10s));
    // The monitor's samples flow and the channel stays up: levels keep coming from it.
    const auto before = sent(audio::level_event, "system").size();
    EXPECT_TRUE(eventually([&] { return sent(audio::level_event, "system").size() >= before + 8; }, 10s));
    EXPECT_TRUE(sent(audio::channel_down_event, "system").empty());
    EXPECT_EQ(running(), 1);
}

TEST_F(PulseCapture, TheLevelMonitorHearsBothChannels) {
    auto store = storage::Store::open_in_memory().value();
    audio::AudioMonitor monitor;
    auto started = run(audio::start_audio_monitor(app, *store, monitor));
    ASSERT_TRUE(started.has_value()) << started.error().code();
    EXPECT_TRUE(eventually([&] {
        return sent(audio::level_event, "mic").size() >= 2 && sent(audio::level_event, "system").size() >= 2;
    }, 3s));
    EXPECT_TRUE(monitor.stop());
}
