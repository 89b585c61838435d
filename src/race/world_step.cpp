// One tick of the race: contacts with statues and between bikes, the world
// step, each bike's own step and gate test, the starting gates and the clock.
#include <cmath>
#include <string>

#include "data/render_settings.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "race/demo.h"
#include "race/off_course.h"
#include "race/race.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/ground.h"
#include "sim/roost.h"
#include "sim/ruts.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Scratch of the tick, sized once: no allocation while racing.
struct StepScratch {
    int slots[MAX_SLOTS];      // bikes taking part in contacts, fastest first
    double speed2[MAX_SLOTS];
    double frame[MAX_SLOTS][3];  // by contact order: frame centre and reach,
    double reach[MAX_SLOTS];     // for culling pairs that cannot touch
    std::vector<int> statues;  // capacity kept between ticks
};
StepScratch scratch;

bool takes_part(const RaceSlot &slot)
{
    return slot.bike && slot.controller != CONTROL_REPLAY;
}

// The bikes in contact order: chassis speed, fastest first; equal speeds by slot.
int contact_order()
{
    int count = 0;
    for (int s = 0; s < MAX_SLOTS; s++) {
        if (!takes_part(race.slots[s]))
            continue;
        const dReal *v = dBodyGetLinearVel(bike_frame_body(race.slots[s].bike));
        double speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        int k = count++;
        // Insertion keeps it stable: few bikes change places from tick to tick.
        while (k > 0 && scratch.speed2[k - 1] < speed2) {
            scratch.speed2[k] = scratch.speed2[k - 1];
            scratch.slots[k] = scratch.slots[k - 1];
            k--;
        }
        scratch.speed2[k] = speed2;
        scratch.slots[k] = s;
    }
    return count;
}

// A bike against the statues near it; `frame` and `reach` bound all of its parts.
void statue_contacts(Bike *bike, const double frame[3], double reach)
{
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    statues_near((float)p[0], (float)p[2], STATUE_REACH, &scratch.statues);
    std::vector<Statue> &statues = track.furniture.statues;
    for (int index : scratch.statues) {
        Statue &s = statues[index];
        if (!s.shape)
            continue;
        double pos[3] = {s.x, s.y, s.z};
        if (beyond_reach(pos, frame, s.shape->bounding_radius + reach))
            continue;
        dReal rot[12] = {0};
        const dReal *rotation = nullptr;
        // Scaled statues stand upright whatever their angle says.
        if (s.scale_power == 0) {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    rot[i * 4 + j] = s.orientation[i * 3 + j];
            rotation = rot;
        }
        if (bike_against_object(bike, nullptr, s.shape, pos, rotation, track.terrain)) {
            s.touched_tick = sim_race.tick;
            race.statue_touches++;
        }
    }
}

// Time trial: a lap of the ghost (slot 1) or of the rider (slot 0) ended this tick.
void time_trial_laps()
{
    const GateTables &t = track.gates;
    if (t.normal_lap <= 0)
        return;
    if (race.slots[1].bike && lap_of(&race.gates[1], nullptr) > race.trial_laps[1]) {
        int ticks = gate_tick(&race.gates[1], t.first_lap + t.normal_lap - 1) - gate_tick(&race.gates[1], t.first_lap - 1);
        if (ticks > 0 && (race.best_lap_ticks == 0 || ticks < race.best_lap_ticks))
            race.best_lap_ticks = ticks;
    }
    Bike *rider = race.slots[0].bike;
    if (!rider || lap_of(&race.gates[0], nullptr) <= race.trial_laps[0])
        return;
    // "lastlap" holds this lap only when it was started on this lap's line:
    // after a restart it holds an abandoned attempt, and none is kept.
    bool whole_lap = recording();
    // Its last state is the line, where the ghost's lap will end.
    record_tick(true);
    int ghost_gates = race.slots[1].bike ? gates_passed(&race.gates[1]) : 0;
    close_playback();
    stop_recording();
    release_slots(1);
    clear_state_histories();
    int begin = gate_tick(&race.gates[0], t.first_lap - 1), end = gate_tick(&race.gates[0], t.first_lap + t.normal_lap - 1);
    // A lap with a skipped gate has no time.
    race.last_lap_ticks = begin >= 0 && end >= 0 ? end - begin : 0;
    if (race.last_lap_ticks > 0 && (race.best_lap_ticks == 0 || race.last_lap_ticks < race.best_lap_ticks))
        race.best_lap_ticks = race.last_lap_ticks;
    // The first lap, or one that beat the ghost to the line, becomes the ghost.
    std::string last = "@" + track.id + "/lastlap.zvdemo", fast = "@" + track.id + "/fastlap.zvdemo";
    if (whole_lap && (!demo_exists(fast.c_str()) ||
                      (gates_passed(&race.gates[0]) > ghost_gates && race.last_lap_ticks > 0)))
        copy_demo_file(last.c_str(), fast.c_str());
    open_time_trial_ghost();
    set_gates_passed(&race.gates[0], t.first_lap - 1);
    // It stands on the line: the new lap starts now.
    race_check_gates(rider);
    // Its first state is the line, where the ghost of this lap will start.
    if (start_recording(true))
        record_tick(true);
    update_running_order();
}

}  // namespace

