// Race setup and rules: the line-up, the starting gates, time trials, the
// minutes-and-laps length, cutting penalties, the statue grid's search and
// byte-identical races from one seed.
#include "race/race.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/image.h"
#include "data/render_settings.h"
#include "platform/random.h"
#include "race/race_fixtures.h"
#include "race/results.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

void set_gates(const char *text)
{
    std::string s = text;
    parse_timing_gates(&track.gates, s.data(), s.size());
}

std::vector<int> lineup_of(std::initializer_list<int> kinds)
{
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    int s = 0;
    for (int k : kinds)
        lineup[s++] = k;
    return lineup;
}

bool start_strip_race(const std::vector<int> &lineup, int seed, int laps = 2)
{
    requested_track_id = "strip";
    sim_race.tick = seed;
    return race_reset(lineup.data(), false, 0, 0, laps, 1);
}

// --- line-up ------------------------------------------------------------------------

TEST(RaceReset, OneHumanAtMostTheFirstFollowed)
{
    StripTrack strip;
    RaceWorld world;
    struct {
        std::vector<int> lineup;
        std::vector<int> bikes;  // occupied slots
        int followed;
    } const cases[] = {
        {lineup_of({LINEUP_HUMAN, LINEUP_EMPTY, LINEUP_HUMAN}), {0}, 0},
        {lineup_of({LINEUP_STAND_IN, LINEUP_HUMAN, LINEUP_STAND_IN, LINEUP_HUMAN}), {0, 1, 2}, 1},
        {lineup_of({LINEUP_EMPTY, LINEUP_STAND_IN, LINEUP_STAND_IN}), {1, 2}, 1},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(start_strip_race(c.lineup, 3));
        std::vector<int> bikes;
        for (int s = 0; s < MAX_SLOTS; s++)
            if (race.slots[s].bike)
                bikes.push_back(s);
        EXPECT_EQ(bikes, c.bikes);
        EXPECT_EQ(race.followed_slot, c.followed);
        EXPECT_FALSE(race.time_trial);
        EXPECT_EQ(race.total_laps, 2);
        EXPECT_EQ(race.half_race_lap, 1);
    }
}

TEST(RaceReset, BikesStandFreeOfTheGroundBehindTheirStartingPositions)
{
    StripTrack strip(2);
    RaceWorld world;
    ASSERT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN, LINEUP_STAND_IN, LINEUP_STAND_IN}), 5));
    // Two starting positions: slot 2 stands in the second row behind slot 0.
    const dReal *p0 = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
    const dReal *p1 = dBodyGetPosition(bike_frame_body(race.slots[1].bike));
    const dReal *p2 = dBodyGetPosition(bike_frame_body(race.slots[2].bike));
    EXPECT_NEAR(p1[0] - p0[0], 6, 1e-6);
    EXPECT_NEAR(p2[0], p0[0], 1e-6);
    EXPECT_NEAR(p2[2] - p0[2], 10, 1e-6);
    // Lifted in steps of 0.25 until the tyres are clear of the flat ground.
    for (int s = 0; s < 3; s++) {
        Bike *bike = race.slots[s].bike;
        double low = 1e9;
        for (int w = 0; w < 2; w++) {
            const dReal *c = dBodyGetPosition(bike->bodies[w == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL]);
            const BikeModel &m = bike->model;
            double radius = w == 0 ? m.front_tyre_major_radius + m.front_tyre_minor_radius
                                   : m.rear_tyre_major_radius + m.rear_tyre_minor_radius;
            low = fmin(low, c[1] - radius);
        }
        EXPECT_GE(low, -0.05) << s;
        EXPECT_LT(low, 0.3) << s;
    }
}

TEST(RaceReset, SameSeedSameStartAndRobotOrder)
{
    StripTrack strip;
    RaceWorld world;
    ASSERT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN}), 77));
    int start = sim_race.start_tick;
    std::vector<int> order(race.robot_order, race.robot_order + ROBOT_COUNT);
    ASSERT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN}), 77));
    EXPECT_EQ(sim_race.start_tick, start);
    EXPECT_EQ(std::vector<int>(race.robot_order, race.robot_order + ROBOT_COUNT), order);
    // 13 to 15 seconds, and every robot once.
    for (int seed : {0, 1, 2, 1000, 99999}) {
        ASSERT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN}), seed));
        EXPECT_GE(sim_race.start_tick, 13 * 128) << seed;
        EXPECT_LT(sim_race.start_tick, 15 * 128) << seed;
        std::vector<int> sorted(race.robot_order, race.robot_order + ROBOT_COUNT);
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < ROBOT_COUNT; k++)
            ASSERT_EQ(sorted[k], k);
    }
}

