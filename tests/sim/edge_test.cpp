// Riding off the heightfield: past the last row of samples the ground goes
// on at the height held at the edge, and a bike rides on over it instead of
// falling out of the world.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/setters.h"
#include "sim_fixtures.h"

namespace {

// Rides from inside a 64-ft terrain, sloping 1 in 20 across the way out,
// past its edge and 120 ft or more beyond: the wheels stay on the ground
// at the edge's height, the bike upright and under way.
TEST(TerrainEdge, ARiderCrossesTheEdgeOntoTheHeldHeight)
{
    struct Case {
        const char *name;
        double heading;      // radians about +y; 0 rides toward -z
        double x, z;         // start, inside
    } const cases[] = {
        {"out over z = 0", 0, 40, 50},
        {"out over z = 64", M_PI, 24, 14},
        {"out over x = 0", M_PI / 2, 50, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorldScope world;
        auto terrain = make_terrain(5, 2, [](float x, float z) { return 3 + 0.05f * x + 0.05f * z; });
        float extent = terrain->extent;
        Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_reset(bike);
        const double up[3] = {0, 1, 0};
        bike_rotate(bike, up, c.heading);
        bike_translate(bike, c.x, terrain_height_at(terrain.get(), (float)c.x, (float)c.z) + 0.3, c.z);
        double forward[3] = {-std::sin(c.heading), 0, -std::cos(c.heading)};
        set_velocity(bike, 30 * forward[0], 0, 30 * forward[2]);
        bike_set_auto_shift(bike, 1);
        Bike *list[1] = {bike};
        double beyond = 0;
        int touching = 0, ticks = 0;
        for (int i = 0; i < 6 * 128; i++, sim_race.tick++) {
            bike_set_clutch(bike, 1);
            bike_set_throttle(bike, 0.4f);
            bike_set_steer(bike, (float)(3 * bike_lean_angle(bike)));
            sim_tick(list, 1, terrain.get());
            const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
            double out = std::fmax(std::fmax(-p[0], -p[2]), std::fmax(p[0] - extent, p[2] - extent));
            if (out < 5)
                continue;
            beyond = std::fmax(beyond, out);
            // Beyond the edge: the ground is the edge's, the frame rides at
            // its usual height over it.
            double x = std::fmin(std::fmax(p[0], 0.0), (double)extent), z = std::fmin(std::fmax(p[2], 0.0), (double)extent);
            double held = 3 + 0.05 * x + 0.05 * z;
            EXPECT_NEAR(terrain_height_at(terrain.get(), (float)p[0], (float)p[2]), held, 1e-3);
            ASSERT_GT(p[1] - held, 1.0) << "below the ground at " << p[0] << ", " << p[2];
            ASSERT_LT(p[1] - held, 4.0) << "off the ground at " << p[0] << ", " << p[2];
            ticks++;
            touching += bike->wheels[0].depth > 0 && bike->wheels[1].depth > 0;
        }
        EXPECT_GT(beyond, 120);
        EXPECT_GT(touching, ticks * 9 / 10);
        EXPECT_EQ(bike->crash_timer, 0);
        destroy_bike(bike);
    }
}

}  // namespace
