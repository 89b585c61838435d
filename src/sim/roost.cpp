// Roost: the particle pool, what each wheel throws on its surface, and the
// particles' flight.
#include "sim/roost.h"

#include <cmath>

#include "data/render_settings.h"
#include "platform/random.h"
#include "sim/bike.h"
#include "sim/ground.h"
#include "sim/sim_math.h"
#include "track/surface.h"
#include "track/terrain.h"
#include "track/track.h"

RoostPool roost_pool;

namespace {

constexpr float GRAVITY = 32;                 // ft/s^2
constexpr double FRONT_ANGLE_CAP = 0.3926991;  // rad: the fender stops the front's spray
constexpr double REAR_ANGLE_CAP = 6.2831855;
constexpr double SKID_ANGLE = 0.049087387;     // rad: a sliding tread throws low
constexpr double SPLASH_SCALE = 0.70710677;    // 45 degrees above the ground
constexpr double SPREAD_PER_PARTICLE = 1.0 / 128;

double rand31()
{
    return (shared_random_next() & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}

double rand24()
{
    return (shared_random_next() & 0xFFFFFFu) * (1.0 / 16777216.0);
}

Billboard *particle_billboard(const RoostParticle *p)
{
    std::vector<Billboard> &list = track.furniture.billboards;
    if (p->billboard < 0 || (size_t)p->billboard >= list.size())
        return nullptr;
    return &list[p->billboard];
}

void spawn(const double position[3], const double velocity[3], const RoostKind *kind)
{
    float p[3] = {(float)position[0], (float)position[1], (float)position[2]};
    float v[3] = {(float)velocity[0], (float)velocity[1], (float)velocity[2]};
    spawn_roost_particle(p, v, kind);
}

void random_offset(double randomize, double e[3])
{
    for (int k = 0; k < 3; k++)
        e[k] = randomize * (rand24() - 0.5);
}

// Sideways spray at 45 degrees, alternating sides with the tick.
void splash(const WheelState &w, const RoostKind &kind, int n, int tick)
{
    const dReal *lv = dBodyGetLinearVel(w.body);
    double v[3] = {lv[0], lv[1], lv[2]}, normal[3];
    copy3f(w.normal, normal);
    double vn = dot3(v, normal), vt[3];
    for (int k = 0; k < 3; k++)
        vt[k] = v[k] - vn * normal[k];
    double speed = length3(vt);
    double t[3], side[3];
    // Nothing moves across the ground: there is no direction to splash in,
    // but the draws are made as for a moving wheel so the sequence stays in step.
    bool still = !(speed > 0);
    if (!still)
        scale3(vt, 1 / speed, t);
    else
        t[0] = t[1] = t[2] = 0;
    cross3(normal, t, side);
    double d[2][3];
    for (int k = 0; k < 3; k++) {
        d[0][k] = (side[k] + normal[k]) * speed * SPLASH_SCALE;
        d[1][k] = (normal[k] - side[k]) * speed * SPLASH_SCALE;
    }
    for (int i = 0; i < n; i++) {
        const double *dir = d[(tick ^ i) & 1];
        double f = i * SPREAD_PER_PARTICLE / n, position[3], e[3], velocity[3];
        for (int k = 0; k < 3; k++)
            position[k] = w.point[k] + dir[k] * f;
        random_offset(kind.randomize, e);
        double s = kind.vscale * rand31();
        for (int k = 0; k < 3; k++)
            velocity[k] = (dir[k] + e[k]) * s;
        if (!still)
            spawn(position, velocity, &kind);
    }
}

// Dirt flung off the tread behind the contact, when the tread slides.
void roost(const WheelState &w, const RoostKind &kind, int n, double cap)
{
    double cv[3];
    copy3f(w.velocity, cv);
    if (dot3(cv, cv) < (double)kind.slip_threshold * kind.slip_threshold)
        return;
    const dReal *lv = dBodyGetLinearVel(w.body);
    double v[3] = {lv[0], lv[1], lv[2]};
    double angle;
    // Only a tread sliding along with the bike is a skid: a wheel spinning
    // in place (no motion at all) is driven and throws high.
    if (dot3(v, cv) > 0) {
        angle = SKID_ANGLE;
    } else {
        const dReal *av = dBodyGetAngularVel(w.body);
        double spin2 = av[0] * av[0] + av[1] * av[1] + av[2] * av[2];
        double slow2 = (double)kind.slow_speed * kind.slow_speed, fast2 = (double)kind.fast_speed * kind.fast_speed;
        double g = fast2 != slow2 ? clampd((spin2 - slow2) / (fast2 - slow2), 0, 1) : (spin2 >= slow2 ? 1 : 0);
        angle = fmin(kind.slow_angle + (kind.fast_angle - kind.slow_angle) * g, cap);
    }
    const dReal *q = dBodyGetPosition(w.body);
    const dReal *r = dBodyGetRotation(w.body);
    double axle[3] = {r[0], r[4], r[8]};
    double arm[3] = {w.point[0] - q[0], w.point[1] - q[1], w.point[2] - q[2]};
    double along = dot3(axle, arm), across[3];
    cross3(axle, arm, across);
    for (int i = 0; i < n; i++) {
        // The contact turned back about the axle: up the back of a forward-rolling tyre.
        double theta = -rand24() * angle, c = cos(theta), s = sin(theta);
        double p[3];
        for (int k = 0; k < 3; k++)
            p[k] = q[k] + arm[k] * c + across[k] * s + axle[k] * along * (1 - c);
        dVector3 u;
        dBodyGetPointVel(w.body, p[0], p[1], p[2], u);
        double f = i * SPREAD_PER_PARTICLE / n, position[3], e[3], velocity[3];
        for (int k = 0; k < 3; k++)
            position[k] = p[k] + u[k] * f;
        random_offset(kind.randomize, e);
        for (int k = 0; k < 3; k++)
            velocity[k] = (u[k] + e[k]) * kind.vscale;
        spawn(position, velocity, &kind);
    }
}

// A posed wheel's contact, which no ground collision made this tick.
void find_contact(WheelState *w, const Terrain *terrain)
{
    const dReal *pos = dBodyGetPosition(w->body);
    const dReal *rot = dBodyGetRotation(w->body);
    double centre[3] = {pos[0], pos[1], pos[2]}, axle[3] = {rot[0], rot[4], rot[8]};
    GroundHit hit;
    if (!torus_terrain(terrain, centre, axle, w->major_radius, w->minor_radius, &hit)) {
        w->depth = 0;
        return;
    }
    dVector3 pv;
    dBodyGetPointVel(w->body, hit.point[0], hit.point[1], hit.point[2], pv);
    for (int k = 0; k < 3; k++) {
        w->point[k] = (float)hit.point[k];
        w->normal[k] = (float)hit.normal[k];
        w->velocity[k] = (float)pv[k];
    }
    w->depth = (float)hit.depth;
}

void wheel_roost(WheelState *w, const Terrain *terrain, int budget, double cap, int own_contacts, int tick)
{
    if (!own_contacts)
        find_contact(w, terrain);
    if (!(w->depth > 0))
        return;
    const SurfaceType &surface = terrain->surfaces[surface_at(terrain, w->point[0], w->point[2])];
    for (const RoostKind &kind : surface.roost) {
        if (kind.kind == 0)
            break;
        double whole = floor(kind.count);
        int n = (int)whole + (rand31() < kind.count - whole ? 1 : 0);
        n = n < budget ? n : budget;
        if (n <= 0)
            continue;
        if (kind.kind == 2)
            splash(*w, kind, n, tick);
        else
            roost(*w, kind, n, cap);
    }
}

}  // namespace

void reset_roost_particles()
{
    roost_pool.active = nullptr;
    for (int k = 0; k < ROOST_PARTICLES; k++) {
        RoostParticle &p = roost_pool.particles[k];
        p.billboard = k;
        p.kind = nullptr;
        p.next = k + 1 < ROOST_PARTICLES ? &roost_pool.particles[k + 1] : nullptr;
        if (Billboard *b = particle_billboard(&p))
            b->texture = 0;
    }
    roost_pool.free = &roost_pool.particles[0];
    roost_pool.ground = nullptr;  // no particle left to belong to one
}

int spawn_roost_particle(const float position[3], const float velocity[3], const RoostKind *kind)
{
    RoostParticle *p = roost_pool.free;
    if (!p)
        return 0;
    roost_pool.free = p->next;
    p->kind = kind;
    for (int k = 0; k < 3; k++) {
        p->position[k] = position[k];
        p->velocity[k] = velocity[k];
    }
    if (Billboard *b = particle_billboard(p)) {
        b->height = kind->size;
        b->texture = kind->texture;
        b->x = position[0], b->y = position[1], b->z = position[2];
        for (int k = 0; k < 4; k++)
            b->colour[k] = kind->colour[k];
    }
    p->next = roost_pool.active;
    roost_pool.active = p;
    return 1;
}

void emit_roost(Bike *bike, int own_contacts, const Terrain *terrain, int tick)
{
    int frequency = render_settings.roost_frequency;
    int budget = frequency / 100;
    // No draw when the share is whole, so that no roost draws no number at all.
    if (frequency % 100 != 0 && (int)(shared_random_next() % 100) < frequency % 100)
        budget++;
    if (budget <= 0 || !terrain)
        return;
    wheel_roost(&bike->wheels[0], terrain, budget, FRONT_ANGLE_CAP, own_contacts, tick);
    wheel_roost(&bike->wheels[1], terrain, budget, REAR_ANGLE_CAP, own_contacts, tick);
}

void update_roost_particles(const Terrain *terrain)
{
    // Particles point into the surface tables of the ground that threw them:
    // another ground (the track was freed or changed) takes them all away.
    if (terrain && terrain != roost_pool.ground) {
        if (roost_pool.ground)
            reset_roost_particles();
        roost_pool.ground = terrain;
    }
    const float h = (float)SIM_STEP;
    RoostParticle **link = &roost_pool.active;
    while (RoostParticle *p = *link) {
        const RoostKind &kind = *p->kind;
        for (int k = 0; k < 3; k++)
            p->position[k] += p->velocity[k] * h;
        for (int k = 0; k < 3; k++)
            p->velocity[k] -= p->velocity[k] * (h * kind.drag);
        p->velocity[1] -= GRAVITY * h;
        Billboard *b = particle_billboard(p);
        if (b) {
            b->x = p->position[0], b->y = p->position[1], b->z = p->position[2];
            b->height += h * kind.grow;
            for (int k = 0; k < 4; k++) {
                int c = b->colour[k] + kind.fade[k];
                b->colour[k] = (uint8_t)(c < 0 ? 0 : (c > 255 ? 255 : c));
            }
        }
        // A rising particle is never taken back, even below the ground.
        if (p->velocity[1] < 0 && terrain && p->position[1] < terrain_height_at(terrain, p->position[0], p->position[2])) {
            if (b)
                b->texture = 0;
            *link = p->next;
            p->next = roost_pool.free;
            roost_pool.free = p;
            continue;
        }
        link = &p->next;
    }
}

int roost_active_count()
{
    int n = 0;
    for (const RoostParticle *p = roost_pool.active; p; p = p->next)
        n++;
    return n;
}
