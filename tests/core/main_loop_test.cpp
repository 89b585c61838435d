// The main loop with a fake clock and a fake event queue: pacing, ticks,
// events by time stamp, controls, hot keys and view modes.
#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <vector>

#include "platform/message_log.h"

namespace {

// A clock that only moves when the code under test sleeps or a hook says so.
long long fake_microseconds = 0;
// Sum of all fake sleeps, so a test can check whether the loop waited at all and for how long. It
// stays 0 when each frame's work already covers a tick, or under warp.
long long slept_microseconds = 0;

// Splits the single microsecond counter into the two parts the platform asks for, and always
// reports success. The start set in SetUp, 1000.25 s, comes back as 1000 and 250000.
bool fake_time(long *seconds, long *microseconds)
{
    *seconds = (long)(fake_microseconds / 1000000);
    *microseconds = (long)(fake_microseconds % 1000000);
    return true;
}

// Instead of waiting, moves the fake clock forward by the requested time and also adds it to
// slept_microseconds. A sleep therefore costs no real time but still counts toward frame pacing.
void fake_sleep(long seconds, long microseconds)
{
    // Widened before multiplying, so a large seconds value cannot overflow a 32-bit long.
    long long total = (long long)seconds * 1000000 + microseconds;
    fake_microseconds += total;
    slept_microseconds += total;
}

// A queued input event stamped with the fake clock time at which it counts as having happened.
struct FakeEvent {
    long long time;   // clock microseconds
    uint32_t code;
    bool pressed;
};
// Only the front is ever examined, so tests must push events in ascending time order. A later
// stamp at the front would hold back everything behind it.
std::deque<FakeEvent> fake_events;

// Hands out the front event only if its stamp is at or before the limit; otherwise it stays queued
// for a later call. This lets the loop pull just the events that belong before a given tick.
bool fake_next_event_before(void *, uint32_t *code, bool *pressed, long seconds, long microseconds)
{
    long long limit = (long long)seconds * 1000000 + microseconds;
    // An event stamped exactly at the limit counts as before it.
    if (fake_events.empty() || fake_events.front().time > limit)
        return false;
    *code = fake_events.front().code;
    *pressed = fake_events.front().pressed;
    fake_events.pop_front();
    return true;
}

// Uses a limit of 2e9 seconds, far past any time the fake clock reaches, so it returns the front
// event whatever its stamp.
bool fake_next_event(void *context, uint32_t *code, bool *pressed)
{
    return fake_next_event_before(context, code, pressed, 2000000000L, 0);
}

// Raw reading per axis pointer. operator[] inserts 0 for an axis no test has set, so unset axes
// read as centred.
std::map<void *, int> fake_axes;
int fake_read_axis(void *axis)
{
    return fake_axes[axis];
}

// Hook state.
long long frame_work_microseconds = 0;   // what drawing a frame costs
// Counts world_step calls; pass() reports the difference across one pass as that pass's tick
// count.
int world_steps = 0;
// Throttle control value as seen at each tick, so a test can tell in which tick an event took
// effect.
std::vector<float> throttle_per_step;
bool hook_connected = false;
bool hook_local = true;
bool hook_has_bike = true;
bool hook_track = true;
// Sum of the seconds handed to skip_replay, so only the net effect of skips and rewinds is
// visible.
int skips = 0;
int lifts = 0;
std::vector<uint32_t> menu_keys;
std::vector<int> saved_screenshots;
// What save_screenshot reports; set false to exercise the failure message.
bool screenshot_saves = true;
// The running order that running_order reports, deliberately not sorted by slot, so bike switching
// must follow this order rather than slot numbers.
int running_order_slots[3] = {5, 2, 9};
int cameras = 3;

// Apart from fake_sleep, the only place the clock moves: each drawn frame "takes"
// frame_work_microseconds.
bool draw(LoopState *)
{
    fake_microseconds += frame_work_microseconds;
    return true;
}

void step()
{
    world_steps++;
    // Records the control as it stands at this tick, after the loop has applied the events due
    // before it.
    throttle_per_step.push_back(loop_state.controls[CONTROL_THROTTLE]);
}

// The lambdas capture nothing and read or write the globals above. Resetting those globals in
// SetUp therefore resets what every hook answers.
LoopHooks test_hooks()
{
    // Zero-initialised, so hooks not set here (net_clock, bike_inputs, tv_controls, menu_escape)
    // start empty until a test sets them.
    LoopHooks hooks = {};
    hooks.draw_frame = draw;
    hooks.world_step = step;
    hooks.connected = [] { return hook_connected; };
    hooks.track_loaded = [] { return hook_track; };
    hooks.slot_has_bike = [](int) { return hook_has_bike; };
    hooks.slot_is_local = [](int) { return hook_local; };
    hooks.skip_replay = [](int seconds) { skips += seconds; };
    hooks.lift_bikes = [] { lifts++; };
    hooks.menu_key = [](LoopState *, uint32_t code) { menu_keys.push_back(code); };
    hooks.save_screenshot = [](int number) {
        saved_screenshots.push_back(number);
        return screenshot_saves;
    };
    // Writes at most capacity slots and returns how many it wrote; with a capacity of 2 it reports
    // 5 and 2.
    hooks.running_order = [](int *slots, int capacity) {
        int count = std::min(capacity, 3);
        for (int i = 0; i < count; i++)
            slots[i] = running_order_slots[i];
        return count;
    };
    hooks.track_camera_count = [] { return cameras; };
    return hooks;
}

// Routes every clock, sleep, event and axis call to the fakes, so time passes only through draw
// and fake_sleep.
LoopPlatform test_platform()
{
    LoopPlatform platform = {};
    platform.time = fake_time;
    platform.sleep = fake_sleep;
    platform.next_event_before = fake_next_event_before;
    platform.next_event = fake_next_event;
    platform.read_axis = fake_read_axis;
    return platform;
}

// Codes the fixture binds to the throttle and the hot keys; tests send the same codes as events or
// presses.
enum : uint32_t { KEY_THROTTLE = 0x1000 + 45, KEY_PAUSE = 0x1000 + 69, KEY_STEP = 0x1000 + 52,
                  KEY_SCREENSHOT = 0x1000 + 31, KEY_NEXT = 0x1000 + 27, KEY_PREVIOUS = 0x1000 + 26,
                  KEY_CHAT = 0x1000 + 20, KEY_REWIND = 0x1000 + 43, KEY_SKIP = 0x1000 + 53 };

// Each test gets fresh platform and hooks from the member initialisers, and SetUp resets every
// global and loop_state before main_loop_begin.
class MainLoop : public ::testing::Test {
protected:
    LoopPlatform platform = test_platform();
    LoopHooks hooks = test_hooks();

