// Autopilot helpers: speed control, pick scores and the match of a line.
#include <vector>

#include <gtest/gtest.h>

#include "robot/autopilot.h"

namespace {

// The cases show a ramp: half a unit below the target gives half throttle, half a unit above gives
// half brake, and 10 off either way saturates at 1, with neither at the target itself.
TEST(Autopilot, SpeedControl)
{
    struct Case {
        float v, u, throttle, brake;
    } cases[] = {
        {10, 20, 1, 0}, {19.5f, 20, 0.5f, 0}, {20, 20, 0, 0}, {20.5f, 20, 0, 0.5f}, {30, 20, 0, 1},
    };
    for (const Case &c : cases) {
        float t, b;
        speed_control(c.v, c.u, &t, &b);
        EXPECT_FLOAT_EQ(c.throttle, t) << c.v << " " << c.u;
        EXPECT_FLOAT_EQ(c.brake, b) << c.v << " " << c.u;
    }
}

// 500 against 1000 gives 0.5, and both times zero give 1 instead of a division by zero.
TEST(Autopilot, ScoreIsBestOverOwnAndOneBelowOne)
{
    EXPECT_FLOAT_EQ(1, line_score(500, 500));
    EXPECT_FLOAT_EQ(0.5f, line_score(500, 1000));
    EXPECT_FLOAT_EQ(1, line_score(0, 0));
}

// The near line starts at x 0, z 40, so it extends the path's straight run past the bike at z 20;
// the far line is 30 ft aside and scores 0. Near's first sample is 20 from the bike, which still
// scores above 5, and at 2 away it reaches 10.
TEST(Autopilot, MatchFavoursLinesThatContinueThePath)
{
    LineSlot near, far;
    near.samples = {{0, 0, 40, 30, 0}, {0, 0, 50, 30, 0}};
    far.samples = {{30, 0, 40, 30, 0}, {30, 0, 50, 30, 0}};
    std::vector<LineSample> path = {{0, 0, 0, 30, 0}, {0, 0, 10, 30, 0}, {0, 0, 20, 30, 0}};
    float bike[3] = {0, 0, 20};
    EXPECT_GT(line_match(path, bike, near), 0.9f);
    EXPECT_FLOAT_EQ(0, line_match(path, bike, far));
    // An empty path: distance alone decides, 10 at 4 or nearer.
    EXPECT_GT(line_match({}, bike, near), 5.0f);
    float close[3] = {0, 0, 38};
    EXPECT_FLOAT_EQ(10, line_match({}, close, near));
}

}  // namespace