TEST(RobotOrder, ShuffleDrawsFromTheHighBits)
{
    // The first swap takes entry 79 with entry (r / 65536) mod 79.
    shared_random_seed(12345);
    uint32_t r = shared_random_next();
    shared_random_seed(12345);
    int order[ROBOT_COUNT];
    shuffle_robot_order(order);
    // Later swaps never touch entry 79 again.
    EXPECT_EQ(order[79], (int)((r >> 16) % 79));
}

// --- starting gates and time trials ------------------------------------------------------

TEST(StartingGates, UpAtTheStartTickFlatAnEighthOfASecondLater)
{
    StripTrack strip(2);
    RaceWorld world;
    ASSERT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN}), 9));
    int object = track.gates.starts[0].object;
    ASSERT_GE(object, 0);
    const Statue &gate = track.furniture.statues[object];
    float flat[9];
    statue_orientation(track.terrain, gate.x, gate.z, gate.angle, flat);
    int start = sim_race.start_tick;
    struct {
        int tick;
        float state;
    } const cases[] = {{start - 1, 1}, {start, 1}, {start + 1, 0.9375f}, {start + 8, 0.5f}, {start + 16, 0}, {start + 400, 0}};
    for (const auto &c : cases) {
        // The state once the step of that tick has run.
        while (sim_race.tick <= c.tick)
            world_step();
        EXPECT_FLOAT_EQ(race.gate_state[0], c.state) << c.tick - start;
        EXPECT_FLOAT_EQ(race.gate_state[1], c.state) << c.tick - start;
        // The plate is tilted up by state x 0.589 rad about its lateral axis.
        double cosine = flat[4] * gate.orientation[4] + flat[7] * gate.orientation[7] + flat[1] * gate.orientation[1];
        EXPECT_NEAR(acos(fmin(1.0, cosine)), c.state * 0.5890486225480862, 1e-4) << c.tick - start;
    }
}

TEST(TimeTrial, ClockStartsAtThreeHundredSecondsWithTheGatesDown)
{
    StripTrack strip(2);
    RaceWorld world;
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(nullptr, false, 0, 0, 1000, 1));
    EXPECT_TRUE(race.time_trial);
    EXPECT_EQ(sim_race.tick, 38400);
    EXPECT_GT(sim_race.tick, sim_race.start_tick + 10 * 128);
    ASSERT_NE(race.slots[0].bike, nullptr);
    for (int s = 1; s < MAX_SLOTS; s++)
        EXPECT_EQ(race.slots[s].bike, nullptr);
    EXPECT_EQ(race.followed_slot, 0);
    EXPECT_EQ(race.gate_state[0], 0);
    // The rider waits at gate max(F - 2, 0) = 0, its count set there.
    EXPECT_EQ(gates_passed(&race.gates[0]), 0);
    const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
    EXPECT_NEAR(p[0], 512, 3);
}

// --- race length, finishing, penalties -----------------------------------------------------

// F = 2, N = 2 on four gates; histories are written by hand.
const char *const FOUR_GATES =
    "checkpoints:\n"
    "8 [0 2 -30] [0 0 -1]\n8 [0 2 -60] [0 0 -1]\n8 [0 2 -90] [0 0 -1]\n8 [0 2 -120] [0 0 -1]\n"
    "firstlap: 0 1\nnormallap: 2 3\n";

