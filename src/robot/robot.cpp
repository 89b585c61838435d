// Robot slots of a race and the per-step riding-line learning.
#include "robot/robot.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <cstring>

#include "race/gates.h"
#include "race/race.h"
#include "robot/autopilot.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "sim/setters.h"
#include "track/track.h"

RobotSettings robot_settings;
constexpr size_t LEARN_BUFFER_SAMPLES = 256;  // a minute of riding at four samples a second
LearnState learn_states[160];
int slot_personality[160];

// The race's hook has no result: the failure was reported by the writer.
static void lines_write_hook()
{
    robot_lines_write();
}

void robot_install()
{
    robot_hooks.assign = robot_assign;
    robot_hooks.placed = robot_placed;
    robot_hooks.lines_write = lines_write_hook;
    robot_hooks.lines_read = robot_lines_read;
    robot_hooks.drive = autopilot_step;
    robot_hooks.learn = robot_learn;
    robot_hooks.put_back = robot_put_back;
}

int robot_assign(int slot, int kind, int *cursor, RiderIdentity *rider)
{
    int pass = *cursor / ROSTER_SIZE;
    int entry = pick_robot(kind, race.robot_order, cursor);
    if (entry < 0 || slot < 0 || slot >= MAX_SLOTS)
        return 0;
    const RosterEntry &r = roster[entry];
    rider->model = r.model;
    rider->number = pass == 0 ? std::string(r.plate) : std::to_string(ROSTER_REUSE_NUMBER_BASE * pass + atoi(r.plate));
    rider->name = "Roborider";
    rider->gear = r.body ? r.body : "";
    rider->helmet = r.head ? r.head : "";
    rider->bike_graphics = r.bike ? r.bike : "";
    rider->wheel_graphics = r.wheels ? r.wheels : "";
    int personality = robot_settings.practice ? PERSONALITY_TESTER : personality_lookup(r.personality);
    slot_personality[slot] = personality;
    return personality;
}

void robot_placed(int slot, Bike *bike, int personality)
{
    if (slot < 0 || slot >= MAX_SLOTS)
        return;
    slot_personality[slot] = personality;
    bike_set_stop_wheelies(bike, 3);
    bike_set_front_antilock(bike, 1);
    bike_set_rear_antilock(bike, 1);
    bike_set_auto_shift(bike, 1);
    // Robots ride the physics a player starts with (arcade leaning on), the
    // physics the key-pressing riders that teach them ride too.
    bike_set_arcade(bike, 1);
    autopilot_reset(slot);
}

void robot_put_back(int slot, Bike *)
{
    if (slot < 0 || slot >= MAX_SLOTS || slot_personality[slot] <= 0)
        return;
    // A fresh path from where the bike stands, on the line of the section
    // it is in now: the old path still leads off the course.
    autopilot_reset(slot);
    AutopilotState &a = autopilot_states[slot];
    a.sections_picked = plain_gates_passed(race.gates[slot].passed);
    a.launched = true;
    a.target_tick = sim_race.tick;
}

bool robot_lines_write()
{
    bool ok = true;
    if (robot_settings.learn && track.terrain && line_store.skill_in_use >= 0 && !line_store.sets.empty()) {
        std::string name = "@" + track.id + "/" + line_file_names[line_store.skill_in_use];
        ok = write_lines_file(&line_store, name.c_str());
    }
    lines_clear(&line_store, 0, 0);
    line_store.skill_in_use = -1;
    return ok;
}

void robot_lines_read(int skill)
{
    const GateTables &t = track.gates;
    int first = t.checkpoints.empty() ? 0 : t.first_lap_plain;
    int lap = t.checkpoints.empty() ? 0 : t.normal_lap_plain;
    lines_load_for_race(&line_store, track.id, skill, first, lap);
    sim_race.realign_target = robot_realign_target;
    memset(slot_personality, 0, sizeof slot_personality);
    reset_learning(sim_race.start_tick);
}

