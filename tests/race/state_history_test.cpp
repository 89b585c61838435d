// State histories: the first state for a tick wins, an older state drops
// later ones, interpolation and capped extrapolation, wheels turning forward.
#include "race/state_history.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/bike.h"

namespace {

// A record whose every blended field reads `v` (fractions in their own units).
void fill(uint8_t *r, uint32_t position, uint16_t two, uint8_t one, uint8_t wheel, uint8_t state)
{
    memset(r, 0, BIKE_STATE_BYTES);
    for (int at = 0; at < 9; at += 3)
        r[at] = (uint8_t)position, r[at + 1] = (uint8_t)(position >> 8), r[at + 2] = (uint8_t)(position >> 16);
    for (int at = 20; at < 26; at += 2)
        r[at] = (uint8_t)two, r[at + 1] = (uint8_t)(two >> 8);
    r[37] = (uint8_t)two, r[38] = (uint8_t)(two >> 8);
    // Upright rider and frame.
    r[9] = r[10] = r[26] = r[27] = 0xff;
    for (int at : {11, 13, 15, 28, 30, 32})
        r[at] = 0xff, r[at + 1] = 0x7f;
    r[17] = r[18] = r[19] = one;
    r[34] = r[35] = wheel;
    r[36] = state;
}

struct Shown {
    int at;
    uint32_t position;  // bytes 0-2
    uint32_t two;       // bytes 20-21
    uint32_t one;       // byte 17
};

TEST(StateHistory, InterpolatesAndExtrapolatesAtMostSixtyFourTicks)
{
    clear_state_histories();
    uint8_t a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES];
    fill(a, 1000000, 1000, 10, 0, 0x21);
    fill(b, 1001000, 2000, 20, 0, 0x53);
    add_state_to_history(5, a, 10);
    add_state_to_history(5, b, 20);
    const Shown cases[] = {
        {15, 1000500, 1500, 15},  // halfway
        {40, 1003000, 2000, 20},  // f = 3: the position runs on, the rest stops at B
        {100, 1007400, 2000, 20}, // f capped at (84 - 10) / 10 = 7.4
        {20, 1001000, 2000, 20},  // B itself
        {10, 1000000, 1000, 10},  // A itself
        {3, 1000000, 1000, 10},   // before A: A
        {-7, 1000000, 1000, 10},  // negative ticks count as 0
    };
    for (const Shown &c : cases) {
        uint8_t out[BIKE_STATE_BYTES];
        const uint8_t *ra, *rb;
        int n;
        ASSERT_TRUE(history_state_at(5, c.at, 6, out, &ra, &rb, &n)) << c.at;
        EXPECT_EQ(state_field(out, 0, 3), c.position) << c.at;
        EXPECT_EQ(state_field(out, 20, 2), c.two) << c.at;
        EXPECT_EQ(state_field(out, 37, 2), c.two) << c.at;
        EXPECT_EQ(out[17], c.one) << c.at;
        EXPECT_EQ(out[36], c.at >= 20 && c.at <= 20 ? 0x53 : 0x21) << c.at;  // A's, or B's record at B
    }
    // A version-4 demo is not blended.
    uint8_t out[BIKE_STATE_BYTES];
    const uint8_t *ra, *rb;
    int n;
    ASSERT_TRUE(history_state_at(5, 15, 4, out, &ra, &rb, &n));
    EXPECT_EQ(memcmp(out, a, BIKE_STATE_BYTES), 0);
    EXPECT_EQ(n, 10);
    // An empty slot has nothing usable.
    EXPECT_FALSE(history_state_at(6, 15, 6, out, &ra, &rb, &n));
}