void occupy(int slot)
{
    race.slots[slot].rider.number = std::to_string(slot + 1);
    race.slots[slot].bike = create_bike("crf450(2013)", slot, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(race.slots[slot].bike, nullptr);
}

// The slot has completed `laps` laps, lap k ending at ends[k - 1].
void completed_laps(int slot, const std::vector<int> &ends)
{
    GateHistory &h = race.gates[slot];
    h.ticks.clear();
    int previous = 0;
    for (size_t k = 0; k < ends.size(); k++) {
        int gates = k == 0 ? track.gates.first_lap : track.gates.normal_lap;
        for (int g = 1; g <= gates; g++)
            h.ticks.push_back(previous + (ends[k] - previous) * g / gates);
        previous = ends[k];
    }
    h.passed = (int)h.ticks.size();
}

TEST(RaceLength, FiveMinutesAndTwoLapsBecomeEightWhenLapSixEndsAfterTheTime)
{
    RaceWorld world;
    set_gates(FOUR_GATES);
    race.length_ticks = 5 * 60 * 128;
    race.laps = 2;
    sim_race.start_tick = 0;
    occupy(0);
    occupy(1);
    int minute = 60 * 128;
    // Laps 1..5 inside the five minutes, lap 6 after them.
    std::vector<int> leader = {minute / 2, minute, 2 * minute};
    completed_laps(0, leader);
    completed_laps(1, {minute});
    sim_race.tick = 2 * minute;
    update_running_order();
    EXPECT_EQ(race.half_race_lap, LAPS_UNDETERMINED);
    sim_race.tick = 5 * minute / 2 + 10;
    update_running_order();
    EXPECT_EQ(race.half_race_lap, 4);  // at half distance the leader had completed 3
    leader.push_back(3 * minute);
    leader.push_back(4 * minute + 100);
    completed_laps(0, leader);
    sim_race.tick = 4 * minute + 101;
    update_running_order();
    EXPECT_EQ(race.half_race_lap, 4);
    EXPECT_EQ(race.total_laps, LAPS_UNDETERMINED);
    sim_race.tick = 5 * minute + 50;  // time is up, lap 6 still running
    update_running_order();
    EXPECT_EQ(race.total_laps, LAPS_UNDETERMINED);
    leader.push_back(5 * minute + 300);
    completed_laps(0, leader);
    sim_race.tick = 5 * minute + 301;
    update_running_order();
    EXPECT_EQ(race.total_laps, 8);
    EXPECT_EQ(race.order[0].slot, 0);
    // A later lap does not move the end again.
    leader.push_back(6 * minute);
    completed_laps(0, leader);
    sim_race.tick = 6 * minute + 1;
    update_running_order();
    EXPECT_EQ(race.total_laps, 8);
}

TEST(RunningOrder, MoreGatesThenEarlierTickThenLowerSlot)
{
    struct {
        OrderEntry a, b;
        bool a_first;
    } const cases[] = {
        {{5, 4, 900}, {2, 3, 100}, true},
        {{5, 4, 100}, {2, 4, 101}, true},
        {{5, 4, 100}, {2, 4, 100}, false},
        {{1, 0, 0}, {2, 0, 0}, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(order_before(c.a, c.b), c.a_first) << c.a.slot << " " << c.b.slot;
        EXPECT_EQ(order_before(c.b, c.a), !c.a_first) << c.a.slot << " " << c.b.slot;
    }
}

TEST(CuttingPenalty, TheFieldsTimePlusOneSecondLessTheRidersTime)
{
    RaceWorld world;
    // F = 4: positions 0..3 in the first lap, all different gates.
    set_gates("checkpoints:\n8 [0 2 -30] [0 0 -1]\n8 [0 2 -60] [0 0 -1]\n8 [0 2 -90] [0 0 -1]\n"
              "8 [0 2 -120] [0 0 -1]\nfirstlap: 0 1 2 3\nnormallap: 0 1 2 3\n");
    sim_race.start_tick = 0;
    for (int s = 0; s < 3; s++)
        occupy(s);
    // The field needs 10 s from position 0 to 2; slot 2 skips position 1 and takes 6 s.
    race.gates[0].ticks = {128, 128 + 640, 128 + 1280, 1600};
    race.gates[1].ticks = {256, 256 + 500, 256 + 1280, 1700};
    race.gates[2].ticks = {128, -1, 128 + 768, 1000};
    for (int s = 0; s < 3; s++)
        race.gates[s].passed = 4;
    EXPECT_FLOAT_EQ(cutting_penalty(2), 10 + 1 - (10 - 4));
    EXPECT_EQ(cutting_penalty(0), 0);
    // Cutting slower than the field plus a second costs nothing.
    race.gates[2].ticks[2] = 128 + 11 * 128;
    EXPECT_EQ(cutting_penalty(2), 0);
    // Nobody passed every gate of the stretch: 60 s are expected.
    race.gates[2].ticks[2] = 128 + 768;
    race.gates[0].ticks[1] = race.gates[1].ticks[1] = -1;
    EXPECT_FLOAT_EQ(cutting_penalty(2), 60 + 1 - 6);
}

TEST(CuttingPenalty, AddedToTheFinalTickAndReordering)
{
    TempDir dir;
    results_file_name = dir.file("results.txt");
    RaceWorld world;
    set_gates(FOUR_GATES);
    track.id = "four";
    sim_race.start_tick = 0;
    race.total_laps = 1;
    race.laps = 1;
    occupy(0);
    occupy(1);
    // Slot 0 skips position 0 and arrives first at the end of lap 1.
    race.gates[0].ticks = {-1, 500};
    race.gates[1].ticks = {640, 1280};
    race.gates[0].passed = race.gates[1].passed = 2;
    update_running_order();
    ASSERT_TRUE(race.over);
    EXPECT_EQ(race.order[0].slot, 0);
    // Expected from the start to position 1: slot 1's 10 s + 1; slot 0 took 500 ticks.
    float penalty = 11 - 500.0f / 128;
    EXPECT_FLOAT_EQ(race.penalty[0], penalty);
    EXPECT_EQ(race.final_order[0].slot, 1);
    EXPECT_EQ(race.final_order[1].slot, 0);
    EXPECT_NEAR(race.final_order[1].tick, 500 + penalty * 128, 1e-3);
    // The results list the penalised order.
    EXPECT_TRUE(race.results_written);
    std::string text = read_file_bytes(dir.file("results.txt"));
    EXPECT_NE(text.find("   2 | crf450(2013) |    1 |   0:10.000 |    0 |   0:00.000\r\n"
                        "   1 | crf450(2013) |    1 |   0:11.000 |    0 |   0:00.000\r\n"),
              std::string::npos)
        << text;
    results_file_name = "@results.txt";
}

TEST(CuttingPenalty, APenaltyLongerThanTheBestLapTakesLapsAway)
{
    TempDir dir;
    results_file_name = dir.file("results.txt");
    RaceWorld world;
    set_gates(FOUR_GATES);  // F = 2, N = 2: laps end at positions 1, 3, 5
    track.id = "four";
    sim_race.start_tick = 0;
    race.total_laps = 3;
    race.laps = 3;
    occupy(0);
    occupy(1);
    // Slot 1 rides every gate, 20 s from position 3 to 5; slot 0 skips
    // position 4 and takes 8 s: penalty 20 + 1 - 8 = 13 s, more than its best
    // lap (lap 3, 8 s): one lap goes, 5 s stay.
    race.gates[0].ticks = {640, 1280, 1920, 2560, -1, 2560 + 1024};
    race.gates[1].ticks = {700, 1400, 2100, 2800, 3440, 2800 + 2560};
    race.gates[0].passed = race.gates[1].passed = 6;
    update_running_order();
    ASSERT_TRUE(race.over);
    EXPECT_FLOAT_EQ(race.penalty[0], 5);
    const OrderEntry &cut = race.final_order[0].slot == 0 ? race.final_order[0] : race.final_order[1];
    EXPECT_EQ(cut.passed, 4);
    EXPECT_DOUBLE_EQ(cut.tick, 3584 + 5 * 128);
    // Laps 2 instead of 3; total (3584 + 640) / 128 = 33 s.
    std::string text = read_file_bytes(dir.file("results.txt"));
    EXPECT_NE(text.find("   1 | crf450(2013) |    2 |   0:33.000 |    3 |   0:08.000\r\n"), std::string::npos) << text;
    results_file_name = "@results.txt";
}

// --- false start (online) ---------------------------------------------------------------------

TEST(FalseStart, MovingThreeUnitsBeforeTheDropHoldsTheRiderFifteenSeconds)
{
    RaceWorld world;
    occupy(0);
    Bike *bike = race.slots[0].bike;
    bike_reset(bike);
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    race.human_start[0] = (float)p[0], race.human_start[1] = (float)p[1], race.human_start[2] = (float)p[2];
    race.online = true;
    sim_race.start_tick = 1000;
    sim_race.tick = 400;
    // Two units away: only held with a foot down.
    bike_translate(bike, 2, 0, 0);
    bike_set_throttle(bike, 1);
    false_start_rule(bike);
    EXPECT_EQ(race.hold_ticks, 0);
    EXPECT_EQ(bike->sit, 1);
    EXPECT_EQ(bike->throttle, 1);
    // Three units: the penalty runs to 15 s after the drop.
    bike_translate(bike, 1, 0, 0);
    false_start_rule(bike);
    EXPECT_EQ(race.hold_ticks, 1000 + 15 * 128 - 400 - 1);
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(bike->clutch, 0);
    EXPECT_EQ(bike->front_brake, 1);
    EXPECT_EQ(bike->rear_brake, 1);
    // After the drop it keeps counting down, the controls still forced.
    sim_race.tick = 1100;
    bike_set_throttle(bike, 1);
    false_start_rule(bike);
    EXPECT_EQ(race.hold_ticks, 1000 + 15 * 128 - 400 - 2);
    EXPECT_EQ(bike->throttle, 0);
    race.hold_ticks = 0;
    bike_set_throttle(bike, 1);
    false_start_rule(bike);
    EXPECT_EQ(bike->throttle, 1);
}

// --- time trial laps --------------------------------------------------------------------------

void full_throttle(int, Bike *bike)
{
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, 0.5f);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike)));
}

