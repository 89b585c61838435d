// Roost particles and ruts on small fixtures: what each wheel throws, how the
// particles fly and land, and where the ground wears.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "data/render_settings.h"
#include "platform/random.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "sim/ruts.h"
#include "sim/sim_fixtures.h"
#include "track/track.h"

namespace {

constexpr double H = 1.0 / 128;

// A bike on flat ground with its particle billboards, the roost frequency
// and the particle pool put back afterwards.
struct RoostScene {
    WorldScope world;
    std::unique_ptr<Terrain> terrain = make_flat_terrain(6, 2, 0);
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    int saved_frequency = render_settings.roost_frequency;

    RoostScene()
    {
        track.furniture.billboards.assign(ROOST_PARTICLES, Billboard{});
        reset_roost_particles();
        place_bike(bike, 64, 0, 64);
        shared_random_seed(5);
    }
    ~RoostScene()
    {
        destroy_bike(bike);
        render_settings.roost_frequency = saved_frequency;
        track.furniture.billboards.clear();
        reset_roost_particles();
    }
    RoostKind &kind(int k) { return terrain->surfaces[0].roost[k]; }
    // The wheel touches the ground straight below its centre, the tread
    // moving at `tread` over it.
    void touch(int wheel, const double tread[3])
    {
        WheelState &w = bike->wheels[wheel];
        const dReal *q = dBodyGetPosition(w.body);
        float r = w.major_radius + w.minor_radius;
        float point[3] = {(float)q[0], (float)(q[1] - r), (float)q[2]}, normal[3] = {0, 1, 0};
        for (int k = 0; k < 3; k++) {
            w.point[k] = point[k];
            w.normal[k] = normal[k];
            w.velocity[k] = (float)tread[k];
        }
        w.depth = 0.05f;
    }
    int emit(int tick)
    {
        int before = roost_active_count();
        emit_roost(bike, 1, terrain.get(), tick);
        return roost_active_count() - before;
    }
};

void make_kind(RoostKind *k, int kind, float count)
{
    default_roost_kind(k);
    k->kind = kind;
    k->count = count;
    k->texture = 7;
}

TEST(Roost, BudgetCountAndDisabledKinds)
{
    struct Case {
        const char *name;
        int frequency;
        int first_kind;       // 0 disabled
        float count;
        int low, high;        // particles per tick
        double share_high;    // expected share of ticks with `high` (-1: not checked)
    };
    const Case cases[] = {
        {"frequency 250: 2, or 3 half the time", 250, 2, 12, 2, 3, 0.5},
        {"never more than the count rounds to", 250, 2, 1.5f, 1, 2, 0.5},
        {"frequency 0 throws nothing", 0, 2, 12, 0, 0, -1},
        {"first kind disabled throws nothing", 250, 0, 12, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RoostScene scene;
        render_settings.roost_frequency = c.frequency;
        make_kind(&scene.kind(0), c.first_kind, c.count);
        make_kind(&scene.kind(1), 2, c.count);  // defined, but behind a disabled first kind it is never reached
        scene.kind(1).kind = c.first_kind ? 0 : 2;
        set_velocity(scene.bike, 0, 0, -20);
        const double tread[3] = {0, 0, 0};
        scene.touch(1, tread);
        scene.bike->wheels[0].depth = 0;
        int highs = 0, ticks = 400;
        for (int t = 0; t < ticks; t++) {
            reset_roost_particles();
            int n = scene.emit(t);
            EXPECT_GE(n, c.low);
            EXPECT_LE(n, c.high);
            highs += n == c.high;
        }
        if (c.share_high >= 0) {
            EXPECT_NEAR((double)highs / ticks, c.share_high, 0.1);
        }
    }
}

TEST(Roost, FrequencyZeroDrawsNoRandomNumber)
{
    RoostScene scene;
    render_settings.roost_frequency = 0;
    make_kind(&scene.kind(0), 2, 12);
    set_velocity(scene.bike, 0, 0, -20);
    const double tread[3] = {0, 0, 0};
    scene.touch(0, tread);
    scene.touch(1, tread);
    shared_random_seed(11);
    scene.emit(0);
    uint32_t after = shared_random_next();
    shared_random_seed(11);
    EXPECT_EQ(after, shared_random_next());
}

// The angle about the axle between the contact and where each particle starts.
std::vector<double> throw_angles(RoostScene &scene, int wheel, int ticks)
{
    std::vector<double> angles;
    WheelState &w = scene.bike->wheels[wheel];
    const dReal *q = dBodyGetPosition(w.body);
    double down[3] = {w.point[0] - q[0], w.point[1] - q[1], w.point[2] - q[2]};
    for (int t = 0; t < ticks; t++) {
        reset_roost_particles();
        scene.emit(t);
        for (const RoostParticle *p = roost_pool.active; p; p = p->next) {
            double v[3] = {p->position[0] - q[0], p->position[1] - q[1], p->position[2] - q[2]};
            double a = atan2(v[1] * down[2] - v[2] * down[1], v[1] * down[1] + v[2] * down[2]);
            angles.push_back(a);
        }
    }
    return angles;
}

TEST(Roost, SkiddingThrowsLowSpinningThrowsOverTheAngleRange)
{
    struct Case {
        const char *name;
        int wheel;
        bool spinning;     // driven in place, else locked and sliding forward
        double low, high;  // expected range of the throw angle behind the contact (rad)
    };
    const Case cases[] = {
        {"locked rear sliding at 10 ft/s", 1, false, 0, M_PI / 64},
        {"rear spinning in place at the fast speed", 1, true, 0, 1.0},
        {"front spinning in place: capped", 0, true, 0, M_PI / 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RoostScene scene;
        render_settings.roost_frequency = 100;  // one particle per kind and wheel: it starts on the tyre
        RoostKind &k = scene.kind(0);
        make_kind(&k, 1, 1);
        k.slip_threshold = 4, k.slow_speed = 10, k.fast_speed = 40, k.slow_angle = 0.2f, k.fast_angle = 1.0f;
        k.randomize = 0;
        WheelState &w = scene.bike->wheels[c.wheel];
        WheelState &other = scene.bike->wheels[1 - c.wheel];
        other.depth = 0;
        double r = w.major_radius + w.minor_radius;
        if (c.spinning) {
            // Driven forward (toward -z) at 40 rad/s without moving: the tread runs back (+z).
            set_velocity(scene.bike, 0, 0, 0);
            dBodySetAngularVel(w.body, -40, 0, 0);
            const double tread[3] = {0, 0, 40 * r};
            scene.touch(c.wheel, tread);
        } else {
            set_velocity(scene.bike, 0, 0, -10);
            dBodySetAngularVel(w.body, 0, 0, 0);
            const double tread[3] = {0, 0, -10};
            scene.touch(c.wheel, tread);
        }
        std::vector<double> angles = throw_angles(scene, c.wheel, 300);
        ASSERT_EQ(angles.size(), 300u);
        double lo = 10, hi = -10;
        for (double a : angles)
            lo = fmin(lo, a), hi = fmax(hi, a);
        // Up the back of the tyre (toward +z, behind a bike heading -z).
        EXPECT_GE(lo, c.low - 1e-4);
        EXPECT_LE(hi, c.high + 1e-4);
        EXPECT_GT(hi - lo, 0.8 * (c.high - c.low));
    }
}

TEST(Roost, SlowTreadThrowsNothing)
{
    RoostScene scene;
    render_settings.roost_frequency = 500;
    make_kind(&scene.kind(0), 1, 5);
    set_velocity(scene.bike, 0, 0, -10);
    const double tread[3] = {0, 0, -3.9};  // under the 4 ft/s slip threshold
    scene.touch(0, tread);
    scene.touch(1, tread);
    EXPECT_EQ(scene.emit(0), 0);
}

TEST(Roost, SplashAlternatesSidesAtFortyFiveDegrees)
{
    RoostScene scene;
    render_settings.roost_frequency = 200;
    RoostKind &k = scene.kind(0);
    make_kind(&k, 2, 2);
    k.randomize = 0;
    k.vscale = 2;
    set_velocity(scene.bike, 0, 0, -20);
    const double tread[3] = {0, 0, 0};
    scene.touch(1, tread);
    scene.bike->wheels[0].depth = 0;
    for (int tick : {6, 7}) {
        SCOPED_TRACE(tick);
        reset_roost_particles();
        ASSERT_EQ(scene.emit(tick), 2);
        // The list's head is the last thrown (i = 1).
        const RoostParticle *second = roost_pool.active, *first = second->next;
        for (const RoostParticle *p : {first, second}) {
            int i = p == first ? 0 : 1;
            double side = ((tick ^ i) & 1) ? 1 : -1;  // +x is the rider's right when heading -z
            const float *v = p->velocity;
            EXPECT_NEAR(v[2], 0, 1e-4);
            EXPECT_NEAR(v[1], fabs(v[0]), 1e-4);      // 45 degrees upward
            EXPECT_GT(v[0] * side, 0);
            EXPECT_LT(v[1], 2 * 20 * 0.7072);         // speed x a factor below vscale
        }
        EXPECT_LT(first->velocity[0] * second->velocity[0], 0);  // the two go to opposite sides
    }
}

TEST(Roost, ParticlesFlyUnderGravityAndDragAndLandWhereTheStepsSay)
{
    RoostScene scene;
    RoostKind &k = scene.kind(0);
    make_kind(&k, 1, 1);
    k.drag = 0;
    k.grow = 2;
    k.colour[3] = 100;
    k.fade[3] = -30;
    const float start[3] = {10, 1, 20}, velocity[3] = {4, 16, -2};
    ASSERT_EQ(spawn_roost_particle(start, velocity, &k), 1);
    const Billboard &b = track.furniture.billboards[roost_pool.active->billboard];
    EXPECT_EQ(b.texture, 7u);
    // Stepped flight: y_n = y0 + n h vy - g h^2 n (n - 1) / 2; it lands on
    // the first tick that it falls and is below the ground (y < 0).
    int landing = 0;
    for (int n = 1; n < 10000; n++) {
        double vy = velocity[1] - 32 * H * n;
        double y = start[1] + n * H * velocity[1] - 32 * H * H * n * (n - 1) / 2.0;
        if (vy < 0 && y < 0) {
            landing = n;
            break;
        }
    }
    int ticks = 0;
    while (roost_active_count() && ticks < 10000) {
        const RoostParticle *p = roost_pool.active;
        double x = p->position[0], height = b.height;
        update_roost_particles(scene.terrain.get());
        ticks++;
        if (roost_active_count()) {
            EXPECT_NEAR(p->position[0], x + 4 * H, 1e-4);
            EXPECT_NEAR(b.height, height + 2 * H, 1e-5);
        }
    }
    EXPECT_EQ(ticks, landing);
    EXPECT_EQ(b.texture, 0u);       // a landed particle shows nothing
    EXPECT_EQ(b.colour[3], 0);      // faded out, not wrapped round
    EXPECT_EQ(roost_pool.free, &roost_pool.particles[0]);

    // Drag slows every component by h x drag a tick.
    k.drag = 8;
    const float level[3] = {0, 50, 0}, fast[3] = {10, 0, 0};
    spawn_roost_particle(level, fast, &k);
    for (int t = 0; t < 64; t++)
        update_roost_particles(scene.terrain.get());
    EXPECT_NEAR(roost_pool.active->velocity[0], 10 * pow(1 - H * 8, 64), 1e-3);
}

TEST(Roost, RisingParticleBelowTheGroundSurvivesAndThePoolRunsOut)
{
    RoostScene scene;
    RoostKind &k = scene.kind(0);
    make_kind(&k, 1, 1);
    const float under[3] = {10, -2, 10}, up[3] = {0, 30, 0};
    spawn_roost_particle(under, up, &k);
    update_roost_particles(scene.terrain.get());
    EXPECT_EQ(roost_active_count(), 1);
    for (int n = 1; n < ROOST_PARTICLES; n++)
        ASSERT_EQ(spawn_roost_particle(under, up, &k), 1);
    EXPECT_EQ(spawn_roost_particle(under, up, &k), 0);
    EXPECT_EQ(roost_active_count(), ROOST_PARTICLES);
}

TEST(Roost, ParticlesOfAFreedGroundAreDroppedOnTheNext)
{
    std::unique_ptr<Terrain> other = make_flat_terrain(6, 2, 0);
    {
        RoostScene scene;
        update_roost_particles(other.get());  // the ground of an earlier track
        RoostKind &k = scene.kind(0);
        make_kind(&k, 1, 1);
        const float high[3] = {10, 40, 10}, up[3] = {0, 5, 0};
        for (int n = 0; n < 3; n++)
            ASSERT_EQ(spawn_roost_particle(high, up, &k), 1);
        update_roost_particles(scene.terrain.get());
        EXPECT_EQ(roost_active_count(), 0);  // taken away with the ground change
        ASSERT_EQ(spawn_roost_particle(high, up, &k), 1);
        update_roost_particles(scene.terrain.get());
        EXPECT_EQ(roost_active_count(), 1);  // the same ground keeps them
        // The scene's terrain is freed with its track, the particles still active.
        scene.terrain.reset();
        update_roost_particles(other.get());
        EXPECT_EQ(roost_active_count(), 0);
    }
}

// Ruts: a wheel pushing with force (fx, fz) at (x, z), the bike `away` ft off.
struct RutCase {
    const char *name;
    float rate;
    double away;       // distance of the frame from the contact
    double fx, fz;     // the ground's push on the wheel
    float slope_ahead; // rise per ft of the ground in -z
    bool moves;        // dirt dug at the contact and piled behind it
    bool recorded;     // the trail holds the entry afterwards
};

TEST(Ruts, DirtMovesFromTheContactAgainstThePushAndNowhereElse)
{
    const RutCase cases[] = {
        {"driving forward", 100, 20, 0, -400, 0, true, false},
        {"erosion off", 0, 20, 0, -400, 0, false, false},
        {"bike still within 10 ft: it waits", 100, 5, 0, -400, 0, false, true},
        {"push below erode_lower: not recorded", 100, 20, 0, -5, 0, false, false},
        {"target up a slope steeper than allowed", 100, 20, 0, 400, -1, false, false},
    };
    for (const RutCase &c : cases) {
        SCOPED_TRACE(c.name);
        WorldScope world;
        auto terrain = make_terrain(6, 1, [&](float, float z) { return c.slope_ahead * z; });
        SurfaceType &e = terrain->surfaces[0];
        e.erode_depth = 1, e.erode_lower = 10, e.erode_upper = 110, e.erode_displacement = 3;
        e.erode_radius = 1.5, e.erode_max_slope = 0.5, e.erode_off_speed = 1, e.erode_on_speed = 5;
        std::vector<float> before = terrain->heights;
        Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        place_bike(bike, 64, 40, 64 - c.away);
        set_velocity(bike, 0, 0, -20);
        WheelState &w = bike->wheels[1];
        w.point[0] = 64, w.point[1] = 64 * c.slope_ahead, w.point[2] = 64;
        w.depth = 0.05f;
        w.feedback.f1[0] = (dReal)c.fx, w.feedback.f1[1] = 3000, w.feedback.f1[2] = (dReal)c.fz;
        bike->wheels[0].depth = 0;
        erode_ground(bike, terrain.get(), c.rate);
        EXPECT_EQ(bike->erosion.read != bike->erosion.write, c.recorded);
        float amount = c.rate / 2048 * e.erode_depth;
        // The push toward -z on the wheel piles the dirt 3 ft toward +z.
        double tz = 64 - 3 * c.fz / fabs(c.fz);
        int n = terrain->grid_size;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                float change = terrain->heights[(size_t)j * n + i] - before[(size_t)j * n + i];
                double dig = hypot(i - 64.0, j - 64.0), pile = hypot(i - 64.0, j - tz);
                if (!c.moves || (dig > 1.5 && pile > 1.5)) {
                    ASSERT_EQ(change, 0) << i << "," << j;
                } else if (dig == 0) {
                    EXPECT_NEAR(change, -amount, 1e-6);
                } else if (pile == 0) {
                    EXPECT_NEAR(change, amount, 1e-6);
                }
            }
        }
        EXPECT_EQ(terrain->modified != 0, c.moves);
        destroy_bike(bike);
    }
}

TEST(Ruts, FullTrailTakesNoMoreUntilItIsConsumed)
{
    WorldScope world;
    auto terrain = make_flat_terrain(6, 1, 0);
    SurfaceType &e = terrain->surfaces[0];
    e.erode_lower = 10, e.erode_upper = 110, e.erode_off_speed = 1, e.erode_on_speed = 5;
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    place_bike(bike, 64, 0, 64);
    set_velocity(bike, 0, 0, -20);
    for (WheelState &w : bike->wheels) {
        w.point[0] = 64, w.point[1] = 0, w.point[2] = 64;
        w.depth = 0.05f;
        w.feedback.f1[0] = 0, w.feedback.f1[2] = -400;
    }
    // The frame stands on its own trail, so nothing is applied: the ring fills.
    for (int t = 0; t < 600; t++)
        erode_ground(bike, terrain.get(), 50);
    EXPECT_EQ((bike->erosion.write + 1) % EROSION_TRAIL, bike->erosion.read);
    EXPECT_EQ(terrain->modified, 0);
    bike_reset(bike);
    EXPECT_EQ(bike->erosion.read, bike->erosion.write);
    destroy_bike(bike);
}

}  // namespace
