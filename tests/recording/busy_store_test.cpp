#include "support.hpp"

#include "support/held_readers.hpp"

namespace zel::test {
namespace {

using Recording = RecordingFixture;

// A recording's audio never waits for the store: while every connection the store reads
// through is held by long reads (past the 30 s session point, whose meeting title is read from
// the store), each 20 ms of the application's clock still brings the room one frame, none lost.
TEST_F(Recording, AudioKeepsFiftyFramesASecondWhileTheStoreIsHeldBusy) {
    add_meeting("m1", "Planejamento");
    ASSERT_TRUE(record("m1"));
    auto room = room_of("m1");
    ASSERT_TRUE(room);
    auto session_points = [&] {
        std::size_t n = 0;
        for (const auto& r : fake->requests()) n += r.path == "/api/v1/sessions" ? 1 : 0;
        return n;
    };
    // The starting point (the request reaches the fake backend over its socket).
    ASSERT_TRUE(eventually([&] { return session_points() == 1u; }));

    // 20 ms at the microphone's 48 kHz: exactly one 320-sample frame at the room's 16 kHz.
    const std::vector<float> voice(960, 0.25f);
    std::size_t ticks = 0;
    // One tick of the application's clock: its frame must reach the room before the next.
    auto tick = [&] {
        sound->deliver("mic", std::span<const float>(voice));
        clock->advance(20ms);
        ++ticks;
        return room->wait_for([&] { return room->binary_count() == ticks; });
    };
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(tick()) << "tick " << ticks;

    {
        HeldReaders held(*store);
        // 33 s of audio at 50 frames a second, the session point among them.
        for (int i = 0; i < 33 * 50; ++i) ASSERT_TRUE(tick()) << "tick " << ticks << " with the store held";
        EXPECT_EQ(session_points(), 1u); // the 30 s point waits for the store, and only it
    }
    // The point that waited goes out once the store answers.
    ASSERT_TRUE(eventually([&] { return session_points() == 2u; }));
    EXPECT_EQ(room->binary_count(), std::size_t(34 * 50));

    // The stop, tick by tick (a longer step would make the mixer's last ticks late), until the
    // mixer has ended and the bridge has closed the room's socket.
    (void)transcription::stop(app);
    auto ended = [&] { return audio::running_channels(app) == 0 && room->client_closes() > 0; };
    for (int i = 0; i < 500 && !ended(); ++i) advance(20ms);
    ASSERT_TRUE(ended());
    for (const char* lost : {"mixer encerrou com perdas", "áudio perdido", "blocos de áudio descartados",
                             "quadros de áudio perdidos na gravação", "operação do banco numa linha assíncrona"})
        EXPECT_FALSE(logs->has({lost})) << lost;
}

} // namespace
} // namespace zel::test
