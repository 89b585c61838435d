// Key-pressing stand-ins that race the fields the shots look at.
#include "keyrider/key_rider.h"
#include "race/race.h"
#include "shots.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

// Per process: the stand-ins' riding state.
KeyRider key_riders[MAX_SLOTS];

// Stand-ins wait at the gate with the brakes on, then ride the gates.
void key_control(int slot, Bike *bike)
{
    if (race.slots[slot].controller != CONTROL_STAND_IN)
        return;
    key_rider_race_tick(&key_riders[slot], slot, bike);
}

}  // namespace

bool start_stand_in_race(int riders, int laps, int kind, int skill)
{
    for (KeyRider &rider : key_riders)
        key_rider_reset(&rider);
    race_hooks.control = key_control;
    int lineup[MAX_SLOTS];
    for (int s = 0; s < MAX_SLOTS; s++)
        lineup[s] = s < riders ? kind : LINEUP_EMPTY;
    // The pristine ground and the same seed: two runs see the same race.
    if (requested_track_id.empty())
        requested_track_id = track.id;
    clear_race_record();
    free_track();
    sim_race.tick = 7;
    if (!race_reset(lineup, false, 0, 0, laps, skill))
        return false;
    for (int s = 0; s < riders; s++)
        if (Bike *bike = race.slots[s].bike)
            bike->options |= OPTION_AUTO_SHIFT | OPTION_DAB_WHEN_STOPPED;
    return true;
}