TEST(TimeTrial, ALapSetsTheLastAndBestTimesAndStartsTheNextOnTheLine)
{
    StripTrack strip(2);
    RaceWorld world;
    race_hooks.control = full_throttle;
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(nullptr, false, 0, 0, 1000, 1));
    // From gate 0 through gates 1, 2 and 3: the lap from position 1 to 3.
    for (int t = 0; t < 2000 && race.last_lap_ticks == 0; t++)
        world_step();
    ASSERT_GT(race.last_lap_ticks, 0);
    EXPECT_EQ(race.best_lap_ticks, race.last_lap_ticks);
    // The count went back to the line, F - 1, and the line was taken at once.
    EXPECT_GE(gates_passed(&race.gates[0]), 1);
    EXPECT_LE(gates_passed(&race.gates[0]), 2);
}

// --- statue grid ---------------------------------------------------------------------------

TEST(StatueGrid, StatuesNearABikeMergedAscendingWithoutRepeats)
{
    RaceWorld world;
    track.terrain = new Terrain();
    ASSERT_TRUE(terrain_allocate(track.terrain, 5, 2, 0, 0));  // extent 128: cells 12 wide from 16
    for (std::vector<int> &cell : track.furniture.statue_cells)
        cell.clear();
    auto cell = [](int row, int column) -> std::vector<int> & {
        return track.furniture.statue_cells[row * STATUE_GRID + column];
    };
    cell(2, 2) = {1, 4, 7};
    cell(2, 3) = {2, 4, 9};
    cell(3, 2) = {0, 7};
    cell(3, 3) = {9, 11};
    // Cell c covers 16 + 12c <= v < 28 + 12c (cell 1 is empty here).
    struct {
        float x, z;
        std::vector<int> near;
    } const cases[] = {
        {44, 44, {1, 4, 7}},                    // reaching into cell (2, 2) alone
        {56, 44, {1, 2, 4, 7, 9}},              // across two columns
        {56, 56, {0, 1, 2, 4, 7, 9, 11}},       // four cells
        {44, 56, {0, 1, 4, 7}},                 // across two rows
        {5, 5, {}},                             // no statues there
    };
    std::vector<int> out = {42};
    for (const auto &c : cases) {
        statues_near(c.x, c.z, STATUE_REACH, &out);
        EXPECT_EQ(out, c.near) << c.x << " " << c.z;
    }
    free_track();
}

