// zorvex-race: runs a race on a track of the data set without a window,
// prints its progress and the final order, and writes the results file.
// The key-pressing rider stands in for the human slot and for any slot the
// line-up names "key"; robot slots ride the track's riding lines. With
// --learn the stand-ins' rides become candidate lines and the lines file of
// the skill is rewritten at the end, so key riders can teach the robots.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_check.h"
#include "race_wav.h"
#include "keyrider/key_rider.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "race/demo.h"
#include "race/off_course.h"
#include "race/race.h"
#include "race/results.h"
#include "robot/autopilot.h"
#include "robot/robot.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/shape.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/bike_setup.h"

namespace {

struct Options {
    std::string track = "rabbithill";
    std::string lineup = "human";
    long laps = 2;
    long minutes = 0;
    long skill = 1;
    long seed = 0;
    long ticks = 0;  // 0: until the race is over (at most an hour of race clock)
    std::string results;
    long progress = 10;  // seconds of race clock between progress lines
    std::string record, play;  // demo files
    long learn = 0;      // riding lines are learned and saved
    long practice = 0;   // every robot rides as "tester"
    std::string wav;     // engine sounds rendered here
    long follow = -1;    // the WAV's listener rides with this slot; -1 the first rider
    long pace = 100;     // percent: the key riders' speeds (varied per rider when learning)
    long trace = -1;     // a robot slot whose autopilot is printed every eighth of a second
    long crashes = 0;    // print where and how each robot crashes
    long time_trial = 0; // a time trial: the key rider alone, laps kept as "<track>/lastlap" and "fastlap"
};

enum OptionKind { TEXT, NUMBER, SKILL, FLAG };

struct OptionSpec {
    const char *name;
    OptionKind kind;
    std::string Options::*text;
    long Options::*number;
    long min, max;
    const char *help;
};

const OptionSpec option_table[] = {
    {"--track", TEXT, &Options::track, nullptr, 0, 0, "DIR      track directory of the data set (rabbithill)"},
    {"--lineup", TEXT, &Options::lineup, nullptr, 0, 0, "KINDS   kinds per slot: human, key, empty, robot; KIND*N repeats"},
    {"--laps", NUMBER, nullptr, &Options::laps, 1, 999, "N         laps (2)"},
    {"--minutes", NUMBER, nullptr, &Options::minutes, 0, 600, "M      race length in minutes, 0 = laps only (0)"},
    {"--skill", SKILL, nullptr, &Options::skill, 0, 2, "S        robot skill: novice, amateur or expert (amateur)"},
    {"--seed", NUMBER, nullptr, &Options::seed, 0, INT_MAX, "N         the race's random seed (0)"},
    {"--ticks", NUMBER, nullptr, &Options::ticks, 1, INT_MAX, "N        stop after N ticks"},
    {"--results", TEXT, &Options::results, nullptr, 0, 0, "FILE   results file (default: results.txt in the home directory)"},
    {"--progress", NUMBER, nullptr, &Options::progress, 1, 3600, "S   seconds of race clock between progress lines (10)"},
    {"--record", TEXT, &Options::record, nullptr, 0, 0, "FILE    record a demo, and FILE.check beside it"},
    {"--play", TEXT, &Options::play, nullptr, 0, 0, "FILE      play a demo (no other riders) and compare it with FILE.check"},
    {"--learn", FLAG, nullptr, &Options::learn, 0, 0, "          learn riding lines from the stand-ins and robots; save them at the end"},
    {"--wav", TEXT, &Options::wav, nullptr, 0, 0, "FILE       render the engine sounds into a WAV file (16-bit mono, 88320 Hz)"},
    {"--follow", NUMBER, nullptr, &Options::follow, 0, MAX_SLOTS - 1, "N       slot the WAV's listener rides with (the first rider)"},
    {"--practice", FLAG, nullptr, &Options::practice, 0, 0, "       every robot explores the least-tried lines (\"tester\")"},
    {"--trace", NUMBER, nullptr, &Options::trace, 0, MAX_SLOTS - 1, "N        print robot N's autopilot every 1/8 s"},
    {"--crashes", FLAG, nullptr, &Options::crashes, 0, 0, "        print where and how each robot crashes"},
    {"--time-trial", FLAG, nullptr, &Options::time_trial, 0, 0, "     a time trial of the key rider (until --ticks): its laps become the track's ghost"},
    {"--pace", NUMBER, nullptr, &Options::pace, 30, 200, "P         key riders' speeds in percent (100); with --learn each rider also varies pace and line"},
};

const char *const skill_names[3] = {"novice", "amateur", "expert"};

void usage(FILE *out)
{
    fprintf(out, "usage: zorvex-race [options]\n");
    for (const OptionSpec &o : option_table)
        fprintf(out, "  %s %s\n", o.name, o.help);
}

bool parse_number(const char *text, long min, long max, long *value)
{
    errno = 0;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < min || v > max)
        return false;
    *value = v;
    return true;
}

