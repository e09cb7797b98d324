#include "client/info_layout.h"

#include <gtest/gtest.h>

#include "client/start_order.h"

namespace orlo::client {
namespace {

// The eight combinations of rows against geometry worked out by hand from the
// design (rows at 8, 24, 40; Logout 70 above the bottom of a 130-pixel window).
TEST(InfoLayout, EveryRowCombination) {
    struct Case {
        bool time, price, limit;
        int time_top, price_top, limit_top, height;
    };
    const Case cases[] = {
        {true, true, true, 8, 24, 40, 130},
        {false, true, true, 8, 8, 24, 114},
        {true, false, true, 8, 24, 24, 114},
        {true, true, false, 8, 24, 40, 110},
        {false, false, true, 8, 8, 8, 98},
        {false, true, false, 8, 8, 24, 94},
        {true, false, false, 8, 24, 24, 94},
        {false, false, false, 8, 8, 8, 78},  // three rows shorter: only Logout and the link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << c.price << c.limit);
        InfoLayout layout;
        layout.ShowTimeRow(c.time);
        layout.ShowPriceRow(c.price);
        layout.ShowLimitRow(c.limit);
        EXPECT_EQ(layout.height, c.height);
        if (c.time) {
            EXPECT_EQ(layout.time_top, c.time_top);
        }
        if (c.price) {
            EXPECT_EQ(layout.price_top, c.price_top);
        }
        if (c.limit) {
            EXPECT_EQ(layout.limit_top, c.limit_top);
        }
        EXPECT_EQ(layout.time_shown, c.time);
        EXPECT_EQ(layout.price_shown, c.price);
        EXPECT_EQ(layout.limit_shown, c.limit);
        // The rows shown stay below one another, above the Logout button.
        int previous = 0;
        for (auto [shown, top] : {std::pair{c.time, layout.time_top},
                                  {c.price, layout.price_top},
                                  {c.limit, layout.limit_top}})
            if (shown) {
                EXPECT_GE(top, previous);
                previous = top + 16;
            }
        EXPECT_LE(previous, layout.ButtonTop());
    }
}

TEST(InfoLayout, PlacedAtTheDesktopsBottomRight) {
    EXPECT_EQ(InfoWindowPosition({0, 0, 1920, 1080}, {180, 130}), QPoint(1732, 918));
    // Two screens side by side, the left one lower: the union's corner.
    EXPECT_EQ(InfoWindowPosition({-1280, -200, 3200, 1280}, {180, 94}), QPoint(1732, 954));
}

// The link adds "http://" only where the text names no scheme.
TEST(InfoLayout, LinkTarget) {
    const std::pair<const char*, const char*> cases[] = {
        {"example.org", "http://example.org"},
        {"https://example.org/a?b", "https://example.org/a?b"},
        {"http://example.org", "http://example.org"},
        {"ftp://files.example.org", "ftp://files.example.org"},
        {"mailto:desk@example.org", "mailto:desk@example.org"},
        {"localhost:8080/menu", "http://localhost:8080/menu"},
        {"", "http://"},
    };
    for (const auto& [text, target] : cases) EXPECT_EQ(LinkTarget(text), target) << text;
}

// The animation runs forward to the last frame and back to the first.
TEST(InfoLayout, WaitAnimationBouncesBetweenEnds) {
    std::vector<int> frames;
    int counter = 0;
    for (int i = 0; i < 9; ++i) {
        counter = NextWaitCounter(counter, 4);
        frames.push_back(counter < 0 ? -counter : counter);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 2, 1, 0, 1, 2, 3}));
}

// The start order: a second copy ends silently, an administrator is asked,
// ADMIN skips both, CONFIG opens the configuration window.
TEST(StartOrder, ChoiceFromSwitchesAndUser) {
    EXPECT_TRUE(HasSwitch({"x", "-admin"}, "ADMIN"));
    EXPECT_TRUE(HasSwitch({"/Admin"}, "ADMIN"));
    EXPECT_FALSE(HasSwitch({"admin", "--admin", "-admins"}, "ADMIN"));
    struct Case {
        StartFacts facts;
        bool answer;
        StartChoice choice;
        bool asked;
    };
    const Case cases[] = {
        {{false, false, false, false}, false, StartChoice::kLockWindow, false},
        {{false, false, false, true}, true, StartChoice::kEnd, false},
        {{false, false, true, true}, true, StartChoice::kEnd, false},
        {{false, false, true, false}, false, StartChoice::kEnd, true},
        {{false, false, true, false}, true, StartChoice::kConfigWindow, true},
        {{true, false, true, true}, false, StartChoice::kLockWindow, false},
        {{false, true, false, false}, false, StartChoice::kConfigWindow, false},
        {{true, true, true, true}, false, StartChoice::kConfigWindow, false},
    };
    for (const Case& c : cases) {
        bool asked = false;
        EXPECT_EQ(ChooseStart(c.facts,
                              [&] {
                                  asked = true;
                                  return c.answer;
                              }),
                  c.choice);
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace orlo::client