// --- determinism -----------------------------------------------------------------------------

// A fixed rider: full throttle from the drop, a slow weave.
void weave(int slot, Bike *bike)
{
    bool going = sim_race.tick >= sim_race.start_tick;
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, going ? 0.7f : 0);
    bike_set_front_brake(bike, going ? 0 : 1);
    bike_set_rear_brake(bike, going ? 0 : 1);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike) + 0.1 * sin(sim_race.tick * 0.01 + slot)));
}

// Every body's position, rotation and velocities as bytes.
std::string bike_states()
{
    std::string bytes;
    for (const RaceSlot &slot : race.slots) {
        if (!slot.bike)
            continue;
        for (dBodyID b : slot.bike->bodies) {
            const dReal *arrays[4] = {dBodyGetPosition(b), dBodyGetQuaternion(b), dBodyGetLinearVel(b),
                                      dBodyGetAngularVel(b)};
            for (int a = 0; a < 4; a++)
                bytes.append((const char *)arrays[a], sizeof(dReal) * (a == 1 ? 4 : 3));
        }
        bytes.append((const char *)&slot.bike->crash_timer, sizeof slot.bike->crash_timer);
        bytes.append((const char *)&slot.bike->engine_speed, sizeof slot.bike->engine_speed);
    }
    return bytes;
}

