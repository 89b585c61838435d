// Files every track shares: statue models with their skins and collision
// shapes, billboard sprites, the starter's and lap boards, decals, roost
// and lens-flare sprites.
#include "datagen/mesh.h"
#include "datagen/track_build.h"

namespace {

void add_model(DataSet *set, const std::string &name, const std::vector<MeshPart> &parts)
{
    add_text(set, name, qm_text(parts));
}

void add_png(DataSet *set, const std::string &name, const Picture &picture)
{
    add_file(set, name, encode_png(picture));
}

}  // namespace

void build_track_objects(DataSet *set)
{
    // Hay bale: a rectangular bale lying along its x axis.
    {
        MeshPart bale;
        bale.shininess = 2;
        bale.colour[0] = bale.colour[1] = bale.colour[2] = 0.05;
        const double lo[3] = {-2, 0, -0.9}, hi[3] = {2, 1.5, 0.9};
        add_box(&bale, lo, hi);
        add_model(set, "haybale.qm", {bale});
        add_png(set, "haybale.png", haybale_skin());
        std::vector<ShapeBall> balls;
        for (int k = -1; k <= 1; k++)
            balls.push_back({1.3 * k, 0.75, 0, 0.85, 0.8, 2500, 250});
        add_text(set, "haybale.shp", shp_text(balls));
    }
    // Tuff block: a long plastic barrier with a narrower top.
    {
        MeshPart block;
        block.shininess = 24;
        const double lo[3] = {-3, 0, -0.75}, hi[3] = {3, 1.2, 0.75};
        const double lo2[3] = {-2.9, 1.2, -0.55}, hi2[3] = {2.9, 1.6, 0.55};
        add_box(&block, lo, hi);
        add_box(&block, lo2, hi2, UvRect{0, 0, 1, 0.3});
        add_model(set, "tuffblock.qm", {block});
        const uint8_t blue[3] = {30, 80, 200};
        add_png(set, "tuffblock.png", tuffblock_skin(blue));
        std::vector<ShapeBall> balls;
        for (int k = -2; k <= 2; k++)
            balls.push_back({1.2 * k, 0.75, 0, 0.75, 0.4, 8000, 800});
        add_text(set, "tuffblock.shp", shp_text(balls));
    }
    // Starting gate piece: one rider's plate hinged on a ground bar, 3.2 ft
    // wide, modelled lying flat toward the rider (+z). Raised, the race tilts
    // its free edge up and over the front wheel: a 34 degree slope facing the
    // rider could be climbed, the underside of one leaning over the wheel
    // cannot. It falls toward the rider, as a real gate does. The plate is
    // half a foot thick, most of it below the ground while it lies flat.
    {
        MeshPart gate;
        gate.shininess = 40;
        gate.colour[0] = gate.colour[1] = gate.colour[2] = 0.5;
        const double plate_lo[3] = {-1.55, -0.38, 0.15}, plate_hi[3] = {1.55, 0.12, 3.5};
        const double bar_lo[3] = {-1.6, 0, -0.15}, bar_hi[3] = {1.6, 0.15, 0.15};
        add_box(&gate, plate_lo, plate_hi);
        add_box(&gate, bar_lo, bar_hi, UvRect{0, 0, 1, 0.1});
        add_model(set, "startgate.qm", {gate});
        add_file(set, "startgate.ppm", encode_pnm(startgate_skin()));
        std::vector<ShapeBall> balls;
        // Large balls sunk to the plate's top: flat, a surface with dips of
        // 0.07 ft, and a groove where the wheels cross it, that the smallest
        // wheel rolls over from a standstill and that steers nobody aside;
        // raised, a closed underside from the hinge to the edge over the wheel.
        for (int k = 0; k < 6; k++)
            for (int row = 0; row < 6; row++)
                balls.push_back({-1.25 + 0.5 * k, -0.48, 0.45 + 0.56 * row, 0.6, 0.5, 20000, 2000});
        add_text(set, "startgate.shp", shp_text(balls));

        MeshPart post;
        post.shininess = 40;
        const double lo[3] = {-0.3, 0, -0.3}, hi[3] = {0.3, 4, 0.3};
        add_box(&post, lo, hi);
        add_model(set, "gatepost.qm", {post});
        std::vector<ShapeBall> post_balls;
        for (int k = 0; k < 3; k++)
            post_balls.push_back({0, 0.6 + 1.3 * k, 0, 0.45, 0.5, 20000, 2000});
        add_text(set, "gatepost.shp", shp_text(post_balls));
    }

    // Course tape: a sagging band of tape between two stakes driven well
    // into the ground, so an end over a dip still reaches it.
    {
        MeshPart tape;
        tape.shininess = 8;
        const double half = TAPE_SPAN / 2, top = 2.6, band = 0.25, sag = 0.2, stake = 0.08;
        const UvRect tape_uv{0, 0, 1, 0.5}, stake_uv{0, 0.5, 1, 1};
        for (int side = -1; side <= 1; side += 2) {
            // Each half of the span runs from a stake to the low middle.
            double x0 = side * half, y0 = top;
            const double corners[4][3] = {{x0, y0, 0}, {0, y0 - sag, 0}, {0, y0 - sag - band, 0}, {x0, y0 - band, 0}};
            UvRect uv = tape_uv;
            if (side < 0)
                uv.u1 = 0.5;
            else
                uv.u0 = 1, uv.u1 = 0.5;
            add_quad(&tape, corners, uv, true);
            const double lo[3] = {x0 - stake, -2.5, -stake}, hi[3] = {x0 + stake, top + 0.3, stake};
            add_box(&tape, lo, hi, stake_uv);
        }
        add_model(set, "tape.qm", {tape});
        add_png(set, "tape.png", tape_skin());
    }
    // Banner: the panel between two posts, its picture readable from both
    // sides (the back face's u runs the other way).
    {
        MeshPart banner;
        banner.shininess = 4;
        const double half = BANNER_WIDTH / 2, bottom = 1.2, top = bottom + BANNER_WIDTH / 4;
        const double front[4][3] = {{half, top, 0}, {-half, top, 0}, {-half, bottom, 0}, {half, bottom, 0}};
        const double back[4][3] = {{-half, top, 0}, {half, top, 0}, {half, bottom, 0}, {-half, bottom, 0}};
        add_quad(&banner, front, UvRect(), false);
        add_quad(&banner, back, UvRect(), false);
        // The picture's side strips are the posts' colour.
        const UvRect post_uv{0, 0, 3.0 / 256, 1};
        for (int side = -1; side <= 1; side += 2) {
            const double lo[3] = {side * half - 0.12, -2, -0.12}, hi[3] = {side * half + 0.12, top + 0.2, 0.12};
            add_box(&banner, lo, hi, post_uv);
        }
        add_model(set, "banner.qm", {banner});
    }

    add_png(set, "tree-oak.png", tree_sprite(301, false));
    add_png(set, "tree-pine.png", tree_sprite(302, true));
    add_png(set, "fence.png", fence_sprite());
    {
        const uint8_t white[3] = {245, 245, 245}, red[3] = {200, 30, 30}, black[3] = {20, 20, 24};
        const uint8_t yellow[3] = {250, 210, 30}, blue[3] = {30, 70, 170};
        add_png(set, "banner-zorvex.png", banner_sprite("ZORVEX", red, white));
        add_png(set, "banner-rabbithill.png", banner_sprite("RABBIT HILL MX", black, yellow));
        add_png(set, "banner-race.png", banner_sprite("RACE FUEL", blue, white));
        add_png(set, "banner-tyres.png", banner_sprite("KNOBBY TYRES", yellow, black));
        add_png(set, "banner-arena.png", banner_sprite("ARENA CROSS", black, white));
        add_png(set, "banner-dunes.png", banner_sprite("SAND DUNES MX", blue, yellow));
    }
    {
        const uint8_t green[3] = {30, 170, 60}, yellow[3] = {250, 210, 30}, white[3] = {245, 245, 245};
        const uint8_t black[3] = {20, 20, 24}, red[3] = {200, 30, 30};
        add_png(set, "flagger-idle.png", flagger_sprite(yellow, false));
        add_png(set, "flagger-yellow.png", flagger_sprite(yellow, true));
        // The starter's board: blank while riders line up, the 30-second card,
        // turned sideways, the drop, and lowered once the gate has fallen.
        add_png(set, "startboard-blank.png", board_sprite("", white, black, false));
        add_png(set, "startboard-30.png", board_sprite("30", white, black, false));
        add_png(set, "startboard-side.png", board_sprite("", white, black, true));
        add_png(set, "startboard-drop.png", board_sprite("GO", green, white, false));
        add_png(set, "startboard-down.png", board_sprite("", black, black, true));
        add_png(set, "lapboard-laps.png", board_sprite("LAPS", white, black, false));
        add_png(set, "lapboard-2.png", board_sprite("2", white, red, false));
        add_png(set, "lapboard-1.png", board_sprite("1", white, black, false));
        add_png(set, "lapboard-finish.png", checkered_board());
    }
    add_png(set, "finishline.png", finish_line_decal());
    {
        Picture line = make_picture(64, 8, 4);
        const uint8_t white[4] = {245, 245, 245, 220};
        fill_rect(&line, 0, 0, 64, 8, white);
        add_png(set, "startline.png", line);
    }
    add_png(set, "arrow.png", arrow_decal());
    add_png(set, "roost.png", roost_sprite());
    add_png(set, "flare-glow.png", flare_sprite(0));
    add_png(set, "flare-ring.png", flare_sprite(1));
    add_png(set, "flare-disc.png", flare_sprite(2));
}