// 0 on success, else the exit status (the message already printed).
int parse_options(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help")) {
            usage(stdout);
            exit(0);
        }
        const OptionSpec *spec = nullptr;
        for (const OptionSpec &s : option_table)
            if (!strcmp(argv[i], s.name))
                spec = &s;
        if (!spec) {
            fprintf(stderr, "zorvex-race: unknown option '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
        if (spec->kind == FLAG) {
            o->*spec->number = 1;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zorvex-race: %s needs a value\n", spec->name);
            return 2;
        }
        const char *value = argv[++i];
        bool ok = true;
        if (spec->kind == TEXT) {
            ok = *value != 0;
            if (ok)
                o->*spec->text = value;
        } else if (spec->kind == SKILL) {
            ok = false;
            for (long k = 0; k < 3; k++)
                if (!strcmp(value, skill_names[k]))
                    o->skill = k, ok = true;
        } else {
            ok = parse_number(value, spec->min, spec->max, &(o->*spec->number));
        }
        if (!ok) {
            fprintf(stderr, "zorvex-race: bad value '%s' for %s\n", value, spec->name);
            return 2;
        }
    }
    return 0;
}

struct KindName {
    const char *name;
    int kind;
};
const KindName kind_names[] = {
    {"empty", LINEUP_EMPTY}, {"human", LINEUP_HUMAN}, {"key", LINEUP_STAND_IN},
    {"robot", LINEUP_ROBOT}, {"robot125", LINEUP_ROBOT_125}, {"robot250", LINEUP_ROBOT_250},
};

// "human,key*3,empty" into slot kinds; 0 or the exit status.
int parse_lineup(const std::string &text, int lineup[MAX_SLOTS])
{
    for (int s = 0; s < MAX_SLOTS; s++)
        lineup[s] = LINEUP_EMPTY;
    int slot = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? text.size() + 1 : comma + 1;
        long count = 1;
        size_t star = item.find('*');
        if (star != std::string::npos) {
            if (!parse_number(item.c_str() + star + 1, 1, MAX_SLOTS, &count)) {
                fprintf(stderr, "zorvex-race: bad count in line-up item '%s'\n", item.c_str());
                return 2;
            }
            item.resize(star);
        }
        int kind = -1;
        for (const KindName &k : kind_names)
            if (item == k.name)
                kind = k.kind;
        if (kind < 0) {
            fprintf(stderr, "zorvex-race: unknown line-up kind '%s' (human, key, empty, robot, robot125, robot250)\n",
                    item.c_str());
            return 2;
        }
        if (slot + count > MAX_SLOTS) {
            fprintf(stderr, "zorvex-race: the line-up names more than %d slots\n", MAX_SLOTS);
            return 2;
        }
        for (long k = 0; k < count; k++)
            lineup[slot++] = kind;
    }
    return 0;
}

// Per process: one key rider for every slot.
KeyRider key_riders[MAX_SLOTS];

// Stand-ins wait at the gate with the brakes on, then ride the gates.
void key_control(int slot, Bike *bike)
{
    key_rider_race_tick(&key_riders[slot], slot, bike);
}