std::vector<std::string> run_race(int seed, int ticks)
{
    race_hooks.control = weave;
    EXPECT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN, LINEUP_STAND_IN, LINEUP_STAND_IN, LINEUP_STAND_IN,
                                            LINEUP_STAND_IN, LINEUP_STAND_IN}),
                                 seed));
    std::vector<std::string> states;
    for (int t = 0; t < ticks; t++) {
        if (t % 1000 == 0)
            states.push_back(bike_states());
        world_step();
    }
    states.push_back(bike_states());
    return states;
}

TEST(Determinism, SameSeedSameBytesEveryThousandTicks)
{
    StripTrack strip(3);
    RaceWorld world;
    std::vector<std::string> first = run_race(21, 4000);
    long touches = race.pair_touches + race.statue_touches;
    std::vector<std::string> second = run_race(21, 4000);
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); k++)
        EXPECT_TRUE(first[k] == second[k]) << "tick " << k * 1000;
    // The bikes met each other or the gates: the contacts were part of it.
    EXPECT_GT(touches, 0);
    EXPECT_EQ(race.pair_touches + race.statue_touches, touches);
}

// Ruts and roost in the same race twice: the same ground, byte for byte; and
// the next race starts on the pristine ground again.
TEST(Determinism, RutsWearTheSameGroundEveryTime)
{
    // No starting gates to lean on: the bikes stand in a row and ride off.
    StripTrack strip(0, "texture @dirt.png\n"
                        "roost texture=@roost.png count=6 size=0.3 r=120 g=88 b=58 a=255 fade_a=-8\n"
                        "roost splash=1 texture=@roost.png count=2 size=0.2\n"
                        "erode_depth 1\nerode_lower 10\nerode_upper 200\nerode_displacement 2\n"
                        "erode_radius 2\nerode_max_slope 0.5\nerode_off_speed 2\nerode_on_speed 10\naddtile\n");
    RaceWorld world;
    float saved = render_settings.erosion_rate;
    render_settings.erosion_rate = 100;
    std::vector<std::vector<float>> grounds;
    int most_particles = 0;
    for (int run = 0; run < 2; run++) {
        // Off at once in first gear, weaving a little, held upright by the bars.
        race_hooks.control = [](int slot, Bike *bike) {
            bike_set_clutch(bike, 1);
            bike_set_throttle(bike, 0.6f);
            if (bike->gear == 0)
                bike_set_gear(bike, 1);
            bike_set_steer(bike, (float)(3 * bike_lean_angle(bike) + 0.1 * sin(sim_race.tick * 0.01 + slot)));
        };
        ASSERT_TRUE(start_strip_race(lineup_of({LINEUP_STAND_IN, LINEUP_STAND_IN, LINEUP_STAND_IN}), 21));
        EXPECT_EQ(track.terrain->modified, 0);
        grounds.push_back(track.terrain->heights);
        for (int t = 0; t < 3000; t++) {
            world_step();
            most_particles = std::max(most_particles, roost_active_count());
        }
        grounds.push_back(track.terrain->heights);
    }
    render_settings.erosion_rate = saved;
    EXPECT_TRUE(grounds[0] == grounds[2]);  // pristine at the start of each race
    EXPECT_FALSE(grounds[0] == grounds[1]); // the wheels wore it
    EXPECT_TRUE(grounds[1] == grounds[3]);  // and wore it the same way
    EXPECT_GT(most_particles, 0);
}

// A track load starts a new generation of textures and models (the purge
// after it lets the old track's go); keeping the loaded track does not.
TEST(RaceReset, TrackLoadsStartNewGenerations)
{
    StripTrack strip;
    RaceWorld world;
    auto lineup = lineup_of({LINEUP_STAND_IN});
    ASSERT_TRUE(start_strip_race(lineup, 3));
    int first = load_generation;
    ASSERT_TRUE(start_strip_race(lineup, 4));
    EXPECT_EQ(load_generation, first);  // the same pristine track stays
    track.terrain->modified = 3;
    ASSERT_TRUE(start_strip_race(lineup, 5));
    EXPECT_EQ(load_generation, first + 1);
    EXPECT_EQ(track.terrain->modified, 0);
}

}  // namespace
