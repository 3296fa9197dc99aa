// Where the floating windows go and when the mascot and the tips column show.
#include "overlay/placement.hpp"
#include "overlay/watcher.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zel::overlay {
namespace {

constexpr auto int_max = std::numeric_limits<std::int32_t>::max();
constexpr auto int_min = std::numeric_limits<std::int32_t>::min();

TEST(Placement, LogicalLengthsBecomePhysicalByTruncationAndSaturation) {
    struct Case {
        double logical, scale;
        std::int32_t physical;
    } cases[] = {
        {164, 2, 328},   {164, 1.5, 246},    {24.5, 1.25, 30},   {10.9, 1, 10},
        {-10.9, 1, -10}, {1e20, 1, int_max}, {-1e20, 1, int_min}, {std::nan(""), 2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(physical(c.logical, c.scale), c.physical) << c.logical << " × " << c.scale;
}

// Work area 1440 × 875 logical at scale 2, from the top-left corner.
WorkArea retina() { return WorkArea{{0, 0, 2880, 1750}, 2}; }
// Work area x 0, y 50, 2880 × 1700 physical at scale 2 (a panel above).
WorkArea with_panel() { return WorkArea{{0, 50, 2880, 1700}, 2}; }

TEST(Placement, CornersOfTheThreeWindows) {
    EXPECT_EQ(mascot_corner(retina()), (PhysicalPoint{2552, 1482}));
    EXPECT_EQ(mascot_corner(WorkArea{{1920, 0, 1280, 1000}, 1}), (PhysicalPoint{3036, 866}));

    EXPECT_EQ(invitation_corner(with_panel(), 100, std::nullopt), (PhysicalPoint{2112, 1502}));
    // A visible mascot under the invitation lifts it to sit right on top of the mascot.
    EXPECT_EQ(invitation_corner(with_panel(), 100, PhysicalRect{2552, 1482, 184, 124}), (PhysicalPoint{2112, 1282}));
    // One that does not overlap leaves it in its corner.
    EXPECT_EQ(invitation_corner(with_panel(), 100, PhysicalRect{100, 100, 184, 124}), (PhysicalPoint{2112, 1502}));
    EXPECT_EQ(invitation_corner(with_panel(), 100, PhysicalRect{2552, 1702, 184, 124}), (PhysicalPoint{2112, 1502}));

    EXPECT_EQ(tips_corner(with_panel()), (PhysicalPoint{2160, 98}));
}

TEST(Placement, ScreensAreReadInPhysicalPixelsAndPositionsGoBackInLogicalOnes) {
    lib::Screen s;
    s.position = {0, 0};
    s.size = {1440, 900};
    s.work_position = {0, 25};
    s.work_size = {1440, 850};
    s.scale = 2;
    auto t = physical_work_area(s);
    EXPECT_EQ(t.area, (PhysicalRect{0, 50, 2880, 1700}));
    auto back = logical(PhysicalPoint{2112, 1502}, 2);
    EXPECT_DOUBLE_EQ(back.x, 1056);
    EXPECT_DOUBLE_EQ(back.y, 751);

    lib::Screen right = s;
    right.position = {1440, 0};
    right.work_position = {1440, 0};
    right.scale = 1;
    std::vector<lib::Screen> screens{s, right};
    auto found = screen_of(screens, {1500, 100}, {800, 600});
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->position.x, 1440);
    EXPECT_FALSE(screen_of(screens, {5000, 5000}, {100, 100}));
}

TEST(Placement, WhatFloatsForEachStateOfTheMainWindow) {
    struct Case {
        MainWindowState state;
        bool enabled, mascot, tips;
    } cases[] = {
        // recording, minimized, hidden, unfocused
        {{true, false, false, false}, true, false, false}, // recording, main in front: nothing
        {{true, false, false, true}, false, true, true},   // recording, another app in front
        {{true, true, false, false}, false, true, true},   // recording, minimised
        {{true, false, true, false}, true, true, true},    // recording, hidden
        {{false, true, false, false}, true, true, false},  // mascot on, minimised: mascot only
        {{false, true, false, false}, false, false, false},
        {{false, false, false, true}, true, true, false},
        {{false, false, false, false}, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shows_mascot(c.state, c.enabled), c.mascot)
            << c.state.recording << c.state.minimized << c.state.hidden << c.state.unfocused << c.enabled;
        EXPECT_EQ(wants_tips(c.state), c.tips);
    }
}

TEST(Placement, TheMascotIsOnUnlessTheStoredSettingIsExactlyZero) {
    struct Case {
        std::optional<std::string> stored;
        bool on;
    } cases[] = {
        {std::nullopt, true}, {"0", false}, {"1", true}, {"false", true}, {"00", true}, {" 0", true}, {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(enabled_by_setting(c.stored), c.on) << c.stored.value_or("(none)");
}

} // namespace
} // namespace zel::overlay