// How far any body of the field has sunk below the ground, beyond its own
// size (ft; <= 0 when none has).
double deepest_sinking()
{
    double deepest = -1e9;
    static const int shape_of_body[BIKE_BODIES] = {SHAPE_FRAME,    SHAPE_FRONT_WHEEL, SHAPE_REAR_WHEEL, SHAPE_FORK_UPPER,
                                                   SHAPE_FORK_LOWER, SHAPE_SWINGARM,  SHAPE_RIDER};
    for (const RaceSlot &slot : race.slots) {
        const Bike *bike = slot.bike;
        if (!bike)
            continue;
        for (int b = 0; b < BIKE_BODIES; b++) {
            const dReal *p = dBodyGetPosition(bike->bodies[b]);
            const CollisionShape *shape = bike->shapes[shape_of_body[b]];
            double extent = shape ? shape->bounding_radius : 0;
            if (b == BODY_FRONT_WHEEL || b == BODY_REAR_WHEEL) {
                const WheelState &w = bike->wheels[b == BODY_FRONT_WHEEL ? 0 : 1];
                extent = w.major_radius + w.minor_radius;
            }
            double below = terrain_height_at(track.terrain, (float)p[0], (float)p[2]) - p[1] - extent;
            if (below > deepest)
                deepest = below;
        }
    }
    return deepest;
}