void statues_near(float x, float z, float half, std::vector<int> *out)
{
    out->clear();
    const Terrain *terrain = track.terrain;
    if (!terrain)
        return;
    float extent = terrain->extent;
    int c0 = statue_cell(x - half, extent), c1 = statue_cell(x + half, extent);
    int r0 = statue_cell(z - half, extent), r1 = statue_cell(z + half, extent);
    const std::vector<int> *cells[STATUE_GRID * STATUE_GRID];
    int count = 0;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            if (!track.furniture.statue_cells[r * STATUE_GRID + c].empty())
                cells[count++] = &track.furniture.statue_cells[r * STATUE_GRID + c];
    if (count == 1) {
        out->assign(cells[0]->begin(), cells[0]->end());
        return;
    }
    // Merge the ascending lists: take the smallest head each time, skip repeats.
    size_t at[STATUE_GRID * STATUE_GRID] = {0};
    for (;;) {
        int best = -1;
        for (int k = 0; k < count; k++)
            if (at[k] < cells[k]->size() && (best < 0 || (*cells[k])[at[k]] < (*cells[best])[at[best]]))
                best = k;
        if (best < 0)
            return;
        int value = (*cells[best])[at[best]];
        if (out->empty() || out->back() != value)
            out->push_back(value);
        at[best]++;
    }
}

void wait_at_gate(Bike *bike)
{
    // The raised gate holds the bike back; the rider's feet keep it upright
    // while its rear wheel spins against the gate.
    if (sim_race.tick < sim_race.start_tick)
        bike_set_sit(bike, 1);
}