TEST(StateHistory, FirstStateForATickWinsAndAnOlderOneDropsLaterOnes)
{
    clear_state_histories();
    uint8_t r10[BIKE_STATE_BYTES], r20[BIKE_STATE_BYTES], other[BIKE_STATE_BYTES], r15[BIKE_STATE_BYTES];
    fill(r10, 100, 0, 0, 0, 0);
    fill(r20, 200, 0, 0, 0, 0);
    fill(other, 999, 0, 0, 0, 0);
    fill(r15, 150, 0, 0, 0, 0);
    add_state_to_history(0, r10, 10);
    add_state_to_history(0, r20, 20);
    add_state_to_history(0, other, 20);
    const StateHistory &h = state_histories[0];
    EXPECT_EQ(h.entries[h.newest].tick, 20);
    EXPECT_EQ(state_field(h.entries[h.newest].record, 0, 3), 200u);
    EXPECT_EQ(h.pending, 2);
    add_state_to_history(0, r15, 15);
    EXPECT_EQ(h.entries[h.newest].tick, 15);
    for (const HistoryEntry &e : h.entries)
        EXPECT_NE(e.tick, 20);
    // Out of range: refused.
    add_state_to_history(160, r10, 1);
    add_state_to_history(-1, r10, 1);
}

TEST(StateHistory, WheelsTurnForwardThroughZero)
{
    uint8_t a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES], out[BIKE_STATE_BYTES];
    struct {
        uint8_t from, to;
        double f;
        uint8_t expect;
    } const cases[] = {
        {242, 13, 0.5, 0},     // 0.95 -> 0.05 of a turn: through 0, not back through 0.5
        {242, 13, 0.25, 248},  // a quarter of the way: 0.975
        {13, 242, 0.5, 0},     // 0.05 -> 0.95 is more than 7/8 forward: taken as a step back through 0
        {100, 90, 0.5, 95},    // a small step back stays a step back
        {10, 60, 0.5, 35},
    };
    for (const auto &c : cases) {
        fill(a, 0, 0, 0, c.from, 0);
        fill(b, 0, 0, 0, c.to, 0);
        blend_records(a, b, c.f, out);
        // 0 and 255 are the same angle (-pi and +pi).
        int step = ((int)out[34] - c.expect + 256) % 255;
        EXPECT_TRUE(step <= 1 || step >= 254) << (int)c.from << "->" << (int)c.to << " gave " << (int)out[34];
    }
}

// Riders in running order: each slot's passing ticks (-1 skipped), one per
// position passed. The rider tested is slot 7.
struct SlowCase {
    const char *name;
    std::vector<std::pair<int, std::vector<int>>> order;
    int s, tick;
    double offset_s, factor;
    bool expect;
};