    void SetUp() override
    {
        // loop_state is not a fixture member and outlives each test. It must be reset before
        // binding keys, or the previous test's bindings, pause or menu would carry over.
        loop_state = LoopState();
        // A non-zero start with a fractional second exercises the seconds and microseconds split
        // in fake_time.
        fake_microseconds = 1000LL * 1000000 + 250000;  // any start will do
        slept_microseconds = 0;
        fake_events.clear();
        fake_axes.clear();
        frame_work_microseconds = 0;
        world_steps = 0;
        throttle_per_step.clear();
        hook_connected = false;
        hook_local = true;
        hook_has_bike = true;
        hook_track = true;
        skips = lifts = 0;
        menu_keys.clear();
        saved_screenshots.clear();
        screenshot_saves = true;
        cameras = 3;
        bind_key(loop_state.riding_bindings[2], KEY_THROTTLE);  // "Throttle"
        bind_key(loop_state.hot_keys[HOT_KEY_PAUSE], KEY_PAUSE);
        bind_key(loop_state.hot_keys[HOT_KEY_STEP], KEY_STEP);
        bind_key(loop_state.hot_keys[HOT_KEY_REWIND], KEY_REWIND);
        bind_key(loop_state.hot_keys[HOT_KEY_SKIP], KEY_SKIP);
        bind_key(loop_state.hot_keys[HOT_KEY_PREVIOUS_BIKE], KEY_PREVIOUS);
        bind_key(loop_state.hot_keys[HOT_KEY_NEXT_BIKE], KEY_NEXT);
        bind_key(loop_state.hot_keys[HOT_KEY_CHAT], KEY_CHAT);
        bind_key(loop_state.hot_keys[HOT_KEY_SCREENSHOT], KEY_SCREENSHOT);
        // Called last, once clock and bindings are in place. A test that replaces loop_state must
        // call it again, as DefaultHooksLetTheLoopRunWithNothingSet does.
        main_loop_begin(&loop_state, &platform);
    }

    // Sets only kind and code; every other field of the binding keeps its value.
    static void bind_key(ControlBinding &binding, uint32_t code)
    {
        binding.kind = BINDING_KEY;
        binding.code = code;
    }

    // Runs one pass and returns the number of world steps it made.
    int pass()
    {
        int before = world_steps;
        // A pass returning false means quit. CloseButtonQuits expects that and so calls
        // main_loop_pass directly instead of this helper.
        EXPECT_TRUE(main_loop_pass(&loop_state, &platform, &hooks));
        return world_steps - before;
    }