bool robot_realign_target(const Bike *bike, double target[3])
{
    const GateHistory *history = slot_gates(bike->slot_id);
    if (!history || history->passed < 1)
        return race_realign_target(bike, target);
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    int section = plain_gates_passed(history->passed);
    const LineSlot *line = fastest_line(&line_store, line_set_of_section(&line_store, section));
    if (!line)
        return race_realign_target(bike, target);
    size_t nearest = 0;
    double best = 0;
    for (size_t k = 0; k < line->samples.size(); k++) {
        const LineSample &s = line->samples[k];
        double d = (s.x - p[0]) * (s.x - p[0]) + (s.z - p[2]) * (s.z - p[2]);
        if (k == 0 || d < best)
            nearest = k, best = d;
    }
    // Four points on, into the next section's fastest line when this one ends.
    size_t at = nearest + 4;
    if (at >= line->samples.size()) {
        const LineSlot *next = fastest_line(&line_store, line_set_of_section(&line_store, section + 1));
        size_t into = at - line->samples.size();
        if (next && into < next->samples.size())
            line = next, at = into;
        else
            at = line->samples.size() - 1;
    }
    const LineSample &s = line->samples[at];
    target[0] = s.x, target[1] = s.y, target[2] = s.z;
    return true;
}

void reset_learning(int start_tick)
{
    for (LearnState &l : learn_states) {
        l.buffer[0].clear();
        l.buffer[1].clear();
        // Room for long sections up front: recording never allocates in a tick.
        l.buffer[0].reserve(LEARN_BUFFER_SAMPLES);
        l.buffer[1].reserve(LEARN_BUFFER_SAMPLES);
        l.spoiled[0] = l.spoiled[1] = false;
        for (int &t : l.section_tick)
            t = -1;
        l.section_tick[0] = start_tick;
        l.crash_count = 0;
    }
}

LineSample bike_sample(const Bike *bike)
{
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    float speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(bike->wheels[0].depth > 0) && !(bike->wheels[1].depth > 0))
        speed = -speed;
    return {(float)p[0], (float)p[1], (float)p[2], speed, (float)bike_lean_angle(bike)};
}

void robot_learn(int slot, Bike *bike, int passed_before)
{
    if (slot < 0 || slot >= MAX_SLOTS || line_store.sets.empty())
        return;
    GateHistory &history = race.gates[slot];
    if (history.finished)
        return;
    LearnState &l = learn_states[slot];
    int tick = sim_race.tick;
    bool robot = slot_personality[slot] > 0;
    int before = plain_gates_passed(passed_before), now = plain_gates_passed(history.passed);
    if (now < before) {
        // Set back (a rewind): what was recorded no longer belongs to a section.
        l.buffer[0].clear(), l.buffer[1].clear();
        l.spoiled[0] = l.spoiled[1] = false;
        for (int &t : l.section_tick)
            t = -1;
        return;
    }
    // The wait behind the gate is no part of a ride: a line that began with
    // it would hold its robot standing at the start.
    if (!robot && tick % 32 == 0 && tick >= sim_race.start_tick)
        l.buffer[before & 1].push_back(bike_sample(bike));
    if (bike->crash_count != l.crash_count) {
        l.crash_count = bike->crash_count;
        if (robot) {
            credit_line(&line_store, bike->followed_serials[before & 3], false, 0, 0);
            if (l.section_tick[before & 3] >= 0 && tick - l.section_tick[before & 3] < TICKS_PER_SECOND && before > 0)
                credit_line(&line_store, bike->followed_serials[(before - 1) & 3], false, 0, 0);
            for (int &s : bike->followed_serials)
                s = 0;
        } else {
            l.spoiled[before & 1] = true;
        }
    }
    for (int c = before + 1; c <= now; c++) {
        l.section_tick[c & 3] = tick;
        int done = c - 2;
        if (done < 0)
            continue;
        int t0 = l.section_tick[done & 3], t1 = l.section_tick[(done + 1) & 3];
        bool known = t0 >= 0 && t1 >= 0;
        int set = line_set_of_section(&line_store, done);
        if (robot) {
            int serial = bike->followed_serials[done & 3];
            if (serial && known)
                credit_line(&line_store, serial, autopilot_on_line(slot, bike), t1 - t0, tick - t0);
        } else {
            std::vector<LineSample> &buffer = l.buffer[done & 1];
            offer_candidate(&line_store, set, buffer, l.spoiled[done & 1] || !known, t1 - t0, tick - t0);
            buffer.clear();
            l.spoiled[done & 1] = false;
        }
        // Entries two sections back and four back share a ring slot: forget the old one.
        l.section_tick[(c + 1) & 3] = -1;
    }
}
