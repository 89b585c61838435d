// The race record with bikes: gates passed by a riding bike, the finishing
// rule, and what the race hands a fallen bike to realign it.
#include "race/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/bike.h"
#include "sim/sim_fixtures.h"
#include "track/track.h"

namespace {

// Four gates on the line x = 0 ahead of a bike that starts at the origin
// heading -z: first lap 0 1 (F = 2), normal lap 2 3 (N = 2).
const char *const STRAIGHT =
    "checkpoints:\n"
    "8 [0 2 -30] [0 0 -1]\n8 [0 2 -60] [0 0 -1]\n8 [0 2 -90] [0 0 -1]\n8 [0 2 -120] [0 0 -1]\n"
    "firstlap: 0 1\nnormallap: 2 3\n";

struct RaceScope {
    explicit RaceScope(const char *gates)
    {
        std::string text = gates;
        parse_timing_gates(&track.gates, text.data(), text.size());
        sim_world_destroy();
        EXPECT_TRUE(sim_world_create());
        clear_race_record();
        sim_race.running = true;
    }
    ~RaceScope()
    {
        sim_world_destroy();
        clear_timing_gates();
        sim_race = {0, 0, false, nullptr, nullptr};
    }
};

Bike *make_bike(int slot)
{
    Bike *bike = create_bike("crf450(2013)", slot, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(bike, nullptr);
    if (bike)
        attach_test_shapes(bike);
    return bike;
}

// One world tick with the gate test, as the race's world step runs it.
int race_tick(Bike *bike, const Terrain *terrain)
{
    Bike *list[1] = {bike};
    sim_tick(list, 1, terrain);
    int result = race_check_gates(bike);
    sim_race.tick++;
    return result;
}

TEST(RaceGates, ARidingBikePassesTheGatesInOrder)
{
    RaceScope scope(STRAIGHT);
    race.total_laps = 2;
    auto terrain = make_flat_terrain();
    Bike *bike = make_bike(5);
    ASSERT_NE(bike, nullptr);
    place_bike(bike, 0, 0, 0);
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, 1);
    int laps = 0;
    for (int t = 0; t < 8 * 128 && gates_passed(&race.gates[5]) < 4; t++) {
        if (bike_rpm(bike) > bike->model.upshift_rpm)
            bike_shift(bike, 1);
        else
            bike_shift(bike, 0);
        if (race_tick(bike, terrain.get()) & LAP_COMPLETED)
            laps++;
        ASSERT_EQ(bike->crash_timer, 0) << t;
    }
    const GateHistory &h = race.gates[5];
    ASSERT_EQ(gates_passed(&h), 4);
    EXPECT_EQ(laps, 2);
    EXPECT_EQ(lap_of(&h, nullptr), 2);
    for (int k = 0; k < 4; k++) {
        EXPECT_GT(gate_tick(&h, k), k ? gate_tick(&h, k - 1) : 0) << k;
        // The bike was at the gate when its passing was recorded: about 30 ft
        // per gate at a speed that only grows.
    }
    EXPECT_LT(gate_tick(&h, 3) - gate_tick(&h, 2), gate_tick(&h, 1) - gate_tick(&h, 0));
    // No other slot passed anything.
    EXPECT_EQ(gates_passed(&race.gates[4]), 0);
    // The last lap of the race is done: the bike has finished, and the race
    // tells the simulation so.
    EXPECT_TRUE(sim_race.has_finished(bike));
    EXPECT_EQ(h.finished, 1);
    destroy_bike(bike);
}

TEST(RaceGates, FinishingFollowsTheLeader)
{
    RaceScope scope(STRAIGHT);
    race.total_laps = 2;  // final position F + N - 1 = 3
    Bike *leader = make_bike(0), *other = make_bike(1);
    ASSERT_TRUE(leader && other);
    // The leader completes lap 2 at tick 500; the other bike is a lap down.
    race.gates[0].passed = 4;
    race.gates[0].ticks = {100, 200, 300, 500};
    race.gates[1].passed = 2;
    race.gates[1].ticks = {150, 400};
    struct {
        int lap_end;  // tick of the other bike's latest lap completion
        bool finished;
    } const cases[] = {{400, false}, {499, false}, {500, true}, {900, true}};
    for (const auto &c : cases) {
        race.gates[1].ticks[1] = c.lap_end;
        race.gates[1].finished = 0;
        EXPECT_EQ(has_finished(other), c.finished) << c.lap_end;
    }
    EXPECT_TRUE(has_finished(leader));
    // Setting the gate count back clears the flag.
    set_gates_passed(&race.gates[1], 1);
    EXPECT_FALSE(has_finished(other));
    // An open lap count finishes nobody.
    race.total_laps = LAPS_UNDETERMINED;
    race.gates[0].finished = 0;
    EXPECT_FALSE(has_finished(leader));
    destroy_bike(leader);
    destroy_bike(other);
}

TEST(RaceGates, RealignTargetIsTheNextGateOnceOneIsPassed)
{
    RaceScope scope(STRAIGHT);
    Bike *bike = make_bike(7);
    ASSERT_NE(bike, nullptr);
    double target[3] = {-1, -1, -1};
    EXPECT_FALSE(sim_race.realign_target(bike, target));  // before the first gate
    struct {
        int passed;
        double z;  // of the next gate's centre
    } const cases[] = {{1, -60}, {2, -90}, {3, -120}, {4, -90}, {5, -120}};
    for (const auto &c : cases) {
        race.gates[7].passed = c.passed;
        ASSERT_TRUE(sim_race.realign_target(bike, target)) << c.passed;
        EXPECT_EQ(target[0], 0);
        EXPECT_EQ(target[1], 2);
        EXPECT_EQ(target[2], c.z) << c.passed;
    }
    bike->slot_id = 200;  // no such slot
    EXPECT_FALSE(sim_race.realign_target(bike, target));
    EXPECT_FALSE(sim_race.has_finished(bike));
    destroy_bike(bike);
}

// A bike laid over at walking pace, past its first gate, with realigning on.
double heading_change_toward(double target_x, bool gate_passed, bool finished)
{
    RaceScope scope(STRAIGHT);
    race.total_laps = 1;
    auto terrain = make_flat_terrain();
    Bike *bike = make_bike(3);
    if (!bike)
        return 0;
    place_bike(bike, 0, 0, -75);
    const double roll_axis[3] = {0, 0, 1};
    bike_rotate(bike, roll_axis, 0.7);
    bike->options |= OPTION_REALIGN;
    bike_set_sit(bike, 1);
    if (gate_passed) {
        // Next gate: number 1 at (0, 2, -60), moved to the side under test.
        track.gates.checkpoints[1].x = (float)target_x;
        track.gates.checkpoints[1].z = -75;
        race.gates[3].passed = 1;
        race.gates[3].ticks = {0};
        if (finished) {
            race.gates[3].passed = 2;
            race.gates[3].ticks = {0, 0};
            track.gates.checkpoints[2].x = (float)target_x;
            track.gates.checkpoints[2].z = -75;
        }
    }
    auto heading = [&] {
        double x[3], y[3], z[3];
        frame_axes(bike, x, y, z);
        return atan2(-z[0], z[2]);  // 0 facing -z, positive turning toward +x
    };
    double before = heading();
    Bike *list[1] = {bike};
    for (int t = 0; t < 32; t++) {
        sim_tick(list, 1, terrain.get());
        sim_race.tick++;
    }
    double change = heading() - before;
    destroy_bike(bike);
    return change;
}

TEST(RaceGates, RealignAfterFallTurnsTowardTheTargetTheRaceHandsOver)
{
    // A target to the right (+x) turns the front that way, one to the left
    // the other way; the bike is turned far more than it drifts unaided.
    double right = heading_change_toward(40, true, false);
    double left = heading_change_toward(-40, true, false);
    double none = heading_change_toward(40, false, false);
    double finished = heading_change_toward(40, true, true);
    EXPECT_GT(right, 0.1);
    EXPECT_LT(left, -0.1);
    EXPECT_LT(fabs(none), 0.05);
    EXPECT_LT(fabs(finished), 0.05);
}

} // namespace