    // Goes straight to handle_event, bypassing the clock and the event queue, so a hot key acts at
    // once without a pass.
    void press(uint32_t code) { handle_event(&loop_state, &hooks, code, true); }
};

// At 128 ticks per second a 16667 µs frame is about 2.13 ticks. The loop carries the fraction,
// giving mostly 2 and sometimes 3 ticks per frame. Since the work already exceeds a tick, nothing
// is slept.
TEST_F(MainLoop, SixtyFramesPerSecondAlternateTwoAndThreeTicks)
{
    frame_work_microseconds = 16667;
    int total = 0;
    std::vector<int> seen;
    for (int frame = 0; frame < 60; frame++) {
        int ticks = pass();
        EXPECT_TRUE(ticks == 2 || ticks == 3) << "frame " << frame << ": " << ticks;
        seen.push_back(ticks);
        total += ticks;
    }
    // 60 × 16667 µs is 1000020 µs, which is 128.003 ticks. The tolerance allows for where the
    // leftover fraction falls.
    EXPECT_NEAR(total, 128, 1);
    EXPECT_NE(std::count(seen.begin(), seen.end(), 3), 0);
    EXPECT_EQ(slept_microseconds, 0);
}

// A caller that sets no hook at all still gets a loop that runs: the
// defaults draw nothing, step nothing and answer "no" to every question, and
// the local rider's controls land in the loop's own input record.
TEST_F(MainLoop, DefaultHooksLetTheLoopRunWithNothingSet)
{
    // Value-initialised: every hook is empty, so the loop must manage with its own defaults.
    hooks = LoopHooks();
    for (int frame = 0; frame < 3; frame++)
        pass();
    EXPECT_EQ(world_steps, 0);
    // Every hot key plus Tab and escape; with no hooks none of them may step the world, skip, lift
    // or save.
    const uint32_t keys[] = {KEY_PAUSE, KEY_STEP, KEY_PAUSE,      KEY_REWIND, KEY_SKIP,           KEY_NEXT,
                             KEY_PREVIOUS, KEY_CHAT, KEY_SCREENSHOT, EVENT_TAB, loop_state.esc_code};
    for (uint32_t key : keys)
        press(key);
    EXPECT_EQ(world_steps, 0);
    EXPECT_EQ(skips, 0);
    EXPECT_EQ(lifts, 0);
    EXPECT_TRUE(saved_screenshots.empty());
    // With a local bike on a track the controls go to the loop's own record.
    hooks = LoopHooks();
    hooks.track_loaded = [] { return true; };
    hooks.slot_has_bike = [](int) { return true; };
    hooks.slot_is_local = [](int) { return true; };
    // A fresh state closes the menu that the escape press above opened. With a menu open the
    // bike's inputs would stay 0, as OpenMenuKeepsTheLocalBikesControls shows.
    loop_state = LoopState();
    bind_key(loop_state.riding_bindings[2], KEY_THROTTLE);
    main_loop_begin(&loop_state, &platform);
    fake_events.push_back({fake_microseconds, KEY_THROTTLE, true});
    // 20 ms is more than one tick (about 7.8 ms), so this pass runs at least one tick and applies
    // the event.
    frame_work_microseconds = 20000;
    pass();
    EXPECT_EQ(loop_state.inputs.throttle, 1);
}

// 1 s of work would be 128 ticks but the advance is capped at 0.125 s, i.e. 16 ticks. The
// histogram still records the frame in bin 7 (2^7 = 128).
TEST_F(MainLoop, ASlowFrameAdvancesAtMostAnEighthOfASecond)
{
    frame_work_microseconds = 1000000;
    EXPECT_EQ(pass(), 16);
    EXPECT_DOUBLE_EQ(loop_state.target_time, 0.125);
    EXPECT_DOUBLE_EQ(loop_state.stats.max_advance, 0.125);
    EXPECT_EQ(loop_state.stats.histogram[7], 1);
}

// 2 ms is under a tick, so the loop sleeps until one tick is due, keeping simulated time less than
// a tick ahead of the target.
TEST_F(MainLoop, AFastFrameSleepsUntilATickHasPassed)
{
    frame_work_microseconds = 2000;
    EXPECT_GE(pass(), 1);
    EXPECT_GE(loop_state.target_time, SIM_STEP);
    EXPECT_LT(loop_state.simulated_time - loop_state.target_time, SIM_STEP);
    EXPECT_GT(slept_microseconds, 0);
    EXPECT_EQ(loop_state.stats.histogram[0], 1);
}

// With a rate of 30, each pass advances exactly 1/30 s and sleeps the rest. 33333 − 5000 ≈ 28333
// µs per frame, so after 30 frames about 1 s has passed.
TEST_F(MainLoop, LockedRateAdvancesExactlyOneFrameAndSleepsTheRest)
{
    loop_state.lock_rate = 30;
    frame_work_microseconds = 5000;
    for (int frame = 1; frame <= 30; frame++) {
        pass();
        EXPECT_NEAR(loop_state.target_time, frame / 30.0, 1e-12);
    }
    EXPECT_DOUBLE_EQ(loop_state.stats.min_advance, 1.0 / 30);
    EXPECT_DOUBLE_EQ(loop_state.stats.max_advance, 1.0 / 30);
    // About 28.3 ms of each 33.3 ms frame were slept.
    EXPECT_NEAR(slept_microseconds / 30.0, 1e6 / 30 - 5000, 2);
    EXPECT_NEAR(loop_state.now, 1.0, 0.001);
}

// Connected, the locked rate is not used: 1 s of work gives the same 0.125 s cap as an unlocked
// loop.
TEST_F(MainLoop, ConnectedIgnoresTheLockedRate)
{
    loop_state.lock_rate = 30;
    hook_connected = true;
    frame_work_microseconds = 1000000;
    pass();
    EXPECT_DOUBLE_EQ(loop_state.target_time, 0.125);
}

// Warp runs 100 ticks per pass whatever the frame cost, and never sleeps.
TEST_F(MainLoop, WarpAdvancesAHundredTicks)
{
    loop_state.warp = true;
    frame_work_microseconds = 1000;
    EXPECT_EQ(pass(), 100);
    EXPECT_EQ(slept_microseconds, 0);
}

TEST_F(MainLoop, HistogramBinsByPowersOfTwoTicks)
{
    // 3 ms < 1 tick; 10 ms ~ 1.3 ticks; 20 ms ~ 2.6 ticks; 300 ms ~ 38 ticks; 1 s = 128 ticks.
    for (long long work : {3000LL, 10000LL, 20000LL, 300000LL, 1000000LL}) {
        frame_work_microseconds = work;
        pass();
    }
    // Bins 0, 1, 2, 6 and 7 match log2 of the tick counts above, rounded up: under 1 gives 0, 1.3
    // gives 1, 2.6 gives 2, 38 gives 6 and 128 gives 7.
    const int expected[8] = {1, 1, 1, 0, 0, 0, 1, 1};
    for (int bin = 0; bin < 8; bin++)
        EXPECT_EQ(loop_state.stats.histogram[bin], expected[bin]) << "bin " << bin;
}

TEST_F(MainLoop, EventsReachTheTickTheyBelongTo)
{
    // One 125 ms frame: tick k runs at k/128 s after the loop started.
    long long start = fake_microseconds;
    // 30 ms lies between tick 3 (23.4 ms) and tick 4 (31.25 ms), so ticks 4 to 8 see the throttle.
    fake_events.push_back({start + 30000, KEY_THROTTLE, true});   // between ticks 3 and 4
    // 70 ms comes before tick 9 at 70.3125 ms, so the release is seen from tick 9 on.
    fake_events.push_back({start + 70000, KEY_THROTTLE, false});  // between ticks 8 and 9
    frame_work_microseconds = 125000;
    ASSERT_EQ(pass(), 16);
    std::vector<float> expected(16, 0.0f);
    // Entry tick − 1 because the first step of the pass is tick 1.
    for (int tick = 4; tick <= 8; tick++)
        expected[tick - 1] = 1.0f;
    EXPECT_EQ(throttle_per_step, expected);
}

// Stamped 500 ms, well after this 125 ms frame, yet the test expects it applied in the last of the
// 16 ticks and nowhere earlier.
TEST_F(MainLoop, EventsStampedAfterTheFrameStillArriveInItsLastTick)
{
    long long start = fake_microseconds;
    fake_events.push_back({start + 500000, KEY_THROTTLE, true});
    frame_work_microseconds = 125000;
    pass();
    EXPECT_EQ(throttle_per_step.back(), 1.0f);
    EXPECT_EQ(std::count(throttle_per_step.begin(), throttle_per_step.end(), 1.0f), 1);
}

// Step acts only while paused, and then runs exactly one world step immediately inside
// handle_event. A paused pass runs no ticks.
TEST_F(MainLoop, PauseHoldsTheWorldButStepRunsOneTick)
{
    frame_work_microseconds = 125000;
    press(KEY_STEP);  // not paused: nothing
    EXPECT_EQ(world_steps, 0);
    press(KEY_PAUSE);
    EXPECT_TRUE(loop_state.paused);
    EXPECT_EQ(pass(), 0);
    press(KEY_STEP);
    EXPECT_EQ(world_steps, 1);
    press(KEY_PAUSE);
    EXPECT_FALSE(loop_state.paused);
    EXPECT_EQ(pass(), 16);
}

TEST_F(MainLoop, PauseDoesNothingWhenConnected)
{
    hook_connected = true;
    press(KEY_PAUSE);
    EXPECT_FALSE(loop_state.paused);
}

// Both clock settings keep server_tick − race_tick at 1, which the comment below calls lag 0. So
// only server_tick reaching 1 changes the outcome from 0 to 16 ticks.
TEST_F(MainLoop, ConnectedWorldWaitsForTheServersFirstTick)
{
    hook_connected = true;
    // Static because the captureless lambda cannot reach a local. It is reassigned below, so a
    // rerun of the test starts from zero.
    static NetClock clock;
    clock = {};
    hooks.net_clock = [](NetClock *out) {
        *out = clock;
        return true;
    };
    frame_work_microseconds = 125000;
    clock.server_tick = 0;
    clock.race_tick = -1;  // lag 0: the advance is untouched
    EXPECT_EQ(pass(), 0);
    clock.server_tick = 1;
    clock.race_tick = 0;
    EXPECT_EQ(pass(), 16);
}

TEST_F(MainLoop, NetworkClockFactor)
{
    // Every expected value is exact in binary floating point, which makes EXPECT_DOUBLE_EQ
    // suitable here.
    EXPECT_DOUBLE_EQ(network_clock_factor(-2, true), 0.5);
    EXPECT_DOUBLE_EQ(network_clock_factor(-0.5, true), 0.75);
    EXPECT_DOUBLE_EQ(network_clock_factor(0.5, false), 2.5);
    EXPECT_DOUBLE_EQ(network_clock_factor(3, false), 4);
    EXPECT_DOUBLE_EQ(network_clock_factor(0.0625, true), 1.0625);
    EXPECT_DOUBLE_EQ(network_clock_factor(1, true), 1.125);
}

// Left and right share one axis with mirrored ranges given as fractions of full scale. Raw 16384
// is about 0.5, mapped to (0.5 − 0.0625) / (0.9375 − 0.0625) = 0.5; 1000 is about 0.03, below the
// 0.0625 threshold.
TEST_F(MainLoop, ControlValuesFromKeysAndAxes)
{
    int steer_axis = 0, lean_axis = 0;
    ControlBinding &left = loop_state.riding_bindings[0];
    left.kind = BINDING_AXIS;
    left.axis = &steer_axis;
    left.low = 0.0625;
    left.high = 0.9375;
    ControlBinding &right = loop_state.riding_bindings[1];
    right.kind = BINDING_AXIS;
    right.axis = &steer_axis;
    right.low = -0.0625;
    right.high = -0.9375;
    ControlBinding &lean_forward = loop_state.riding_bindings[10];
    lean_forward.kind = BINDING_AXIS;
    lean_forward.axis = &lean_axis;
    lean_forward.low = 0.0625;
    lean_forward.high = 0.9375;
    bind_key(loop_state.riding_bindings[11], 0x1000 + 50);  // "Lean Backward"

    struct {
        int steer_raw, lean_raw;
        bool lean_back_key;
        float steer, lean;
    } const cases[] = {
        {0, 0, false, 0, 0},
        {16384, 0, false, (0.5f - 0.0625f) / 0.875f, 0},      // left half way
        {-16384, 0, false, -(0.5f - 0.0625f) / 0.875f, 0},    // right half way
        {32767, 0, false, 1, 0},                               // beyond the range: clamped
        {1000, 0, false, 0, 0},                                // inside the dead zone
        {0, 32767, true, 0, 0},                                // forward and back cancel
        {0, 0, true, 0, 1},
    };
    for (const auto &c : cases) {
        fake_axes[&steer_axis] = c.steer_raw;
        fake_axes[&lean_axis] = c.lean_raw;
        // Each case sets the lean-back key through handle_event, so the binding's pressed flag
        // matches the case. The first case releases it.
        handle_event(&loop_state, &hooks, 0x1000 + 50, c.lean_back_key);
        // Axes are read through the reader passed in, so the fake_axes values set above are the
        // ones used.
        compute_control_values(&loop_state, fake_read_axis);
        EXPECT_NEAR(loop_state.controls[CONTROL_STEER], c.steer, 1e-3) << c.steer_raw;
        EXPECT_NEAR(loop_state.controls[CONTROL_LEAN], c.lean, 1e-3) << c.lean_raw;
    }
}

TEST(RiderControls, ClutchEngagesAtMostFourPerSecond)
{
    LoopOptions options;
    RiderInputs inputs;
    float controls[CONTROL_COUNT] = {};
    controls[CONTROL_CLUTCH] = 1;
    apply_rider_controls(controls, options, 0, &inputs);
    EXPECT_EQ(inputs.clutch, 0);  // pulling the lever opens the clutch at once
    controls[CONTROL_CLUTCH] = 0;
    for (int tick = 1; tick <= 32; tick++) {
        apply_rider_controls(controls, options, 0, &inputs);
        // Each tick adds 4 × SIM_STEP = 1/32, so the clutch reaches 1 at tick 32 and the min keeps
        // the expectation there.
        EXPECT_NEAR(inputs.clutch, std::min(1.0, tick * 4 * SIM_STEP), 1e-6);
    }
    EXPECT_EQ(inputs.clutch, 1);
    controls[CONTROL_CLUTCH] = 0.35f;  // wanted 0.6: lower, so at once
    apply_rider_controls(controls, options, 0, &inputs);
    EXPECT_NEAR(inputs.clutch, 0.6f, 1e-6);
}

TEST(RiderControls, StickySitDabTogglesOnRisingEdges)
{
    LoopOptions options;
    options.sticky_sit_dab = 1;
    RiderInputs inputs;
    float controls[CONTROL_COUNT] = {};
    float previous = 0;
    const float key[] = {1, 1, 0, 0, 1, 0, 0.4f, 0.6f};
    const float expected[] = {1, 1, 1, 1, 0, 0, 0, 1};
    // previous is the control value from the tick before. Going 0 → 0.4 does not toggle, but 0.4 →
    // 0.6 does, so an edge must cross a level between 0.4 and 0.6.
    for (size_t i = 0; i < std::size(key); i++) {
        controls[CONTROL_SIT_DAB] = key[i];
        apply_rider_controls(controls, options, previous, &inputs);
        previous = key[i];
        EXPECT_EQ(inputs.sit_dab, expected[i]) << i;
    }
    // Without the sticky option the control passes straight through.
    options.sticky_sit_dab = 0;
    controls[CONTROL_SIT_DAB] = 0.25f;
    apply_rider_controls(controls, options, previous, &inputs);
    EXPECT_EQ(inputs.sit_dab, 0.25f);
}

TEST(RiderControls, SteeringShiftAndPlainInputs)
{
    LoopOptions options;  // "Reversed Steering" Yes by default
    RiderInputs inputs;
    // A positional initialiser, so it depends on the order of the CONTROL_ values; the
    // expectations below show which slot feeds which input.
    float controls[CONTROL_COUNT] = {0.5f, 1, 0.25f, 0.75f, 0.6f, 0, 0, 1, -1};
    apply_rider_controls(controls, options, 0, &inputs);
    EXPECT_EQ(inputs.steer, -0.5f);
    EXPECT_EQ(inputs.throttle, 1);
    EXPECT_EQ(inputs.front_brake, 0.25f);
    EXPECT_EQ(inputs.rear_brake, 0.75f);
    EXPECT_EQ(inputs.shift, 1);
    EXPECT_EQ(inputs.back_up, 1);
    EXPECT_EQ(inputs.lean, -1);
    options.reversed_steering = 0;
    // A shift magnitude of 0.6 gives −1 or 1, while 0.5 below gives 0.
    controls[CONTROL_SHIFT] = -0.6f;
    apply_rider_controls(controls, options, 0, &inputs);
    EXPECT_EQ(inputs.steer, 0.5f);
    EXPECT_EQ(inputs.shift, -1);
    controls[CONTROL_SHIFT] = 0.5f;
    apply_rider_controls(controls, options, 0, &inputs);
    EXPECT_EQ(inputs.shift, 0);
}

TEST_F(MainLoop, ControlsReachTheFollowedLocalBikeEachTick)
{
    // Static so the captureless bike_inputs lambda can return its address. It is reset at each
    // run.
    static RiderInputs bike;
    bike = RiderInputs();
    hooks.bike_inputs = [](LoopState *, int) { return &bike; };
    fake_events.push_back({fake_microseconds, KEY_THROTTLE, true});
    frame_work_microseconds = 20000;
    pass();
    EXPECT_EQ(bike.throttle, 1);
}

TEST_F(MainLoop, OpenMenuKeepsTheLocalBikesControls)
{
    // With a menu open the control is still computed (1), but the test expects the bike's input to
    // stay 0.
    loop_state.menu_page = MENU_PAGE_MAIN;
    fake_events.push_back({fake_microseconds, KEY_THROTTLE, true});
    frame_work_microseconds = 20000;
    pass();
    EXPECT_EQ(loop_state.inputs.throttle, 0);
    EXPECT_EQ(loop_state.controls[CONTROL_THROTTLE], 1);
}

// Another rider followed in chase view: the riding keys move the orbit camera, not the bike.
// Pressed flags are set directly, so they hold through all 16 ticks.
TEST_F(MainLoop, ChaseViewOfAnotherRiderMovesTheOrbitCamera)
{
    hook_local = false;
    loop_state.view_mode = VIEW_CHASE;
    loop_state.riding_bindings[0].kind = BINDING_KEY;  // "Left"
    loop_state.riding_bindings[0].code = 0x1000 + 331;
    loop_state.riding_bindings[0].pressed = true;
    loop_state.riding_bindings[2].pressed = true;      // throttle: closer
    frame_work_microseconds = 125000;
    pass();
    // 16 ticks at π/512 each; the distance shrinks by 1/64 per tick, from 10 to 9.75.
    EXPECT_NEAR(loop_state.orbit_angle, 16 * M_PI / 512, 1e-9);
    EXPECT_NEAR(loop_state.orbit_distance, 10 - 16.0 / 64, 1e-9);
    EXPECT_EQ(loop_state.inputs.throttle, 0);

    // Starting just below π, one 16-tick pass (about 0.098 rad) goes past π and must wrap. 0.26 −
    // 0.25 would fall to 0.01, but the test expects it held at 0.25.
    loop_state.orbit_angle = M_PI - 0.001;
    loop_state.orbit_distance = 0.26;
    pass();
    EXPECT_LT(loop_state.orbit_angle, 0);  // wrapped
    EXPECT_DOUBLE_EQ(loop_state.orbit_distance, 0.25);
}

TEST(ViewMode, Rules)
{
    struct {
        int mode;
        bool track, bike;
        int expected;
    } const cases[] = {
        {VIEW_TITLE, true, true, VIEW_RIDER},   // a track was just loaded
        {VIEW_TITLE, false, true, VIEW_TITLE},
        {VIEW_TV, true, true, VIEW_TV},         // the player too may be watched on TV
        {VIEW_CHASE, true, true, VIEW_CHASE},
        {VIEW_EDITOR, true, true, VIEW_EDITOR},
        {VIEW_RIDER, true, true, VIEW_RIDER},
        {VIEW_RIDER, true, false, VIEW_TV},     // nobody to ride with
        {VIEW_CHASE, false, false, VIEW_TITLE},
    };
    // As the cases show, a missing track always gives the title view and a missing bike turns
    // rider view into TV; other modes stay.
    for (const auto &c : cases)
        EXPECT_EQ(fix_view_mode(c.mode, c.track, c.bike), c.expected) << c.mode << " " << c.track << c.bike;

    // The second argument decides whether the editor is part of the cycle; the title view never
    // leaves by this path.
    EXPECT_EQ(next_view_mode(VIEW_RIDER, false), VIEW_CHASE);
    EXPECT_EQ(next_view_mode(VIEW_RIDER, true), VIEW_EDITOR);
    EXPECT_EQ(next_view_mode(VIEW_EDITOR, true), VIEW_CHASE);
    EXPECT_EQ(next_view_mode(VIEW_CHASE, true), VIEW_TV);
    EXPECT_EQ(next_view_mode(VIEW_TV, true), VIEW_RIDER);
    EXPECT_EQ(next_view_mode(VIEW_TITLE, true), VIEW_TITLE);
}

// Leaving the editor calls lift_bikes once; entering it does not.
TEST_F(MainLoop, TabCyclesViewsAndLiftsBikesLeavingTheEditor)
{
    loop_state.editor_enabled = true;
    loop_state.view_mode = VIEW_RIDER;
    press(EVENT_TAB);
    EXPECT_EQ(loop_state.view_mode, VIEW_EDITOR);
    EXPECT_EQ(lifts, 0);
    press(EVENT_TAB);
    EXPECT_EQ(loop_state.view_mode, VIEW_CHASE);
    EXPECT_EQ(lifts, 1);
    loop_state.view_mode = VIEW_TITLE;
    press(EVENT_TAB);
    EXPECT_EQ(loop_state.view_mode, VIEW_TITLE);
}

TEST_F(MainLoop, TabCyclesEveryViewWhileRidingAndTheKeysStillRide)
{
    // The local player rides; every pass keeps the view Tab chose.
    static RiderInputs bike;
    // tv_throttle starts at −1 so that "never called" differs from "called with throttle 0".
    static int tv_ticks;
    static float tv_throttle;
    bike = RiderInputs();
    tv_ticks = 0;
    tv_throttle = -1;
    hooks.bike_inputs = [](LoopState *, int) { return &bike; };
    hooks.tv_controls = [](LoopState *, const float *controls, bool) {
        tv_ticks++;
        tv_throttle = controls[CONTROL_THROTTLE];
    };
    frame_work_microseconds = 20000;
    loop_state.view_mode = VIEW_RIDER;
    // editor_enabled is not set in this test, so the cycle runs rider, chase, TV, rider with no
    // editor step.
    for (int expected : {VIEW_CHASE, VIEW_TV, VIEW_RIDER, VIEW_CHASE}) {
        press(EVENT_TAB);
        pass();
        EXPECT_EQ(loop_state.view_mode, expected);
        if (expected == VIEW_TV) {
            // On TV the throttle still rides the bike; the cameras get no
            // controls of their own and follow by themselves.
            fake_events.push_back({fake_microseconds, KEY_THROTTLE, true});
            pass();
            EXPECT_EQ(bike.throttle, 1);
            EXPECT_GT(tv_ticks, 0);
            EXPECT_EQ(tv_throttle, 0);
            // Queued release, so the next pass lets go of the throttle, which the final check
            // expects.
            fake_events.push_back({fake_microseconds, KEY_THROTTLE, false});
        }
    }
    EXPECT_EQ(bike.throttle, 0);
}

TEST_F(MainLoop, EscapeAndMenusTakeKeys)
{
    // Escape opens the main menu. While it is open, hot keys go to menu_key instead of acting, and
    // escape again closes it (page −1).
    press(loop_state.esc_code);
    EXPECT_EQ(loop_state.menu_page, MENU_PAGE_MAIN);
    press(KEY_PAUSE);
    EXPECT_FALSE(loop_state.paused);  // the menu got it
    EXPECT_EQ(menu_keys, std::vector<uint32_t>{KEY_PAUSE});
    press(loop_state.esc_code);
    EXPECT_EQ(loop_state.menu_page, -1);
    press(KEY_CHAT);
    EXPECT_EQ(loop_state.menu_page, MENU_PAGE_CONSOLE);
}

TEST_F(MainLoop, EscapeTheMenusTakeLeavesThemOpen)
{
    static int open_lists;
    open_lists = 1;
    // Returns true once, meaning something inside the menus took the escape, then false so the
    // menus themselves close.
    hooks.menu_escape = [](LoopState *) { return open_lists-- > 0; };
    press(loop_state.esc_code);  // no page shown: the menus open, the hook is not asked
    EXPECT_EQ(loop_state.menu_page, MENU_PAGE_MAIN);
    EXPECT_EQ(open_lists, 1);
    press(loop_state.esc_code);  // the list closes, the menus stay
    EXPECT_EQ(loop_state.menu_page, MENU_PAGE_MAIN);
    press(loop_state.esc_code);  // then the menus close as before
    EXPECT_EQ(loop_state.menu_page, -1);
    EXPECT_TRUE(menu_keys.empty());  // esc is never handed on as a menu key
}

TEST_F(MainLoop, TitleViewIgnoresHotKeys)
{
    loop_state.view_mode = VIEW_TITLE;
    press(KEY_PAUSE);
    press(KEY_SKIP);
    EXPECT_FALSE(loop_state.paused);
    EXPECT_EQ(skips, 0);
}

// skips holds the net seconds: two skips and one rewind must leave 1.
TEST_F(MainLoop, RewindAndSkip)
{
    press(KEY_SKIP);
    press(KEY_SKIP);
    press(KEY_REWIND);
    EXPECT_EQ(skips, 1);
}

TEST_F(MainLoop, CloseButtonQuits)
{
    fake_events.push_back({fake_microseconds, EVENT_CLOSE, true});
    frame_work_microseconds = 20000;
    EXPECT_FALSE(main_loop_pass(&loop_state, &platform, &hooks));
}

// Next and Previous walk the running order 5, 2, 9 and stop at either end without wrapping.
TEST_F(MainLoop, BikeSwitchingFollowsTheRunningOrder)
{
    hook_local = false;
    loop_state.followed_slot = 2;
    press(KEY_NEXT);
    EXPECT_EQ(loop_state.followed_slot, 9);
    press(KEY_NEXT);
    EXPECT_EQ(loop_state.followed_slot, 9);
    press(KEY_PREVIOUS);
    press(KEY_PREVIOUS);
    EXPECT_EQ(loop_state.followed_slot, 5);
    press(KEY_PREVIOUS);
    EXPECT_EQ(loop_state.followed_slot, 5);

    hook_local = true;  // racing: no spying on others
    press(KEY_NEXT);
    EXPECT_EQ(loop_state.followed_slot, 5);
    // A local rider can switch bikes only with the spy option on.
    loop_state.options.spy = 1;
    press(KEY_NEXT);
    EXPECT_EQ(loop_state.followed_slot, 2);
}

TEST(Screenshot, NumberingFollowsTheLargestPresent)
{
    // Only names with digits right after "screenshot" count. Trailing text does not matter
    // ("screenshot12extra" counts as 12), and "shot99.png" is ignored, or the result would be 100.
    const char *none[] = {"config", "demos/a.zvdemo", nullptr};
    EXPECT_EQ(next_screenshot_number(none), 1);
    const char *seven[] = {"config", "screenshot003.png", "screenshot007.ppm", "screenshots.txt", nullptr};
    EXPECT_EQ(next_screenshot_number(seven), 8);
    const char *odd[] = {"screenshot-4.png", "screenshot 9.png", "screenshot12extra", "shot99.png", nullptr};
    EXPECT_EQ(next_screenshot_number(odd), 13);
    // A number too large for an int must still yield a result above 1.
    const char *huge[] = {"screenshot99999999999999999999.png", nullptr};
    EXPECT_GT(next_screenshot_number(huge), 1);
    EXPECT_EQ(next_screenshot_number(nullptr), 1);
}

TEST_F(MainLoop, ScreenshotKeySavesAndPosts)
{
    // Saves under the current counter, then advances it only on success. The name is zero-padded
    // to three digits.
    loop_state.screenshot_counter = 8;
    press(KEY_SCREENSHOT);
    EXPECT_EQ(saved_screenshots, std::vector<int>{8});
    EXPECT_STREQ(message_log_line(0), "Saved \"screenshot008.png\"");
    EXPECT_EQ(loop_state.screenshot_counter, 9);

    screenshot_saves = false;
    press(KEY_SCREENSHOT);
    EXPECT_STREQ(message_log_line(0), "Couldn't save \"screenshot009.png\"");
    EXPECT_EQ(loop_state.screenshot_counter, 9);

    // In the editor view the key saves nothing.
    loop_state.view_mode = VIEW_EDITOR;
    press(KEY_SCREENSHOT);
    EXPECT_EQ(saved_screenshots.size(), 2u);
}

TEST(TvCamera, DigitChoosesTheCamera)
{
    // Digit d picks camera d − 1, clamped to the last camera. Digit 0, or a track without cameras,
    // gives −1.
    EXPECT_EQ(tv_camera_for_digit(0, 5), -1);
    EXPECT_EQ(tv_camera_for_digit(2, 5), 1);
    EXPECT_EQ(tv_camera_for_digit(9, 3), 2);
    EXPECT_EQ(tv_camera_for_digit(4, 0), -1);
}

TEST_F(MainLoop, DigitKeysSetTheTvCamera)
{
    // Digits are sent as their character codes; with three cameras '9' clamps to index 2.
    press('3');
    EXPECT_EQ(loop_state.tv_camera, 2);
    press('9');
    EXPECT_EQ(loop_state.tv_camera, 2);
    press('0');
    EXPECT_EQ(loop_state.tv_camera, -1);
}

TEST(Sound, Volumes)
{
    LoopState state;
    // Base volume is 1.0 with no menu page shown. With a page open, it is 0 when the bool is true
    // and 0.25 when false; the volume option 5 gives 0.5 and pausing gives 0.
    EXPECT_DOUBLE_EQ(sound_base_volume(&state, true), 1.0);
    state.menu_page = 0;
    EXPECT_DOUBLE_EQ(sound_base_volume(&state, true), 0.0);
    EXPECT_DOUBLE_EQ(sound_base_volume(&state, false), 0.25);
    state.menu_page = -1;
    state.options.volume = 5;
    EXPECT_DOUBLE_EQ(sound_base_volume(&state, false), 0.5);
    state.paused = true;
    EXPECT_DOUBLE_EQ(sound_base_volume(&state, false), 0.0);
    // With these arguments slot_volume gives 0.4, 0.5, or 0 when the last bool is set.
    EXPECT_DOUBLE_EQ(slot_volume(0.5, false, false, 8), 0.4);
    EXPECT_DOUBLE_EQ(slot_volume(0.5, true, false, 8), 0.5);
    EXPECT_DOUBLE_EQ(slot_volume(0.5, true, true, 8), 0.0);
}

} // namespace
