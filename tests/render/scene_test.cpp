// Scene rules: the projection's aspect rules, ghost fading, flare depth,
// which parts each bike drawing mode shows and the rider's tilt helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/bike_draw.h"
#include "render/render_test_util.h"
#include "render/scene.h"

namespace {

struct ProjectionCase {
    int width, height;
    double fov;
    double hx, hy;
};

TEST(SceneProjection, WiderKeepsTheVerticalAngleNarrowerTheHorizontal)
{
    const double t45 = 1, t30 = std::tan(std::numbers::pi / 6);
    const ProjectionCase cases[] = {
        {640, 480, 90, t45, 0.75},                      // exactly 4:3
        {1280, 720, 90, 0.75 * 1280 / 720, 0.75},       // wider: 4:3's vertical angle
        {2000, 500, 60, t30 * 0.75 * 4, t30 * 0.75},
        {480, 640, 90, t45, t45 * 640 / 480},           // narrower: the horizontal angle
        {500, 500, 60, t30, t30},
    };
    for (const ProjectionCase &c : cases) {
        double hx = 0, hy = 0;
        projection_half_extents(c.width, c.height, c.fov, &hx, &hy);
        EXPECT_NEAR(hx, c.hx, 1e-12) << c.width << "x" << c.height;
        EXPECT_NEAR(hy, c.hy, 1e-12) << c.width << "x" << c.height;
    }
}

TEST(SceneProjection, SetProjectionLoadsTheFrustumAndKeepsItsExtents)
{
    if (!gl_context())
        GTEST_SKIP() << "no GL context";
    set_projection(1280, 720, 90);
    EXPECT_EQ(scene_view.width, 1280);
    EXPECT_EQ(scene_view.height, 720);
    EXPECT_NEAR(scene_view.hy, 0.75, 1e-9);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[0], 1 / scene_view.hx, 1e-5);  // 2n / (right - left)
    EXPECT_NEAR(m[5], 1 / scene_view.hy, 1e-5);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1280);
    EXPECT_EQ(viewport[3], 720);
    // A picture of no size leaves everything as it was.
    set_projection(0, 720, 90);
    EXPECT_EQ(scene_view.width, 1280);
}

TEST(SceneGhosts, InvisibleWithinHalfTheFadeDistanceOpaqueBeyondIt)
{
    const double d = 10;
    EXPECT_EQ(ghost_fade_factor(0, d), 0);
    EXPECT_EQ(ghost_fade_factor(d / 2 - 0.01, d), 0);
    EXPECT_EQ(ghost_fade_factor(d / 2, d), 0);
    EXPECT_NEAR(ghost_fade_factor(0.75 * d, d), 0.5, 1e-12);
    EXPECT_EQ(ghost_fade_factor(d, d), 1);
    EXPECT_EQ(ghost_fade_factor(40, d), 1);
    EXPECT_EQ(ghost_fade_factor(1, 0), 1);  // no fading at all
}

TEST(SceneFlares, LinearDepthRunsFromNearToFar)
{
    const double n = 0.25, f = 2000;
    EXPECT_NEAR(linear_depth(0, n, f), 0, 1e-9);
    EXPECT_NEAR(linear_depth(1, n, f), 1, 1e-9);
    // The depth buffer value of a point at distance 1000 maps back to it.
    double z = (f + n) / (f - n) - 2 * f * n / ((f - n) * 1000);
    EXPECT_NEAR(linear_depth(z * 0.5 + 0.5, n, f), (1000 - n) / (f - n), 1e-9);
}

TEST(BikeDrawModes, WhatEachModeShows)
{
    struct Case {
        int mode;
        bool crashed;
        BikeDrawParts parts;
    };
    const Case cases[] = {
        {BIKE_DRAW_FULL, false, {true, false, true, true, true}},
        {BIKE_DRAW_FULL, true, {true, false, true, true, true}},
        {BIKE_DRAW_HIDDEN_RIDER, false, {false, false, false, false, false}},
        {BIKE_DRAW_HIDDEN_RIDER, true, {false, false, false, true, true}},  // the swingarm shows again
        {BIKE_DRAW_FIRST_PERSON, false, {true, true, false, false, false}},
        {BIKE_DRAW_FIRST_PERSON, true, {true, true, false, true, true}},
    };
    for (const Case &c : cases) {
        BikeDrawParts p = bike_draw_parts(c.mode, c.crashed);
        EXPECT_EQ(p.rider_body, c.parts.rider_body) << c.mode << c.crashed;
        EXPECT_EQ(p.first_person_body, c.parts.first_person_body) << c.mode << c.crashed;
        EXPECT_EQ(p.head, c.parts.head) << c.mode << c.crashed;
        EXPECT_EQ(p.swingarm_and_rear_wheel, c.parts.swingarm_and_rear_wheel) << c.mode << c.crashed;
        EXPECT_EQ(p.reflect_fork_lower_and_wheels, c.parts.reflect_fork_lower_and_wheels) << c.mode << c.crashed;
    }
}

TEST(RiderTilt, FactorAndPivot)
{
    EXPECT_EQ(hands_near_bars_factor(2), 0);
    EXPECT_EQ(hands_near_bars_factor(1.25), 0);
    EXPECT_NEAR(hands_near_bars_factor(1), 0.25, 1e-12);
    EXPECT_EQ(hands_near_bars_factor(0), 1);

    // A quarter turn about the vertical through a pivot keeps the pivot and
    // turns the body's axes with it.
    double position[3] = {2, 1, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double pivot[3] = {1, 1, 0}, up[3] = {0, 1, 0};
    rotate_about_point(position, rotation, pivot, up, std::numbers::pi / 2);
    EXPECT_NEAR(position[0], 1, 1e-12);
    EXPECT_NEAR(position[1], 1, 1e-12);
    EXPECT_NEAR(position[2], -1, 1e-12);
    // The body's x axis (column 0) now points along -z.
    EXPECT_NEAR(rotation[0], 0, 1e-12);
    EXPECT_NEAR(rotation[6], -1, 1e-12);
}

}  // namespace