void print_time(double seconds)
{
    int ms = seconds > 0 ? (int)(seconds * 1000) : 0;
    printf("%3d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}

void print_final_order()
{
    bool final = race.over;
    const OrderEntry *order = final ? race.final_order : race.order;
    int count = final ? race.final_count : race.order_count;
    printf("%s order:\n", final ? "final" : "running");
    printf("%4s %4s %4s %-14s %4s %10s %4s %10s %7s %s\n", "pos", "slot", "no.", "bike", "laps", "total", "blap",
           "best", "crashes", "");
    for (int i = 0; i < count; i++) {
        const OrderEntry &e = order[i];
        const RaceSlot &slot = race.slots[e.slot];
        const GateHistory &h = race.gates[e.slot];
        int laps = final ? laps_of_count(e.passed) : lap_of(&h, nullptr);
        int lap = best_lap(&h, sim_race.start_tick);
        printf("%4d %4d %4s %-14s %4d ", i + 1, e.slot, slot.rider.number.c_str(),
               slot.bike ? bike_model_name(slot.bike) : "-", laps);
        print_time(e.passed > 0 ? (e.tick - sim_race.start_tick) * SIM_STEP : 0);
        printf(" %4d ", lap);
        print_time(lap_time(&h, lap, sim_race.start_tick));
        printf(" %7d %s", slot.bike ? slot.bike->crash_count : 0, h.finished ? "finished" : "");
        if (race.penalty[e.slot] > 0)
            printf(" (+%.2f s for cutting track)", race.penalty[e.slot]);
        printf("\n");
    }
}

// How long each robot's autopilot target has stood still while racing.
struct RobotFigures {
    int longest_still[MAX_SLOTS];  // ticks
    int crashes[MAX_SLOTS];        // crashes reported so far
    bool report_crashes;
};

// The frame's nose-up angle from its rear-pointing z axis, in radians.
double frame_pitch(const double az[3])
{
    return asin(std::max(-1.0, std::min(1.0, -az[1])));
}

// Where a robot's target lies from its bike: feet ahead and to the right.
void target_from_bike(const Bike *bike, const LineSample &t, double *ahead, double *aside)
{
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double ax[3], ay[3], az[3];
    frame_axes(bike, ax, ay, az);
    *ahead = -((t.x - p[0]) * az[0] + (t.z - p[2]) * az[2]);
    *aside = (t.x - p[0]) * ax[0] + (t.z - p[2]) * ax[2];
}

// A robot whose target has stood still 19 s (it walks from now on) or 40 s
// (it gives up on the target): where it is and what it does, to tell being
// tangled in a crowd from lying fallen, walking astray or waiting for a path.
void report_still_robot(int s, const char *what)
{
    const AutopilotState &a = autopilot_states[s];
    const Bike *bike = race.slots[s].bike;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double ax[3], ay[3], az[3];
    frame_axes(bike, ax, ay, az);
    printf("still %s: clock=%.1f slot %d at (%.0f, %.0f, %.0f) %.1f mph up=%.2f crashed=%d gates=%d", what,
           (sim_race.tick - sim_race.start_tick) * SIM_STEP, s, p[0], p[1], p[2], bike_speed_mph(bike), ay[1],
           bike->crash_timer > 0 ? 1 : 0, race.gates[s].passed);
    if (a.target < (int)a.path.size()) {
        const LineSample &t = a.path[a.target];
        double ahead, aside;
        target_from_bike(bike, t, &ahead, &aside);
        printf(" target %d/%d at (%.0f, %.0f, %.0f) %.0f ft ahead %.0f aside %.0f", a.target, (int)a.path.size(), t.x,
               t.y, t.z, hypot(t.x - p[0], t.z - p[2]), ahead, aside);
    } else {
        printf(" no path (%d samples, %d sections picked)", (int)a.path.size(), a.sections_picked);
    }
    printf(" recovery=%d\n", a.recovery);
}

// One robot's autopilot and controls, for following what it does.
void trace_robot(int s)
{
    const RaceSlot &slot = race.slots[s];
    if (!slot.bike || slot.controller != CONTROL_ROBOT)
        return;
    const AutopilotState &a = autopilot_states[s];
    const Bike *bike = slot.bike;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double ax[3], ay[3], az[3];
    frame_axes(bike, ax, ay, az);
    printf("trace %.2f (%.1f, %.1f, %.1f) head %.0f %.1f ft/s lean %.2f", (sim_race.tick - sim_race.start_tick) * SIM_STEP,
           p[0], p[1], p[2], atan2(-az[0], -az[2]) * 180 / M_PI, bike_speed_mph(bike) * 22 / 15, bike_lean_angle(bike));
    if (a.target < (int)a.path.size()) {
        const LineSample &t = a.path[a.target];
        double ahead, aside;
        target_from_bike(bike, t, &ahead, &aside);
        printf(" T %d/%d (%.0f, %.0f) %.1f ahead %.1f aside %.1f ft/s", a.target, (int)a.path.size(), t.x, t.z, ahead,
               aside, fabs(t.speed));
    }
    printf(" rec %d still %.1f | thr %.2f clu %.2f fb %.2f rb %.2f steer %.2f sit %.2f back %.2f gear %d crash %d gates %d"
           " | pitch %.2f wheels %d%d rpm %.0f\n",
           a.recovery, (sim_race.tick - a.target_tick) * SIM_STEP, bike->throttle, bike->clutch, bike->front_brake,
           bike->rear_brake, bike->steer, bike->sit, bike->back_up, bike->gear, bike->crash_timer,
           race.gates[s].passed, frame_pitch(az), bike->wheels[0].depth > 0 ? 1 : 0,
           bike->wheels[1].depth > 0 ? 1 : 0, bike_rpm(bike));
}

// A robot that has just crashed: where, how fast against its path's speed,
// in the air or not, leaning and pitched how far: to tell a landing gone
// wrong from a turn taken too fast or a bike ridden into another.
void report_crash(int s)
{
    const AutopilotState &a = autopilot_states[s];
    const Bike *bike = race.slots[s].bike;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double ax[3], ay[3], az[3];
    frame_axes(bike, ax, ay, az);
    printf("crash: clock=%.1f slot %d at (%.0f, %.0f, %.0f) %.1f ft/s lean %.2f pitch %.2f wheels %d%d gates=%d",
           (sim_race.tick - sim_race.start_tick) * SIM_STEP, s, p[0], p[1], p[2], bike_speed_mph(bike) * 22 / 15,
           bike_lean_angle(bike), frame_pitch(az), bike->wheels[0].depth > 0 ? 1 : 0,
           bike->wheels[1].depth > 0 ? 1 : 0, race.gates[s].passed);
    if (a.target < (int)a.path.size()) {
        const LineSample &t = a.path[a.target];
        double ahead, aside;
        target_from_bike(bike, t, &ahead, &aside);
        int airborne = 0;
        for (int k = std::max(0, a.target - 8); k < a.target; k++)
            airborne += a.path[k].speed < 0 ? 1 : 0;
        printf(" target speed %.1f ahead %.0f aside %.0f airborne samples %d of the last 8", fabs(t.speed), ahead,
               aside, airborne);
    }
    printf("\n");
}

void watch_robots(RobotFigures *f)
{
    for (int s = 0; s < MAX_SLOTS; s++) {
        const RaceSlot &slot = race.slots[s];
        if (!slot.bike || slot.controller != CONTROL_ROBOT || race.gates[s].finished)
            continue;
        if (slot.bike->crash_count > f->crashes[s]) {
            f->crashes[s] = slot.bike->crash_count;
            if (f->report_crashes)
                report_crash(s);
        }
        int since = sim_race.tick - std::max(autopilot_states[s].target_tick, sim_race.start_tick);
        f->longest_still[s] = std::max(f->longest_still[s], since);
        if (since == 19 * TICKS_PER_SECOND)
            report_still_robot(s, "19 s");
        else if (since == 40 * TICKS_PER_SECOND)
            report_still_robot(s, "40 s");
    }
}

// The robots' figures: finish share, stuck robots, lap times, crashes per lap.
void print_robot_figures(const RobotFigures &f)
{
    int starters = 0, finishers = 0, stuck = 0, crashes = 0, laps = 0;
    std::vector<double> lap_seconds;
    for (int s = 0; s < MAX_SLOTS; s++) {
        const RaceSlot &slot = race.slots[s];
        if (!slot.bike || slot.controller != CONTROL_ROBOT)
            continue;
        const GateHistory &h = race.gates[s];
        starters++;
        finishers += h.finished ? 1 : 0;
        stuck += f.longest_still[s] > 40 * TICKS_PER_SECOND ? 1 : 0;
        crashes += slot.bike->crash_count;
        int done = lap_of(&h, nullptr);
        laps += done;
        for (int k = 1; k <= done; k++) {
            float t = lap_time(&h, k, sim_race.start_tick);
            if (t > 0)
                lap_seconds.push_back(t);
        }
    }
    if (starters == 0)
        return;
    std::sort(lap_seconds.begin(), lap_seconds.end());
    double best = lap_seconds.empty() ? 0 : lap_seconds.front();
    double median = 0;
    if (!lap_seconds.empty()) {
        size_t n = lap_seconds.size();
        median = n % 2 ? lap_seconds[n / 2] : (lap_seconds[n / 2 - 1] + lap_seconds[n / 2]) / 2;
    }
    printf("robots=%d\n", starters);
    printf("finished_share=%.3f\n", (double)finishers / starters);
    printf("stuck_over_40s=%d\n", stuck);
    printf("best_lap_s=%.3f\n", best);
    printf("median_lap_s=%.3f\n", median);
    printf("crashes_per_rider_lap=%.3f\n", laps > 0 ? (double)crashes / laps : (double)crashes);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (int status = parse_options(argc, argv, &o))
        return status;
    int lineup[MAX_SLOTS];
    if (int status = parse_lineup(o.lineup, lineup))
        return status;
    int robots = 0;
    for (int kind : lineup)
        robots += kind == LINEUP_ROBOT || kind == LINEUP_ROBOT_125 || kind == LINEUP_ROBOT_250 ? 1 : 0;
    if (robots > ROSTER_SIZE)
        fprintf(stderr,
                "zorvex-race: the line-up names %d robots and the roster holds %d: robots past it ride again "
                "under new numbers (%d and up)\n",
                robots, ROSTER_SIZE, ROSTER_REUSE_NUMBER_BASE);
    if (!o.results.empty())
        results_file_name = o.results;

    if (!sim_world_create()) {
        fprintf(stderr, "zorvex-race: cannot create the dynamics world\n");
        return 1;
    }
    for (int s = 0; s < MAX_SLOTS; s++) {
        KeyRider &r = key_riders[s];
        key_rider_reset(&r);
        r.pace = o.pace / 100.0;
        if (o.learn) {
            // Teachers differ: a little faster or slower, a little left or
            // right of the gate line, so that sections get distinct lines.
            long k = s + o.seed;
            r.pace *= 1 + 0.06 * (k % 5 - 2);
            r.offset = 1.5 * ((s * 3 + o.seed) % 5 - 2);
        }
    }
    race_hooks.control = key_control;
    robot_settings.learn = o.learn != 0;
    robot_settings.practice = o.practice != 0;
    robot_install();
    requested_track_id = o.track;
    // The seed of the race is the clock race_reset finds.
    sim_race.tick = (int)o.seed;
    int length = (int)(o.minutes * 60 * TICKS_PER_SECOND);
    bool playing = !o.play.empty();
    if (playing) {
        // Playback only: every slot is the demo's; its header gives track, length and laps.
        for (int &kind : lineup)
            kind = LINEUP_EMPTY;
        demo_settings.playback_file = o.play;
        if (!check_play_begin(o.play))
            return 1;
    }
    if (!o.record.empty())
        demo_settings.record_file = o.record;
    bool time_trial = o.time_trial && !playing;
    if (playing && !demo_exists(o.play.c_str())) {
        fprintf(stderr, "zorvex-race: cannot open the demo '%s'\n", o.play.c_str());
        return 1;
    }
    // A time trial never ends by laps: it runs until --ticks.
    if (!race_reset(time_trial ? nullptr : lineup, playing, o.record.empty() ? 0 : 1, length,
                    time_trial ? 1000 : (int)o.laps, (int)o.skill)) {
        // The track asked for: the demo's when one is played, else --track.
        std::string asked = playing && demo_play.file ? demo_play.track : o.track;
        fprintf(stderr, "zorvex-race: cannot load the track '%s'%s%s\n", asked.c_str(),
                track_load_error.empty() ? "" : ": ", track_load_error.c_str());
        return 1;
    }
    // The race runs, but on other lines than the track's file holds: said.
    if (!lines_read_problem.empty())
        fprintf(stderr, "zorvex-race: %s\n", lines_read_problem.c_str());
    if (playing && !demo_play.file) {
        fprintf(stderr, "zorvex-race: cannot play '%s'%s%s\n", o.play.c_str(), demo_open_problem.empty() ? "" : ": ",
                demo_open_problem.c_str());
        return 1;
    }
    if (!o.record.empty() && (!recording() || !check_record_begin(o.record))) {
        fprintf(stderr, "zorvex-race: cannot record '%s'\n", o.record.c_str());
        return 1;
    }
    if (!o.wav.empty() && !race_wav_begin(o.wav, (int)o.follow))
        return 1;
    // The stand-ins ride the setup a player starts with: the menu defaults
    // with the Stability rule applied.
    BikeSetupItems setup;
    bike_setup_defaults(&setup);
    apply_stability(&setup, (int)setup.numbers[SETUP_STABILITY]);
    int bikes = 0;
    for (RaceSlot &slot : race.slots) {
        if (!slot.bike)
            continue;
        bikes++;
        if (slot.controller == CONTROL_ROBOT)
            continue;  // the autopilot sets its own aids
        if (slot.controller == CONTROL_HUMAN || slot.controller == CONTROL_STAND_IN)
            apply_setup(&setup, slot.bike, 0);
        // A keyboard rider's setup: the gearbox shifts itself, a foot goes down when stopped.
        slot.bike->options |= OPTION_AUTO_SHIFT | OPTION_DAB_WHEN_STOPPED;
    }
    printf("track=%s bikes=%d laps=%ld minutes=%ld seed=%ld start_tick=%d\n", track.id.c_str(), bikes, o.laps,
           o.minutes, o.seed, sim_race.start_tick);
    if (track.gates.checkpoints.empty())
        printf("the track has no timing gates: nobody can finish\n");

    long limit = o.ticks > 0 ? o.ticks : 3600L * TICKS_PER_SECOND;
    // A playback runs one tick past the recorded end: its gates are taken when
    // the bikes are posed, a tick after the race took them.
    if (playing)
        limit = check_end_tick() + 1 - sim_race.tick;
    long every = o.progress * TICKS_PER_SECOND;
    double deepest = -1e9;
    long ticks = 0;
    RobotFigures figures{};
    figures.report_crashes = o.crashes != 0;
    for (; ticks < limit && (playing || !race.over); ticks++) {
        world_step();
        race_wav_tick();
        watch_robots(&figures);
        if (o.trace >= 0 && sim_race.tick % 16 == 0)
            trace_robot((int)o.trace);
        check_record_tick();
        if (playing)
            check_play_tick();
        if (ticks % 16 == 0)
            deepest = fmax(deepest, deepest_sinking());
        if (sim_race.tick % every == 0 && race.order_count > 0) {
            const OrderEntry &leader = race.order[0];
            printf("clock=%.1f s leader=slot %d no. %s lap=%d gates=%d", (sim_race.tick - sim_race.start_tick) * SIM_STEP,
                   leader.slot, race.slots[leader.slot].rider.number.c_str(),
                   lap_of(&race.gates[leader.slot], nullptr), leader.passed);
            if (race.total_laps < LAPS_UNDETERMINED)
                printf(" of %d laps", race.total_laps);
            if (const Bike *bike = race.slots[leader.slot].bike) {
                const dReal *p = dBodyGetPosition(bike_frame_body(bike));
                printf(" at (%.0f, %.0f, %.0f) %.0f mph", p[0], p[1], p[2], bike_speed_mph(bike));
            }
            printf("\n");
            fflush(stdout);
        }
    }
    print_final_order();
    int crashes = 0, nonfinite = 0;
    for (const RaceSlot &slot : race.slots)
        if (slot.bike)
            crashes += slot.bike->crash_count, nonfinite += slot.bike->nonfinite_resets;
    printf("ticks=%ld\n", ticks);
    printf("race_over=%d\n", race.over ? 1 : 0);
    printf("results_written=%d\n", race.results_written ? 1 : 0);
    printf("pair_touches=%ld\n", race.pair_touches);
    printf("statue_touches=%ld\n", race.statue_touches);
    // A rider put back on the course counts a crash too.
    printf("crashes=%d\n", crashes);
    printf("put_backs=%ld\n", off_course.put_backs);
    printf("nonfinite_resets=%d\n", nonfinite);
    printf("deepest_below_ground_ft=%.3f\n", deepest);
    if (race.time_trial)
        printf("time_trial_last_lap_s=%.3f\ntime_trial_best_lap_s=%.3f\n", race.last_lap_ticks * SIM_STEP,
               race.best_lap_ticks * SIM_STEP);
    if (recording() && !o.record.empty()) {
        // The last states are taken now, whatever the tick: the check file ends here too.
        record_tick(true);
        if (!check_record_end()) {
            fprintf(stderr, "zorvex-race: cannot write '%s.check'\n", o.record.c_str());
            return 1;
        }
        stop_recording();
    }
    bool damaged_demo = playing && !demo_play.problem.empty();
    if (playing)
        check_play_report();
    if (damaged_demo)
        fprintf(stderr, "zorvex-race: %s\n", demo_play.problem.c_str());
    print_robot_figures(figures);
    if (!o.wav.empty() && !race_wav_end())
        return 1;
    // The lines learned in this race are saved as a race reset would save them.
    bool lines_failed = false;
    if (o.learn) {
        std::string saved = track.id + "/" + line_file_names[race.robot_skill];
        if (robot_lines_write()) {
            printf("lines_saved=%s\n", saved.c_str());
        } else {
            fprintf(stderr, "zorvex-race: cannot save the riding lines '%s': %s\n", saved.c_str(),
                    message_log_line(0) ? message_log_line(0) : "");
            lines_failed = true;
        }
    }
    bool over = race.over;
    // A race that ended without its results file has lost them.
    bool results_lost = over && !race.results_written;
    if (results_lost)
        fprintf(stderr, "zorvex-race: the results were not written%s%s\n", message_log_line(0) ? ": " : "",
                message_log_line(0) ? message_log_line(0) : "");
    clear_race_record();
    free_track();
    sim_world_destroy();
    if (lines_failed || results_lost || damaged_demo)
        return 1;
    if (over || playing)
        return 0;
    // Stopping at the asked tick is what was asked; running out of the hour is not.
    return o.ticks > 0 ? 0 : 1;
}