TEST(StateHistory, SlowRiderTestTimesTheSegmentAgainstTheFirstRiderThroughIt)
{
    clear_race_record();
    sim_race.start_tick = 1000;
    auto bike = std::make_unique<Bike>();
    bike->slot_id = 7;
    // The leader (slot 5) takes 1 s per segment: the limit is 1.5 + 10 = 11.5 s = 1472 ticks.
    const std::vector<int> leader = {1128, 1256, 1384, 1512, 1640, 1768};
    const SlowCase cases[] = {
        {"exactly the limit is not too slow", {{5, leader}, {7, {1128, 2600}}}, 1, 5000, 10, 1.5, false},
        {"a tick over the limit", {{5, leader}, {7, {1128, 2601}}}, 1, 5000, 10, 1.5, true},
        {"segment being ridden timed to now", {{5, leader}, {7, {1128, 1256}}}, 2, 1256 + 1473, 10, 1.5, true},
        {"segment being ridden within the limit", {{5, leader}, {7, {1128, 1256}}}, 2, 1256 + 1472, 10, 1.5, false},
        {"the first segment has no position before it to compare", {{5, leader}, {7, {1000 + 1473}}}, 0, 5000, 10, 1.5,
         false},
        {"positions below the first (n - 3 early in a race)", {{5, leader}, {7, {1128}}}, -2, 90000, 10, 1.5, false},
        {"second segment: skipped first gate falls back to the start",
         {{5, leader}, {7, {-1, 1000 + 1472}}}, 1, 5000, 10, 1.5, false},
        {"skipped gate: timed from the last one passed",
         {{5, leader}, {7, {1128, -1, -1, 1128 + 1473}}}, 3, 9000, 10, 1.5, true},
        {"looks back at most three positions, then the start",
         {{5, leader}, {7, {1128, -1, -1, -1, 1000 + 1473}}}, 4, 9000, 10, 1.5, true},
        {"looks back at most three positions: within the limit from the start",
         {{5, leader}, {7, {1128, -1, -1, -1, 1000 + 1472}}}, 4, 9000, 10, 1.5, false},
        {"nothing passed at or after s: timed to now",
         {{5, leader}, {7, {1128, 1256, -1}}}, 2, 1256 + 1472, 10, 1.5, false},
        {"nothing passed at or after s, a tick later",
         {{5, leader}, {7, {1128, 1256, -1}}}, 2, 1256 + 1473, 10, 1.5, true},
        {"leader skipped s: the next rider through it is the reference",
         {{5, {1128, 1256, -1, 1512}}, {6, {1128, 1256, 1256 + 1280}}, {7, {1128, 1256, 1256 + 2000}}},
         2, 9000, 10, 1.5, false},
        {"the same segment against the leader alone is too slow",
         {{5, leader}, {6, {1128, 1256, 1256 + 1280}}, {7, {1128, 1256, 1256 + 2000}}}, 2, 9000, 10, 1.5, true},
        {"a rider with fewer gates than s ends the search",
         {{5, {1128, 1256, -1}}, {7, {1128, 1256, -1}}, {6, {1128, 1256}}}, 3, 9000, 10, 1.5, false},
        {"the leader on its own segment has no reference",
         {{7, {1128, 1256}}, {5, {1128}}}, 2, 90000, 10, 1.5, false},
        {"a server's stricter rule", {{5, leader}, {7, {1128, 1128 + 129}}}, 1, 9000, 0, 1, true},
        {"a server's stricter rule, on the limit", {{5, leader}, {7, {1128, 1128 + 128}}}, 1, 9000, 0, 1, false},
    };
    for (const SlowCase &c : cases) {
        for (int slot = 0; slot < MAX_SLOTS; slot++)
            reset_gate_history(&race.gates[slot]);
        race.order_count = 0;
        for (const auto &[slot, ticks] : c.order) {
            race.gates[slot].ticks = ticks;
            race.gates[slot].passed = (int)ticks.size();
            race.order[race.order_count++] = {slot, (int)ticks.size(), 0};
        }
        sim_race.tick = c.tick;
        slow_rider_rule = {c.offset_s, c.factor};
        EXPECT_EQ(segment_too_slow(bike.get(), c.s), c.expect) << c.name;
    }
    reset_slow_rider_rule();
    EXPECT_EQ(slow_rider_rule.offset_s, 10);
    EXPECT_EQ(slow_rider_rule.factor, 1.5);
    EXPECT_FALSE(segment_too_slow(nullptr, 1));
    bike->slot_id = MAX_SLOTS;
    EXPECT_FALSE(segment_too_slow(bike.get(), 1));
    clear_race_record();
}

}  // namespace

namespace {

// Ticks near the top of the int range (a damaged demo or a far-off server
// clock): extrapolation and the hidden test stay in range instead of wrapping.
TEST(StateHistory, TicksAtTheTopOfTheRangeDoNotWrap)
{
    clear_state_histories();
    uint8_t a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES], out[BIKE_STATE_BYTES];
    fill(a, 1000, 1000, 10, 0, 0);
    fill(b, 2000, 2000, 20, 0, 0);
    const int top = INT_MAX;
    add_state_to_history(3, a, top - 200);
    add_state_to_history(3, b, top - 20);
    const uint8_t *ra = nullptr, *rb = nullptr;
    int n = 0;
    // 2147483627 + 64 would wrap: the limit is b + 64, past the asked tick.
    ASSERT_TRUE(history_state_at(3, top, 5, out, &ra, &rb, &n));
    EXPECT_EQ(n, 180);
    uint32_t position = out[0] | out[1] << 8 | out[2] << 16;
    // f = 200 / 180 of the way from a to b.
    EXPECT_NEAR(position, 1000 + 1000 * 200.0 / 180, 1.5);
    clear_state_histories();
}

}  // namespace
