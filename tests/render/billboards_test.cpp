// Billboard depth keys, the radix sort into far-to-near order and the
// look-ahead texture batching; no GL context needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/billboards.h"
#include "track/furniture.h"

namespace {

Billboard make(float x, float z, uint32_t texture, float height = 4, float width = 1, uint8_t alpha = 255)
{
    Billboard b{};
    b.x = x, b.y = 0, b.z = z;
    b.height = height;
    b.width_factor = width;
    b.texture = texture;
    b.colour[0] = b.colour[1] = b.colour[2] = 255;
    b.colour[3] = alpha;
    return b;
}

// At the origin looking north (along -z): right is +x, back is +z.
BillboardCamera north_camera()
{
    return BillboardCamera{{0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

std::vector<int> draw_order(std::vector<Billboard> &list, int particles = 0)
{
    BillboardSortBuffers buffers;
    billboard_draw_order(list.data(), (int)list.size(), particles, north_camera(), &buffers);
    return buffers.order;
}

TEST(BillboardSort, FarToNearAndOnlyInFrontOfTheCamera)
{
    std::vector<Billboard> list = {
        make(0, -10, 1),        // 0
        make(3, -50, 2),        // 1 farthest
        make(-2, -30, 1),       // 2
        make(0, 5, 1),          // 3 behind the camera
        make(0, 0, 1),          // 4 at the camera's own key: not drawn
        make(1, -20, 0),        // 5 no texture
        make(1, -25, 1, 4, 1, 0),  // 6 transparent
        make(0, -1.0f / 2048, 1),  // 7 just in front, still below the camera's key
    };
    EXPECT_EQ(draw_order(list), (std::vector<int>{1, 2, 0, 7}));
    EXPECT_EQ(billboard_depth_key(0), 1u << 24);
    EXPECT_EQ(billboard_depth_key(-1), (1u << 24) - 1024);
    EXPECT_EQ(billboard_depth_key(-1e9), 0u);      // clamped, not wrapped
    EXPECT_EQ(billboard_depth_key(1e9), 0xFFFFFFFFu);
}

TEST(BillboardSort, ParticlesCountTheirSize)
{
    // A particle 2 ft behind a tree but 4 ft wide and high sorts in front of it.
    std::vector<Billboard> list = {make(0, -12, 5, 2, 2), make(0, -10, 6)};
    EXPECT_EQ(draw_order(list, 1), (std::vector<int>{1, 0}));
    EXPECT_EQ(draw_order(list, 0), (std::vector<int>{0, 1}));
}

TEST(BillboardSort, RadixSortMatchesAStableSort)
{
    std::mt19937 random(7);
    std::vector<uint32_t> keys(5000);
    for (uint32_t &k : keys)
        k = random() % 3 == 0 ? random() % 16 : random();  // many equal keys too
    std::vector<int> indices(keys.size()), scratch;
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = (int)i;
    std::vector<int> expected = indices;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return keys[(size_t)a] < keys[(size_t)b]; });
    radix_sort_by_key(&indices, keys, &scratch);
    EXPECT_EQ(indices, expected);
}

struct BatchCase {
    const char *what;
    std::vector<Billboard> list;  // in far-to-near order already
    int lookahead;
    std::vector<int> expected;
};

TEST(BillboardBatching, LookAheadRule)
{
    // Side by side at the same distances apart: footprints far apart on screen.
    const float far = -40, mid = -30, near = -20;
    const BatchCase cases[] = {
        {"the same texture two ahead moves up when nothing in between overlaps it",
         {make(-20, far, 1), make(20, mid, 2), make(-20, near, 1)}, 8, {0, 2, 1}},
        {"lookahead 1 never reorders",
         {make(-20, far, 1), make(20, mid, 2), make(-20, near, 1)}, 1, {0, 1, 2}},
        {"a billboard in between that it would cover keeps the order",
         {make(-20, far, 1), make(-30, mid, 2), make(-20, near, 1)}, 8, {0, 1, 2}},
        {"beyond the window it stays",
         {make(-20, far, 1), make(20, mid, 2), make(25, mid + 1, 3), make(-20, near, 1)}, 2, {0, 1, 2, 3}},
        {"within a wider window it moves past both",
         {make(-20, far, 1), make(20, mid, 2), make(25, mid + 1, 3), make(-20, near, 1)}, 3, {0, 3, 1, 2}},
        {"only the first match is tried",
         {make(-20, far, 1), make(-21, mid, 2), make(-20.5f, mid + 1, 1), make(20, near, 1)}, 8, {0, 1, 2, 3}},
        {"the immediate successor with the same texture needs no move",
         {make(-20, far, 1), make(20, mid, 1), make(-20, near, 2)}, 8, {0, 1, 2}},
    };
    for (const BatchCase &c : cases) {
        std::vector<int> order(c.list.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = (int)i;
        batch_billboards(&order, c.list.data(), north_camera(), c.lookahead);
        EXPECT_EQ(order, c.expected) << c.what;
    }
}

TEST(BillboardBatching, FootprintsCross)
{
    BillboardCamera camera = north_camera();
    Footprint a = billboard_footprint(make(0, -10, 1), camera);
    Footprint b = billboard_footprint(make(1, -20, 1), camera);  // behind a, overlapping on screen
    Footprint c = billboard_footprint(make(30, -20, 1), camera);
    Footprint behind = billboard_footprint(make(0, 3, 1), camera);
    ASSERT_TRUE(a.valid && b.valid && c.valid);
    EXPECT_TRUE(footprints_cross(a, b));
    EXPECT_FALSE(footprints_cross(a, c));
    EXPECT_FALSE(behind.valid);
    EXPECT_TRUE(footprints_cross(behind, c));  // unknown: assumed to cross
    // The footprint spans the quad's width (4 x 1) and height over its depth.
    EXPECT_NEAR(a.x0, -2.0 / 10, 1e-9);
    EXPECT_NEAR(a.x1, 2.0 / 10, 1e-9);
    EXPECT_NEAR(a.y0, -2.0 / 10, 1e-9);
    EXPECT_NEAR(a.y1, 2.0 / 10, 1e-9);
}

}  // namespace
