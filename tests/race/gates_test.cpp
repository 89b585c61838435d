// Gate histories: lap arithmetic and the crossing test.
#include "race/gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/message_log.h"
#include "test_util.h"
#include "track/track.h"

namespace {

void parse(const std::string &text)
{
    parse_timing_gates(&track.gates, text.data(), text.size());
}

// Checkpoints g = 0..7 at x = 10 g on the line z = 0, facing +x, radius 3;
// first lap 0 1 2 (F = 3), normal lap 3 4 5 6 (N = 4).
const char *const RING =
    "checkpoints:\n"
    "3 [0 0 0] [1 0 0]\n3 [10 0 0] [1 0 0]\n3 [20 0 0] [1 0 0]\n3 [30 0 0] [1 0 0]\n"
    "3 [40 0 0] [1 0 0]\n3 [50 0 0] [1 0 0]\n3 [60 0 0] [1 0 0]\n3 [70 0 0] [1 0 0]\n"
    "firstlap:\n0 1 2\nnormallap:\n3 4 5 6\n";

// Just past the centre of checkpoint g, on its positive side.
int pass(GateHistory *h, int gate, int tick)
{
    return check_gates(h, 10.0f * gate + 0.5f, 0, 0, tick);
}

TEST(TimingGates, LapsAndTimes)
{
    parse(RING);
    GateHistory h;
    reset_gate_history(&h);
    struct { int passed, laps, in_lap; } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 1, 0}, {6, 1, 3}, {7, 2, 0}, {12, 3, 1}};
    for (auto c : cases) {
        h.passed = c.passed;
        int in_lap = -1;
        EXPECT_EQ(lap_of(&h, &in_lap), c.laps) << c.passed;
        EXPECT_EQ(in_lap, c.in_lap) << c.passed;
    }
    h.passed = 7;
    h.ticks = {10, 20, 128 + 100, 300, 400, -1, 100 + 128 * 3};
    EXPECT_FLOAT_EQ(lap_time(&h, 1, 100), 1.0f);
    EXPECT_FLOAT_EQ(lap_time(&h, 2, 100), 2.0f);
    EXPECT_EQ(lap_time(&h, 3, 100), 0);
    EXPECT_EQ(lap_time(&h, 0, 100), 0);
    h.ticks[2] = -1;
    EXPECT_EQ(lap_time(&h, 1, 100), 0);
    EXPECT_EQ(gate_tick(&h, 99), -1);
    EXPECT_EQ(gate_tick(&h, -1), -1);
}

TEST(TimingGates, PlainGatesCountWholeLaps)
{
    parse("checkpoints:\n1 [0 0 0] [1 0 0]\n1 [0 0 0] [1 0 0]\n"
          "firstlap: 0 100001 1\nnormallap: 100000 1 0\n");
    // F = 3 (F' = 2), N = 3 (N' = 2)
    int expected[] = {0, 1, 1, 2, 2, 3, 4, 4, 5};
    for (int count = 0; count < 9; count++)
        EXPECT_EQ(plain_gates_passed(count), expected[count]) << count;
}

TEST(TimingGates, SetGatesPassedCutsHistory)
{
    GateHistory h;
    reset_gate_history(&h);
    h.passed = 4;
    h.ticks = {1, 2, 3, 4};
    h.finished = 1;
    EXPECT_FALSE(set_gates_passed(&h, 4));
    EXPECT_EQ(h.finished, 1);
    EXPECT_TRUE(set_gates_passed(&h, 2));
    EXPECT_EQ(h.ticks.size(), 2u);
    EXPECT_EQ(h.finished, 0);
    EXPECT_FALSE(set_gates_passed(&h, 6));
    EXPECT_EQ(gates_passed(&h), 6);
    EXPECT_EQ(gate_tick(&h, 4), -1);
}

TEST(TimingGates, CrossingInOrder)
{
    parse(RING);
    GateHistory h;
    reset_gate_history(&h);
    // Inside the radius on the negative side does not count.
    EXPECT_EQ(check_gates(&h, -0.5f, 0, 0, 5), 0);
    // Outside the radius does not count either.
    EXPECT_EQ(check_gates(&h, 3.5f, 0, 0, 5), 0);
    EXPECT_EQ(pass(&h, 0, 10), GATE_TAKEN);
    EXPECT_EQ(pass(&h, 0, 11), 0);  // the gate just passed is not tested again
    EXPECT_EQ(pass(&h, 1, 20), GATE_TAKEN);
    EXPECT_EQ(pass(&h, 2, 30), GATE_TAKEN | LAP_COMPLETED);
    EXPECT_EQ(gates_passed(&h), 3);
    EXPECT_EQ(pass(&h, 3, 40), GATE_TAKEN);
    std::vector<int> ticks = {10, 20, 30, 40};
    EXPECT_EQ(h.ticks, ticks);
    // A recorded gate behind the bike is not taken again.
    EXPECT_EQ(pass(&h, 1, 45), 0);
    EXPECT_EQ(gates_passed(&h), 4);
    h.finished = 1;
    EXPECT_EQ(pass(&h, 4, 50), 0);
}

TEST(TimingGates, SkippedGateCanBeTakenBack)
{
    parse(RING);
    GateHistory h;
    reset_gate_history(&h);
    for (int g = 0; g < 5; g++)
        ASSERT_NE(pass(&h, g, 10 * (g + 1)), 0);
    ASSERT_EQ(gates_passed(&h), 5);
    // Position 5 (gate 5) skipped, through position 6 (gate 6, the lap's last).
    EXPECT_EQ(pass(&h, 6, 70), GATE_TAKEN | LAP_COMPLETED);
    EXPECT_EQ(gates_passed(&h), 7);
    EXPECT_EQ(gate_tick(&h, 5), -1);
    EXPECT_EQ(gate_tick(&h, 6), 70);
    // Going back through gate 5 records it and re-syncs to position 6.
    EXPECT_EQ(pass(&h, 5, 80), GATE_TAKEN);
    EXPECT_EQ(gates_passed(&h), 6);
    EXPECT_EQ(gate_tick(&h, 5), 80);
    EXPECT_EQ(gate_tick(&h, 6), 70);  // kept beyond n
}

TEST(TimingGates, NoGateOfTheNextLapBeforeThisLapsLast)
{
    parse(RING);
    GateHistory h;
    reset_gate_history(&h);
    for (int g = 0; g < 5; g++)
        ASSERT_NE(pass(&h, g, g + 1), 0);
    // n = 5: position 7 (gate 3, next lap) lies within the look-ahead but
    // position 6, this lap's last, has not been passed.
    EXPECT_EQ(pass(&h, 3, 50), 0);
    EXPECT_EQ(gates_passed(&h), 5);
    // Once position 6 is passed, gate 3 starts the next lap.
    EXPECT_EQ(pass(&h, 6, 60), GATE_TAKEN | LAP_COMPLETED);
    EXPECT_EQ(pass(&h, 3, 70), GATE_TAKEN);
    EXPECT_EQ(gates_passed(&h), 8);
    EXPECT_EQ(gate_tick(&h, 5), -1);
}

} // namespace
