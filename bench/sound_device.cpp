// The audio device's thread under a 40-bike race: the race runs headless in
// real time (frames at 60 Hz, ticks at 128 Hz), each frame updates the 40
// engine sounds as the game does, and the device thread mixes on its own
// (SDL_AUDIODRIVER=dummy unless set). Prints how often that thread came late
// enough for the device to run dry (audio_underruns, target 0).
//
// usage: bench_sound_device [SECONDS]   (default 60; 600 for the full run)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sound/audio.h"
#include "sound/slot_sounds.h"
#include "sound/sound_output.h"
#include "track/track.h"

namespace {

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Riders bunched at part throttle, weaving: every engine keeps changing.
void ride(int slot, Bike *bike)
{
    bool going = sim_race.tick >= sim_race.start_tick;
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, going ? (bike_speed_mph(bike) < 25 ? 0.6f : 0.1f) : 0);
    bike_set_front_brake(bike, going ? 0 : 1);
    bike_set_rear_brake(bike, going ? 0 : 1);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike) + 0.1 * sin(sim_race.tick * 0.01 + slot)));
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 60;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ZV_HOME", ZV_BUILD_DIR, 0);
    char home[] = "/tmp/zvbench-XXXXXX";
    if (mkdtemp(home))
        setenv("XDG_DATA_HOME", home, 1);
    if (!sound_start(nullptr, false)) {
        fprintf(stderr, "bench_sound_device: no audio device\n");
        return 1;
    }
    if (!sim_world_create())
        return 1;
    race_hooks.control = ride;
    requested_track_id = "rabbithill";
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < 40; s++)
        lineup[s] = LINEUP_STAND_IN;
    sim_race.tick = 1;
    if (!race_reset(lineup.data(), false, 0, 0, 1000, 1)) {
        fprintf(stderr, "bench_sound_device: cannot load rabbithill from %s\n", ZV_BUILD_DIR);
        return 1;
    }
    for (RaceSlot &slot : race.slots)
        if (slot.bike)
            slot.bike->options |= OPTION_AUTO_SHIFT;
    for (int s = 0; s < MAX_SLOTS; s++)
        engine_sound_inputs.volume[s] = s == 0 ? 1.0f : 0.8f;

    const double frame = 1.0 / 60;
    double start = now_s(), simulated = 0, update_s = 0, longest_update_ms = 0;
    long frames = 0, ticks = 0, late_frames = 0;
    while (now_s() - start < seconds) {
        double frame_start = now_s();
        // The frame's sound update, as the main loop makes it.
        engine_sound_inputs.listener = listener_at_bike(race.slots[0].bike);
        update_engine_sounds();
        double spent = now_s() - frame_start;
        update_s += spent;
        longest_update_ms = fmax(longest_update_ms, spent * 1000);
        // The ticks that are due, at most 1/8 s of them per frame as in the
        // game: a machine that cannot keep up slows the race, not the frames.
        double target = now_s() - start;
        if (target - simulated > 0.125)
            simulated = target - 0.125;
        while (simulated + SIM_STEP <= target) {
            world_step();
            simulated += SIM_STEP;
            ticks++;
        }
        frames++;
        double left = frame - (now_s() - frame_start);
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
        else
            late_frames++;
    }
    AudioDeviceStats stats = audio_device_stats();
    sound_stop();
    printf("audio_run_s=%.0f\n", seconds);
    printf("audio_bikes=40\n");
    printf("audio_callbacks=%ld\n", stats.callbacks);
    printf("audio_buffer_ms=%.1f\n", stats.buffer_ms);
    printf("audio_underruns=%ld\n", stats.underruns);
    printf("audio_longest_gap_ms=%.1f\n", stats.longest_gap_ms);
    printf("audio_longest_fill_ms=%.2f\n", stats.longest_fill_ms);
    printf("sound_update_ms_per_frame_40=%.3f\n", frames ? update_s / frames * 1000 : 0);
    printf("sound_update_longest_ms=%.2f\n", longest_update_ms);
    printf("frames=%ld\n", frames);
    printf("late_frames=%ld\n", late_frames);
    printf("ticks=%ld\n", ticks);
    clear_race_record();
    free_track();
    sim_world_destroy();
    return 0;
}