void false_start_rule(Bike *bike)
{
    int tick = sim_race.tick;
    if (tick < sim_race.start_tick) {
        bike_set_sit(bike, 1);
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        double dx = p[0] - race.human_start[0], dy = p[1] - race.human_start[1], dz = p[2] - race.human_start[2];
        if (race.hold_ticks <= 0 && dx * dx + dy * dy + dz * dz >= 9) {
            race.hold_ticks = sim_race.start_tick + 15 * TICKS_PER_SECOND - tick;
            post_message("15 second false start penalty");
        }
    }
    if (race.hold_ticks > 0) {
        race.hold_ticks--;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_back_up(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_throttle(bike, 0);
        bike_set_sit(bike, 1);
    }
}

void world_step()
{
    Terrain *terrain = track.terrain;
    int tick = sim_race.tick;
    // 1. Replayed and remote bikes take their states from their histories.
    for (int s = 0; s < MAX_SLOTS; s++)
        if (race.slots[s].bike && race.slots[s].controller == CONTROL_REPLAY)
            apply_history(s, tick);

    // 2. Time trial: the laps before this tick.
    if (race.time_trial) {
        race.trial_laps[0] = lap_of(&race.gates[0], nullptr);
        race.trial_laps[1] = lap_of(&race.gates[1], nullptr);
    }

    // 3. Contacts: ground, statues, then every pair once, fastest bike first.
    // Online, only the local bike meets the others; that arrives with the network client.
    // A bike's reach bounds all of its parts: pairs and statues out of reach
    // are passed over before the part by part tests, which would find nothing.
    int count = contact_order();
    for (int k = 0; k < count; k++) {
        Bike *bike = race.slots[scratch.slots[k]].bike;
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        for (int i = 0; i < 3; i++)
            scratch.frame[k][i] = p[i];
        scratch.reach[k] = bike_reach(bike);
    }
    for (int k = 0; k < count; k++) {
        Bike *bike = race.slots[scratch.slots[k]].bike;
        if (bike->physics_level > 0.25f) {
            bike_terrain_collision(bike, terrain);
            statue_contacts(bike, scratch.frame[k], scratch.reach[k]);
        }
    }
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++) {
            if (beyond_reach(scratch.frame[i], scratch.frame[j], scratch.reach[i] + scratch.reach[j]))
                continue;
            if (bike_pair(race.slots[scratch.slots[i]].bike, race.slots[scratch.slots[j]].bike, false, tick))
                race.pair_touches++;
        }

    // 4. Dirt, from the occupied slots in an order that rotates with the
    // tick (so no bike always gets the last particles of a full pool); then
    // the world steps.
    int occupied[MAX_SLOTS], n = 0;
    for (int s = 0; s < MAX_SLOTS; s++)
        if (race.slots[s].bike)
            occupied[n++] = s;
    for (int k = 0; k < n; k++) {
        const RaceSlot &slot = race.slots[occupied[(tick % n + k) % n]];
        bool own = slot.controller != CONTROL_REPLAY && slot.bike->physics_level > 0.25f;
        emit_roost(slot.bike, own ? 1 : 0, terrain, tick);
    }
    dWorldQuickStep(sim_world.world, SIM_STEP);
    dJointGroupEmpty(sim_world.contact_group);
    // 5. The ground wears under the simulated bikes' wheels.
    if (render_settings.erosion_rate > 0)
        for (int k = 0; k < n; k++)
            if (race.slots[occupied[k]].controller != CONTROL_REPLAY)
                erode_ground(race.slots[occupied[k]].bike, terrain, render_settings.erosion_rate);

    // 6. Each bike: its controls, its step, its gates.
    for (int s = 0; s < MAX_SLOTS; s++) {
        RaceSlot &slot = race.slots[s];
        Bike *bike = slot.bike;
        if (!bike)
            continue;
        if (!bike_state_finite(bike)) {
            vark_log("bike in slot %d reached a non-finite state; reset\n", s);
            bike->nonfinite_resets++;
            bike_reset(bike);
            continue;
        }
        // Remote bikes are corrected toward their replay here once the network client exists.
        if (slot.controller == CONTROL_ROBOT && robot_hooks.drive)
            robot_hooks.drive(s, bike);
        if ((slot.controller == CONTROL_HUMAN || slot.controller == CONTROL_STAND_IN) && race_hooks.control)
            race_hooks.control(s, bike);
        if (race.online && slot.controller == CONTROL_HUMAN)
            false_start_rule(bike);
        else if (!race.online && (slot.controller == CONTROL_HUMAN || slot.controller == CONTROL_STAND_IN))
            wait_at_gate(bike);
        bike_step(bike, terrain);
        if (!race.online || slot.controller == CONTROL_HUMAN) {
            int passed_before = race.gates[s].passed;
            if (race_check_gates(bike) & GATE_TAKEN)
                update_running_order();
            off_course_rule(s, bike);
            if (robot_hooks.learn)
                robot_hooks.learn(s, bike, passed_before);
        }
    }

    update_roost_particles(terrain);

    // 7. Engine sounds.
    if (race_hooks.engine_sounds)
        race_hooks.engine_sounds();
    // 8. The starting gates.
    starting_gates_step();
    // 9. The clock.
    sim_race.tick++;
    // 10. Demos.
    record_tick(false);
    playback_tick();
    // 11. Time trials.
    if (race.time_trial)
        time_trial_laps();
    // 12. The suspension graph samples the followed bike here once the HUD draws it.
}
