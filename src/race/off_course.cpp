// The off-course rule: the course line, the distance to it, and putting a
// rider who strayed from it back at the last gate passed.
#include "race/off_course.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/message_log.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/track.h"

OffCourse off_course;

namespace {

// Per track (off_course_setup): the course line's points in order; the
// points from `loop` on close into a loop (the normal lap).
struct CourseLine {
    std::vector<float> x, z;
    size_t loop;
};
CourseLine course_line;

double segment_distance2(double px, double pz, double ax, double az, double bx, double bz)
{
    double ex = bx - ax, ez = bz - az, dx = px - ax, dz = pz - az;
    double ee = ex * ex + ez * ez;
    double t = ee > 0 ? (dx * ex + dz * ez) / ee : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    dx -= t * ex, dz -= t * ez;
    return dx * dx + dz * dz;
}

bool near_border(const Terrain *terrain, double x, double z)
{
    double e = terrain->extent, m = OFF_COURSE_BORDER;
    // A terrain too small to have an inside has no border rule.
    if (e <= 4 * m)
        return false;
    return !(x >= m && z >= m && x <= e - m && z <= e - m);
}

// Whether a bike other than `self` stands within 4 ft of (x, z).
bool spot_taken(int self, double x, double z)
{
    for (int s = 0; s < MAX_SLOTS; s++) {
        const Bike *other = race.slots[s].bike;
        if (s == self || !other)
            continue;
        const dReal *p = dBodyGetPosition(bike_frame_body(other));
        if ((p[0] - x) * (p[0] - x) + (p[2] - z) * (p[2] - z) < 16)
            return true;
    }
    return false;
}

}  // namespace

void off_course_setup()
{
    course_line.x.clear();
    course_line.z.clear();
    course_line.loop = 0;
    const GateTables &t = track.gates;
    if (t.checkpoints.empty() || t.normal_lap <= 0)
        return;
    if (!t.starts.empty()) {
        double x = 0, z = 0;
        for (const StartPosition &s : t.starts)
            x += s.x, z += s.z;
        course_line.x.push_back((float)(x / (double)t.starts.size()));
        course_line.z.push_back((float)(z / (double)t.starts.size()));
    }
    for (int p = 0; p < t.first_lap + t.normal_lap; p++) {
        if (p == t.first_lap)
            course_line.loop = course_line.x.size();
        const Checkpoint &c = t.checkpoints[gate_at_position(p)];
        course_line.x.push_back(c.x);
        course_line.z.push_back(c.z);
    }
}

void off_course_reset()
{
    memset(off_course.ticks_out, 0, sizeof off_course.ticks_out);
    off_course.put_backs = 0;
}

double course_line_distance(double x, double z)
{
    const CourseLine &l = course_line;
    size_t n = l.x.size();
    if (n == 0)
        return 1e30;
    double best = (x - l.x[0]) * (x - l.x[0]) + (z - l.z[0]) * (z - l.z[0]);
    for (size_t k = 1; k < n; k++)
        best = std::fmin(best, segment_distance2(x, z, l.x[k - 1], l.z[k - 1], l.x[k], l.z[k]));
    // The normal lap closes on itself.
    if (n - l.loop >= 2)
        best = std::fmin(best, segment_distance2(x, z, l.x[n - 1], l.z[n - 1], l.x[l.loop], l.z[l.loop]));
    return std::sqrt(best);
}

void put_back_on_course(int slot, Bike *bike)
{
    const GateTables &t = track.gates;
    const GateHistory &history = race.gates[slot];
    double x, z, heading, side_x, side_z;
    int gate = history.passed >= 1 ? gate_at_position(history.passed - 1) : -1;
    if (gate >= 0 && gate < (int)t.checkpoints.size()) {
        const Checkpoint &g = t.checkpoints[gate];
        double length = std::sqrt(g.dx * g.dx + g.dz * g.dz);
        double dx = length > 0 ? g.dx / length : 0, dz = length > 0 ? g.dz / length : -1;
        x = g.x, z = g.z, heading = atan2(-dx, -dz);
    } else {
        starting_place(slot, &x, &z, &heading);
    }
    // Across the course: the sideways axis of a bike facing `heading`.
    side_x = cos(heading), side_z = -sin(heading);
    // As after a fall: the crash counts (riding-line learning sees it) and
    // the lines being followed are kept for it to judge.
    int crashes = bike->crash_count;
    int serials[4];
    memcpy(serials, bike->followed_serials, sizeof serials);
    place_bike_on_ground(bike, x, z, heading);
    // The first free spot of the centre, 4 ft to one side, 4 to the other,
    // 8...: judged by where the frame stands, which is off the placing point.
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double frame_x = p[0] - x, frame_z = p[2] - z, px = x, pz = z;
    for (int k = 1; k < 64 && spot_taken(slot, px + frame_x, pz + frame_z); k++) {
        double across = (k + 1) / 2 * 4.0 * (k % 2 ? 1 : -1);
        px = x + side_x * across, pz = z + side_z * across;
    }
    if (px != x || pz != z)
        place_bike_on_ground(bike, px, pz, heading);
    bike->crash_count = crashes + 1;
    memcpy(bike->followed_serials, serials, sizeof serials);
    off_course.ticks_out[slot] = 0;
    off_course.put_backs++;
    if (race.slots[slot].controller == CONTROL_ROBOT && robot_hooks.put_back)
        robot_hooks.put_back(slot, bike);
    if (race.slots[slot].controller == CONTROL_HUMAN)
        post_message("Off the course: back on the track");
}

bool off_course_rule(int slot, Bike *bike)
{
    const Terrain *terrain = track.terrain;
    if (slot < 0 || slot >= MAX_SLOTS || !terrain)
        return false;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    if (course_line_distance(p[0], p[2]) > OFF_COURSE_DISTANCE)
        off_course.ticks_out[slot]++;
    else
        off_course.ticks_out[slot] = 0;
    if (off_course.ticks_out[slot] < OFF_COURSE_TICKS && !near_border(terrain, p[0], p[2]))
        return false;
    put_back_on_course(slot, bike);
    return true;
}
