// Builds a track directory from its design: terrain heights from the
// natural ground and the course, shadows and shading from the lighting,
// surfaces and the tile map, timing gates, furniture, the map.
#include "datagen/track_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datagen/image_out.h"
#include "datagen/sky.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Indexed by GroundKind, so the order must match the enum; each name becomes the texture file
// "<name>.png" and the first parts of transition tile names.
const char *const ground_names[GROUND_KINDS] = {"dirt", "hardpack", "loam", "grass",
                                                "sand", "clay",     "deepsand", "floor"};
// One fixed seed per kind, so a kind's texture comes out the same whichever track generates it
// first.
const uint32_t ground_seeds[GROUND_KINDS] = {11, 12, 13, 14, 15, 16, 17, 18};
const int GROUND_TEXTURE_SIZE = 128;

// The shared ground textures a track uses, kept for its map.
struct GroundCache {
    // Zero-initialised, so no kind counts as made until ground_picture fills its picture.
    bool made[GROUND_KINDS] = {};
    Picture pictures[GROUND_KINDS];
};

// Generates a kind's texture the first time this cache is asked for it, then returns the cached
// picture. The reference stays valid while the cache lives. The PNG goes into the set only if no
// file of that name is there yet, so a texture already added while building another track is not
// added twice.
const Picture &ground_picture(DataSet *set, GroundCache *cache, GroundKind kind)
{
    if (!cache->made[kind]) {
        cache->pictures[kind] = ground_texture(kind, ground_seeds[kind], GROUND_TEXTURE_SIZE);
        cache->made[kind] = true;
        std::string name = std::string(ground_names[kind]) + ".png";
        if (!has_file(set, name))
            add_file(set, name, encode_png(cache->pictures[kind]));
    }
    return cache->pictures[kind];
}

// Name of the transition tile between two ground kinds for a corner mask.
std::string transition_name(GroundKind first, GroundKind second, int mask)
{
    // Writes the mask's four bits from the most significant down, in the corner order
    // transition_texture uses; e.g. dirt to grass with mask 6 gives "dirt-grass-0110.png".
    return format("%s-%s-%d%d%d%d.png", ground_names[first], ground_names[second], (mask >> 3) & 1, (mask >> 2) & 1,
                  (mask >> 1) & 1, mask & 1);
}

// Per grid point (index j * n + i), the nearest course sample within reach, overall and per piece;
// filled by rasterise, with -1 meaning no sample reaches the point.
struct Grid {
    int n = 0;
    double spacing = 1;
    std::vector<float> best;       // squared distance to the nearest course sample
    std::vector<int32_t> sample;   // its index, -1 none
    std::vector<uint8_t> piece;    // 0 lap, 1 lead
    // The same per piece, so heights can blend where the pieces meet.
    std::vector<float> piece_best[2];
    std::vector<int32_t> piece_sample[2];
};

// Piece 0 is the lap; any other value is the lead (start straight).
const CoursePiece &piece_of(const TrackDesign &d, int piece)
{
    return piece ? d.lead : d.lap;
}

// For each sample, scans only the square of grid points within r = half_width + shoulder + 1 of
// it, clamped to the grid, and keeps the nearest sample per point, both per piece and overall.
// With x = 100, r = 20 and spacing 2, columns 40 to 61 are scanned.
void rasterise(Grid *grid, const CoursePiece &piece, int which, double shoulder)
{
    int n = grid->n;
    double inv = 1 / grid->spacing;
    for (size_t k = 0; k < piece.samples.size(); k++) {
        const CourseSample &c = piece.samples[k];
        double r = c.half_width + shoulder + 1;
        int i0 = (int)dg_floor((c.x - r) * inv), i1 = (int)dg_floor((c.x + r) * inv) + 1;
        int j0 = (int)dg_floor((c.z - r) * inv), j1 = (int)dg_floor((c.z + r) * inv) + 1;
        i0 = i0 < 0 ? 0 : i0, j0 = j0 < 0 ? 0 : j0;
        i1 = i1 > n - 1 ? n - 1 : i1, j1 = j1 > n - 1 ? n - 1 : j1;
        float r2 = (float)(r * r);
        for (int j = j0; j <= j1; j++) {
            double dz = j * grid->spacing - c.z;
            for (int i = i0; i <= i1; i++) {
                double dx = i * grid->spacing - c.x;
                float d2 = (float)(dx * dx + dz * dz);
                size_t at = (size_t)j * n + i;
                // The comparison is strict, so on equal distances the sample found first keeps the
                // point.
                if (d2 < r2 && d2 < grid->piece_best[which][at]) {
                    grid->piece_best[which][at] = d2;
                    grid->piece_sample[which][at] = (int32_t)k;
                }
                // The lap is rasterised before the lead, so on an exact tie in the overall grid
                // the lap keeps the point.
                if (d2 < r2 && d2 < grid->best[at]) {
                    grid->best[at] = d2;
                    grid->sample[at] = (int32_t)k;
                    grid->piece[at] = (uint8_t)which;
                }
            }
        }
    }
}

// Where a world point lies relative to its nearest course sample.
struct CourseSpot {
    const CourseSample *c = nullptr;
    const CoursePiece *piece = nullptr;
    double d = 0;        // lateral offset along (-tz, tx)
    double along = 0;    // distance along the piece
    double outward = 0;  // lateral offset toward the outside of a turn
};

// The spot relative to sample `sample` of piece `which`.
void spot_on(const TrackDesign &design, const Grid &grid, int which, int32_t sample, int i, int j, CourseSpot *spot)
{
    // d is the offset along (-tz, tx) and along is s plus the projection onto the tangent. For a
    // sample at (0, 0) with tangent (1, 0) and s = 50, the point (3, 5) gives d = 5 and along =
    // 53. outward takes the sign of c.outside, so it is positive on a turn's outside.
    spot->piece = &piece_of(design, which);
    spot->c = &spot->piece->samples[sample];
    const CourseSample &c = *spot->c;
    double dx = i * grid.spacing - c.x, dz = j * grid.spacing - c.z;
    spot->d = -dx * c.tz + dz * c.tx;
    spot->along = c.s + dx * c.tx + dz * c.tz;
    spot->outward = spot->d * c.outside;
}

// Uses the overall nearest sample, whichever piece it belongs to; returns false where no sample
// reached the point.
bool course_spot(const TrackDesign &design, const Grid &grid, int i, int j, CourseSpot *spot)
{
    size_t at = (size_t)j * grid.n + i;
    if (grid.sample[at] < 0)
        return false;
    spot_on(design, grid, grid.piece[at], grid.sample[at], i, j, spot);
    return true;
}

// The offset is clamped to the half width, so the shoulder keeps the edge's height. The berm
// raises only the outside half, growing toward the edge, while camber tilts linearly across the
// whole width. With hw = 10, berm 0.2, camber 0.05 and o = 10: 0.2 * 10 * 1 - 0.5 = 1.5.
double lateral_height(const CourseSample &c, double d)
{
    double hw = c.half_width;
    double o = dg_clamp(d, -hw, hw) * c.outside;
    double h = 0;
    if (c.berm > 0 && o > 0)
        h += c.berm * o * (0.5 + 0.5 * o / hw);
    h -= c.camber * o;
    return h;
}

// Smooths the natural ground under a piece along it, so the riding surface
// follows the land without its small bumps.
void settle_piece(const TrackDesign &design, CoursePiece *piece)
{
    size_t count = piece->samples.size();
    std::vector<double> raw(count);
    for (size_t k = 0; k < count; k++)
        raw[k] = natural_ground(design, piece->samples[k].x, piece->samples[k].z);
    // A moving mean over samples within 20 ft either side, 2 * half + 1 samples in all (41 if
    // SAMPLE_STEP were 1).
    const int half = (int)(20 / SAMPLE_STEP);
    for (size_t k = 0; k < count; k++) {
        double sum = 0;
        int used = 0;
        for (int m = -half; m <= half; m++) {
            long at = (long)k + m;
            // Closed pieces wrap around: at = -3 with count 100 becomes 97. Open pieces drop
            // out-of-range indices, so near their ends the mean uses fewer samples. used is at
            // least 1 because m = 0 always counts.
            if (piece->closed)
                at = (at % (long)count + (long)count) % (long)count;
            else if (at < 0 || at >= (long)count)
                continue;
            sum += raw[at];
            used++;
        }
        piece->samples[k].ground = sum / used;
    }
}

// Index of the sample at distance s along a piece.
size_t sample_at(const CoursePiece &piece, double s)
{
    // Wraps s into one lap on closed pieces, then binary-searches for the last sample whose s is
    // at most the target. This relies on samples being in ascending s. Rounding mid up keeps lo
    // moving when hi = lo + 1. With s values 0, 1, 2, 3 and target 2.5 the result is 2; a target
    // before the first sample gives 0.
    if (piece.closed)
        s -= dg_floor(s / piece.length) * piece.length;
    size_t lo = 0, hi = piece.samples.size() - 1;
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (piece.samples[mid].s <= s)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// A coarse map of the distance from each 4-ft cell to the course's riding
// surface edge, for placing decoration away from it.
struct ClearanceMap {
    int n = 0;
    double cell = 4;
    std::vector<float> clearance;   // distance beyond the nearest track edge (negative on the track)
};

// Uses every fourth sample of both pieces and reaches 60 ft beyond each half width. A cell's value
// is the smallest (distance to a sample centre minus its half width); cells out of reach keep
// 1000.
ClearanceMap clearance_map(const TrackDesign &design, double extent)
{
    ClearanceMap map;
    // The extra cell puts a cell on the far border; cell k lies at k * 4 ft.
    map.n = (int)(extent / map.cell) + 1;
    map.clearance.assign((size_t)map.n * map.n, 1000.0f);
    const double reach = 60;
    for (int p = 0; p < 2; p++) {
        const CoursePiece &piece = piece_of(design, p);
        for (size_t k = 0; k < piece.samples.size(); k += 4) {
            const CourseSample &c = piece.samples[k];
            double r = c.half_width + reach;
            int i0 = (int)dg_floor((c.x - r) / map.cell), i1 = (int)dg_floor((c.x + r) / map.cell) + 1;
            int j0 = (int)dg_floor((c.z - r) / map.cell), j1 = (int)dg_floor((c.z + r) / map.cell) + 1;
            for (int j = j0 < 0 ? 0 : j0; j <= j1 && j < map.n; j++) {
                for (int i = i0 < 0 ? 0 : i0; i <= i1 && i < map.n; i++) {
                    double dx = i * map.cell - c.x, dz = j * map.cell - c.z;
                    float v = (float)(std::sqrt(dx * dx + dz * dz) - c.half_width);
                    float &slot = map.clearance[(size_t)j * map.n + i];
                    if (v < slot)
                        slot = v;
                }
            }
        }
    }
    return map;
}

double clearance_at(const ClearanceMap &map, double x, double z)
{
    // Rounds to the nearest cell. Outside the map it returns -1, which fails every "at least so
    // much clearance" test below, so nothing is placed there.
    int i = (int)dg_floor(x / map.cell + 0.5), j = (int)dg_floor(z / map.cell + 0.5);
    if (i < 0 || j < 0 || i >= map.n || j >= map.n)
        return -1;
    return map.clearance[(size_t)j * map.n + i];
}

std::string vec3(const double v[3])
{
    return format("[ %.4f %.4f %.4f ]", v[0], v[1], v[2]);
}

// One tileinfo block. Friction, rolling resistance and erosion blend linearly from a to b by mix.
// The roost name comes from a below 0.5 and from b at 0.5 or more. With a and b the same and mix 0
// it describes a plain surface. Blocks become tile types in the order they are written.
std::string tileinfo_entry(const SurfaceDef &a, const SurfaceDef &b, double mix, const std::string &texture)
{
    std::string text = format("texture @%s\n", texture.c_str());
    for (int k = 0; k < 3; k++)
        text += format("friction %.3f %.3f\n", dg_lerp(a.friction[k][0], b.friction[k][0], mix),
                       dg_lerp(a.friction[k][1], b.friction[k][1], mix));
    text += format("roll_resist %.3f %.3f %.3f\n", dg_lerp(a.roll[0], b.roll[0], mix),
                   dg_lerp(a.roll[1], b.roll[1], mix), dg_lerp(a.roll[2], b.roll[2], mix));
    const SurfaceDef &dominant = mix < 0.5 ? a : b;
    if (!dominant.roost.empty())
        text += "roost " + dominant.roost + "\n";
    // Read in this order from SurfaceDef::erode.
    static const char *const erode_keys[8] = {"erode_depth",   "erode_lower",     "erode_upper",
                                              "erode_displacement", "erode_radius", "erode_max_slope",
                                              "erode_off_speed", "erode_on_speed"};
    for (int k = 0; k < 8; k++)
        text += format("%s %.3f\n", erode_keys[k], dg_lerp(a.erode[k], b.erode[k], mix));
    text += "addtile\n";
    return text;
}

// Light reaching each grid point from the sun (255 lit, 0 in full shadow):
// a march toward the sun over the heights, softened by a 3x3 average.
std::vector<uint8_t> sun_light(const Terrain &t, const double sun[3])
{
    // With no horizontal sun component nothing is marched and every point stays lit.
    int n = t.grid_size;
    double horizontal = std::sqrt(sun[0] * sun[0] + sun[2] * sun[2]);
    std::vector<uint8_t> hard((size_t)n * n, 255);
    if (horizontal > 1e-6) {
        // Each step moves one grid cell toward the sun. rise is the height gained per cell: a sun
        // at 45 degrees with spacing 2 climbs 2 ft per step.
        double sx = sun[0] / horizontal, sz = sun[2] / horizontal;
        double rise = sun[1] / horizontal * t.spacing;  // per step of one spacing
        // Above the highest possible height no terrain can block the ray, so the march stops
        // there.
        double top = t.high_height;
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                // The small lift keeps a point on flat ground from shadowing itself through
                // rounding.
                double h = t.heights[(size_t)j * n + i] + 0.05;
                double x = i, z = j;
                for (int step = 1; step < 400; step++) {
                    x += sx, z += sz, h += rise;
                    if (h > top || x < 0 || z < 0 || x > n - 1 || z > n - 1)
                        break;
                    // The ray is tested against the nearest grid point, up to 399 steps out.
                    int gi = (int)(x + 0.5), gj = (int)(z + 0.5);
                    if (t.heights[(size_t)gj * n + gi] > h) {
                        hard[(size_t)j * n + i] = 0;
                        break;
                    }
                }
            }
        }
    }
    // Each output is the mean of the in-grid points of its 3x3 block, so border points average
    // fewer values. An inner lit point with one shadowed neighbour gives 8 * 255 / 9 = 226.
    std::vector<uint8_t> soft((size_t)n * n);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            int sum = 0, count = 0;
            for (int dj = -1; dj <= 1; dj++)
                for (int di = -1; di <= 1; di++) {
                    int a = i + di, b = j + dj;
                    if (a < 0 || b < 0 || a >= n || b >= n)
                        continue;
                    sum += hard[(size_t)b * n + a];
                    count++;
                }
            soft[(size_t)j * n + i] = (uint8_t)(sum / count);
        }
    }
    return soft;
}

// Distance from (x, z) beyond the nearest edge of any riding surface of the
// course (negative on one), from the centre lines sampled every 2 ft.
double surface_clearance(const TrackDesign &design, double x, double z)
{
    // Checks samples every 2 ft on both pieces. If |dx| or |dz| minus the half width is already no
    // better, the Euclidean value can't be either, so the square root is skipped. With no samples
    // at all the result is 1e30.
    double best = 1e30;
    for (int p = 0; p < 2; p++) {
        const CoursePiece &piece = piece_of(design, p);
        for (size_t k = 0; k < piece.samples.size(); k += (size_t)(2 / SAMPLE_STEP)) {
            const CourseSample &c = piece.samples[k];
            double dx = c.x - x, dz = c.z - z;
            if (std::fabs(dx) - c.half_width >= best || std::fabs(dz) - c.half_width >= best)
                continue;
            best = std::min(best, std::sqrt(dx * dx + dz * dz) - c.half_width);
        }
    }
    return best;
}

// Angle of a statue whose x axis runs along (dx, dz).
double heading_of(double dx, double dz)
{
    return dg_atan2(-dz, dx);
}

// The course tape along one side (+1 or -1, along (-tz, tx)) of a piece, a
// stride beyond its shoulder: stakes every TAPE_SPAN ft (straight-line) and
// a tape statue over each span whose stakes and middle stay clear of every
// riding surface's shoulder (where the pieces meet, the tape stops).
std::string tape_statues(const TrackDesign &design, const CoursePiece &piece, int side)
{
    // Points are offset along (-tz, tx), the same sign convention as spot_on's d, so side -1 and
    // +1 give the two edges.
    const double beyond = design.shoulder + 1;
    std::vector<std::array<double, 2>> line;
    for (const CourseSample &c : piece.samples) {
        double d = side * (c.half_width + beyond);
        line.push_back({c.x - c.tz * d, c.z + c.tx * d});
    }
    // Repeating the first point closes the tape on a looped piece.
    if (piece.closed)
        line.push_back(line.front());
    auto distance = [](const std::array<double, 2> &a, const std::array<double, 2> &b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]));
    };
    // Walks the line from the last stake. At the first point TAPE_SPAN or more away, the stake
    // goes on the segment from the previous point, interpolating by distance. With a span of 10,
    // d0 = 8 and d1 = 12 give t = 0.5. If d1 does not exceed d0, the stake lands on the point
    // itself.
    std::vector<std::array<double, 2>> stakes = {line.front()};
    for (size_t k = 1; k < line.size(); k++) {
        double d1 = distance(stakes.back(), line[k]);
        if (d1 < TAPE_SPAN)
            continue;
        // The span ends between the previous point of the line and this one.
        double d0 = distance(stakes.back(), line[k - 1]);
        double t = d1 > d0 ? (TAPE_SPAN - d0) / (d1 - d0) : 1;
        stakes.push_back({dg_lerp(line[k - 1][0], line[k][0], t), dg_lerp(line[k - 1][1], line[k][1], t)});
        // Retesting the same point against the new stake lets one long step of the line hold
        // several spans.
        k--;  // the rest of this step may hold another span
    }
    std::string text;
    // A stake is clear when it is at least one shoulder width beyond every riding surface's edge.
    std::vector<bool> clear(stakes.size());
    for (size_t k = 0; k < stakes.size(); k++)
        clear[k] = surface_clearance(design, stakes[k][0], stakes[k][1]) >= design.shoulder;
    for (size_t k = 0; k + 1 < stakes.size(); k++) {
        const std::array<double, 2> &a = stakes[k], &b = stakes[k + 1];
        double mx = (a[0] + b[0]) / 2, mz = (a[1] + b[1]) / 2;
        // A span is skipped if either stake is not clear or its middle comes within shoulder - 2
        // of a surface. This is what stops the tape where the pieces meet.
        if (!clear[k] || !clear[k + 1] || surface_clearance(design, mx, mz) < design.shoulder - 2)
            continue;
        // The tape statue sits at the span's middle, turned along the span.
        text += format("[ %.3f 0 %.3f ] %.5f @tape.qm @tape.png null\n", mx, mz, heading_of(b[0] - a[0], b[1] - a[1]));
    }
    return text;
}

// The ground within this distance of the terrain's border eases to one
// level: the ground beyond the border continues at the border's heights, so
// the world runs on flat to the horizon instead of past a ridge cut off.
constexpr double RIM_BAND = 160;

// The level the rim eases to: the mean natural ground along the border.
double rim_level(const TrackDesign &design, double extent)
{
    // Samples each of the four borders every 8 ft, one point per side per step, so the count grows
    // by four each time.
    double sum = 0;
    int count = 0;
    for (double t = 0; t < extent; t += 8) {
        sum += natural_ground(design, t, 0) + natural_ground(design, extent, t) + natural_ground(design, extent - t, extent) +
               natural_ground(design, 0, extent - t);
        count += 4;
    }
    return sum / count;
}

}  // namespace

// Shifts every sample of both pieces by the design offset. natural_ground subtracts the same
// offset, so design.ground keeps its own coordinates. Calling this twice shifts the course twice.
void place_course(TrackDesign *design)
{
    for (CoursePiece *piece : {&design->lap, &design->lead})
        for (CourseSample &c : piece->samples) {
            c.x += design->offset_x;
            c.z += design->offset_z;
        }
}

double natural_ground(const TrackDesign &design, double x, double z)
{
    return design.ground(x - design.offset_x, z - design.offset_z);
}

// Writes every file of the track under "<id>/" and returns the gate counts. It changes the design:
// both pieces get settled ground heights, and the lead's end is blended toward the lap. Later
// steps read the quantised terrain, the tile map and the gates made by earlier ones, so the order
// matters.
TrackSummary build_track(DataSet *set, TrackDesign *design_in, const std::string &preview_dir)
{
    TrackDesign &design = *design_in;
    GroundCache ground_cache;  // shared textures enter the set once, whichever track comes first
    const std::string dir = design.id + "/";
    // The grid has 2^(exponent+1)+1 points per side and each tile covers two spacings. Exponent 8
    // gives n = 513, 256 tiles and an extent of 512 spacings.
    const int n = (1 << (design.exponent + 1)) + 1;
    const int tiles = 1 << design.exponent;
    const double spacing = design.spacing;
    const double extent = (n - 1) * spacing;

    // Settling comes first because the join blend below reads the settled grounds.
    settle_piece(design, &design.lap);
    settle_piece(design, &design.lead);
    // The start straight meets the lap on the lap's own ground.
    {
        const CourseSample &join = design.lap.samples[sample_at(design.lap, design.junction_s)];
        double lead_length = design.lead.length;
        for (CourseSample &c : design.lead.samples) {
            // The weight rises over the lead's last 80 ft (argument 0.5 at 40 ft from its end),
            // bringing the lead's ground to the lap's ground at the junction.
            double w = dg_smoothstep((c.s - (lead_length - 80)) / 80);
            c.ground = dg_lerp(c.ground, join.ground, w);
        }
    }

    // --- heights -----------------------------------------------------------------
    Grid grid;
    grid.n = n;
    grid.spacing = spacing;
    // Start values any sample in reach replaces: 1e30 for the distances, -1 for "no sample".
    grid.best.assign((size_t)n * n, 1e30f);
    grid.sample.assign((size_t)n * n, -1);
    grid.piece.assign((size_t)n * n, 0);
    for (int p = 0; p < 2; p++) {
        grid.piece_best[p].assign((size_t)n * n, 1e30f);
        grid.piece_sample[p].assign((size_t)n * n, -1);
    }
    rasterise(&grid, design.lap, 0, design.shoulder);
    rasterise(&grid, design.lead, 1, design.shoulder);

    std::vector<double> height((size_t)n * n);
    double lowest = 1e30, highest = -1e30;
    const double rim = rim_level(design, extent);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            double x = i * spacing, z = j * spacing;
            double natural = natural_ground(design, x, z);
            // Distance to the nearest border. Inside RIM_BAND the ground eases from the rim level
            // at the edge to the natural ground 160 ft in; at border 80 the argument is 0.5.
            double border = std::min(std::min(x, z), std::min(extent - x, extent - z));
            if (border < RIM_BAND)
                natural = dg_lerp(rim, natural, dg_smoothstep(border / RIM_BAND));
            // Each piece's surface here; where the start straight and the lap
            // both reach, they blend across 16 ft of the line where they are
            // equally near, so neither ends in a step at the other's edge.
            double surface[2] = {natural, natural}, distance[2] = {0, 0};
            bool near[2] = {false, false};
            size_t at = (size_t)j * n + i;
            for (int p = 0; p < 2; p++) {
                if (grid.piece_sample[p][at] < 0)
                    continue;
                CourseSpot spot;
                spot_on(design, grid, p, grid.piece_sample[p][at], i, j, &spot);
                const CourseSample &c = *spot.c;
                // The riding surface is the settled ground, plus the piece's profile at this
                // distance along it, plus the berm and camber shape across it.
                double track = c.ground + piece_profile(*spot.piece, spot.along) + lateral_height(c, spot.d);
                double ad = spot.d < 0 ? -spot.d : spot.d;
                // Full track height on the surface, fading to natural ground across one shoulder
                // width beyond the edge. With hw 10 and shoulder 6, a point 13 ft out is at
                // argument 0.5.
                double w = ad <= c.half_width ? 1 : 1 - dg_smoothstep((ad - c.half_width) / design.shoulder);
                surface[p] = dg_lerp(natural, track, w);
                distance[p] = std::sqrt((double)grid.piece_best[p][at]);
                near[p] = true;
            }
            double h = natural;
            // Equal distances give argument 0.5. When the lap is 8 ft nearer (d0 - d1 = -8) the
            // argument is 0, so the lap's surface is used; when the lead is 8 ft nearer it is 1.
            if (near[0] && near[1])
                h = dg_lerp(surface[0], surface[1], dg_smoothstep((distance[0] - distance[1]) / 16 + 0.5));
            else if (near[0] || near[1])
                h = near[0] ? surface[0] : surface[1];
            height[(size_t)j * n + i] = h;
            lowest = h < lowest ? h : lowest;
            highest = h > highest ? h : highest;
        }
    }
    // The range is widened so every height quantises inside it: lowest 10.3 and highest 42.7 give
    // low 9 and high 44.
    double low = dg_floor(lowest) - 1, high = dg_floor(highest) + 2;
    std::vector<uint8_t> hf;
    {
        // Header text (exponent, spacing, low, high), then ':', then two bytes per grid point.
        std::string header = format("%d %.1f %.1f %.1f\n:", design.exponent, spacing, low, high);
        hf.assign(header.begin(), header.end());
    }
    Terrain *terrain_record = new Terrain();
    Terrain &terrain = *terrain_record;
    // A size terrain_allocate rejects ends the program with status 1.
    if (!terrain_allocate(&terrain, design.exponent, (float)spacing, (float)low, (float)high)) {
        fprintf(stderr, "zorvex-data: bad terrain size for %s\n", design.id.c_str());
        exit(1);
    }
    hf.reserve(hf.size() + (size_t)n * n * 2);
    for (size_t k = 0; k < (size_t)n * n; k++) {
        // Quantised to 16 bits and stored low byte first. The in-memory terrain keeps the
        // dequantised value, so shading and placements use the heights the file holds. With low 9,
        // high 44 and h 26.5, u = floor(32767.5 + 0.5) = 32768.
        double u = dg_floor((height[k] - low) / (high - low) * 65535 + 0.5);
        uint16_t sample = (uint16_t)dg_clamp(u, 0, 65535);
        hf.push_back((uint8_t)(sample & 255));
        hf.push_back((uint8_t)(sample >> 8));
        terrain.heights[k] = (float)(low + sample * (high - low) * (1.0 / 65535));
    }
    // The grid files go in as gzip members (the data layer reads "NAME.gz"
    // for NAME): the ground far from the course is smooth and packs tight.
    add_file(set, dir + "terrain.hf.gz", encode_gzip(hf));

    // --- shadows and shading ---------------------------------------------------
    double sun_length = std::sqrt(design.sun_vector[0] * design.sun_vector[0] +
                                  design.sun_vector[1] * design.sun_vector[1] +
                                  design.sun_vector[2] * design.sun_vector[2]);
    double sun[3] = {design.sun_vector[0] / sun_length, design.sun_vector[1] / sun_length,
                     design.sun_vector[2] / sun_length};
    // The march runs over the quantised heights just stored.
    std::vector<uint8_t> light = sun_light(terrain, sun);
    {
        Picture shadows = make_picture(n, n, 1);
        // One channel per grid point, written as a gzip'd PGM.
        shadows.pixels = light;
        add_file(set, dir + "shadows.pgm.gz", encode_gzip(encode_pnm(shadows)));
    }
    // The game's own relighting gives the shading, so a later relight of a
    // deformed patch matches the baked file.
    Lighting saved_lighting = track.lighting;
    // The global lighting is replaced for this relight and restored right after, so building
    // leaves it as it was.
    default_lighting(&track.lighting);
    for (int c = 0; c < 3; c++) {
        track.lighting.sun_vector[c] = (float)sun[c];
        track.lighting.sun_colour[c] = (float)design.sun_colour[c];
        track.lighting.ambient[c] = (float)design.ambient[c];
    }
    // The terrain's shadow is the inverse of the light: 255 means full shadow.
    for (size_t k = 0; k < light.size(); k++)
        terrain.shadow[k] = (uint8_t)(255 - light[k]);
    terrain_relight(&terrain, 0, 0, n - 1, n - 1);
    track.lighting = saved_lighting;
    Picture shading = make_picture(n, n, 3);
    for (size_t k = 0; k < shading.pixels.size(); k++) {
        // A shading of 100 is stored as 201, and anything from 128 up as 255.
        int v = terrain.shading[k] * 2 + 1;  // the loader halves it back
        shading.pixels[k] = (uint8_t)(v > 255 ? 255 : v);
    }
    add_file(set, dir + "shading.ppm.gz", encode_gzip(encode_pnm(shading)));

    // --- surfaces and tile map ---------------------------------------------------
    GroundKind main_look = design.surfaces[SURF_MAIN].look, infield_look = design.surfaces[SURF_INFIELD].look;
    std::string tileinfo;
    // The first SURF_ROLES tile types are the plain roles in role order. Transition tiles follow
    // as types SURF_ROLES + mask - 1.
    for (int role = 0; role < SURF_ROLES; role++) {
        const SurfaceDef &s = design.surfaces[role];
        ground_picture(set, &ground_cache, s.look);
        tileinfo += tileinfo_entry(s, s, 0, std::string(ground_names[s.look]) + ".png");
    }
    const Picture &main_picture = ground_picture(set, &ground_cache, main_look);
    const Picture &infield_picture = ground_picture(set, &ground_cache, infield_look);
    // Masks 0 and 15 are plain tiles, so only 14 transitions are needed. Each tile name is added
    // once across tracks, and each mask has its own texture seed.
    for (int mask = 1; mask < 15; mask++) {
        std::string name = transition_name(main_look, infield_look, mask);
        if (!has_file(set, name))
            add_file(set, name, encode_png(transition_texture(main_picture, infield_picture, mask, 500 + mask)));
        // Set bits are infield corners, and the blend weight is their share: mask 6 (0110) has
        // two, so mix is 0.5 and the roost comes from the infield.
        int grass_corners = ((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
        tileinfo += tileinfo_entry(design.surfaces[SURF_MAIN], design.surfaces[SURF_INFIELD], grass_corners / 4.0,
                                   name);
    }
    add_text(set, dir + "tileinfo", tileinfo);

    // Corner classes on the even grid points: the tile corners.
    auto corner_class = [&](int i, int j) {
        // Checked in order: no sample in reach, or more than 0.5 ft past the edge, gives infield.
        // The outer part of a berm, or beyond 82% of the half width, gives edge. Then the racing
        // line, else main. With hw 10, ad = 9 is edge.
        CourseSpot spot;
        if (!course_spot(design, grid, i, j, &spot))
            return (int)SURF_INFIELD;
        const CourseSample &c = *spot.c;
        double ad = spot.d < 0 ? -spot.d : spot.d;
        if (ad > c.half_width + 0.5)
            return (int)SURF_INFIELD;
        if ((c.berm > 0 && spot.outward > 0.35 * c.half_width) || ad > 0.82 * c.half_width)
            return (int)SURF_EDGE;
        // The racing line: the middle of straights, the inside of turns.
        if (!c.turn ? ad < 0.4 * c.half_width : (spot.outward < -0.1 * c.half_width && spot.outward > -0.7 * c.half_width))
            return (int)SURF_LINE;
        return (int)SURF_MAIN;
    };
    std::vector<uint8_t> tilemap((size_t)tiles * tiles);
    for (int tj = 0; tj < tiles; tj++) {
        for (int ti = 0; ti < tiles; ti++) {
            int mask = 0;
            // Corner k sets bit 8 >> k, matching transition_texture's order: (x0,z0) is the most
            // significant bit and (x1,z1) the least.
            static const int corners[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
            for (int k = 0; k < 4; k++)
                if (corner_class(2 * ti + corners[k][0], 2 * tj + corners[k][1]) == SURF_INFIELD)
                    mask |= 8 >> k;
            uint8_t type;
            // All four corners infield gives an infield tile. No infield corner takes the centre
            // point's class, with an infield centre falling back to main. Mixed corners pick a
            // transition, e.g. mask 5 gives type SURF_ROLES + 4.
            if (mask == 15) {
                type = SURF_INFIELD;
            } else if (mask == 0) {
                int centre = corner_class(2 * ti + 1, 2 * tj + 1);
                type = (uint8_t)(centre == SURF_INFIELD ? SURF_MAIN : centre);
            } else {
                type = (uint8_t)(SURF_ROLES + mask - 1);
            }
            tilemap[(size_t)tj * tiles + ti] = type;
        }
    }
    add_file(set, dir + "tilemap.gz", encode_gzip(tilemap));

    // --- timing gates ---------------------------------------------------------------
    TrackSummary summary;
    summary.id = design.id;
    summary.lap_length = design.lap.length;
    // Heights come from the quantised terrain, as the game will load it.
    auto surface_height = [&](double x, double z) { return (double)terrain_height_at(&terrain, (float)x, (float)z); };
    struct Gate {
        double x, y, z, dx, dz, radius;
    };
    std::vector<Gate> gates;
    auto gate_on = [&](const CoursePiece &piece, double s) {
        const CourseSample &c = piece.samples[sample_at(piece, s)];
        // Gate centre 3 ft above the surface at the nearest sample, facing along the course,
        // reaching 10 ft past the edge.
        Gate g = {c.x, surface_height(c.x, c.z) + 3, c.z, c.tx, c.tz, c.half_width + 10};
        return g;
    };
    // Rounded count of evenly spaced lap gates: a 2000 ft lap with spacing 300 gives 7 gates every
    // 285.7 ft. On a closed lap the last one, at s = length, wraps to the start.
    int loop_gates = (int)(design.lap.length / design.checkpoint_spacing + 0.5);
    for (int k = 1; k <= loop_gates; k++)
        gates.push_back(gate_on(design.lap, design.lap.length * k / loop_gates));
    const double gate_line = 12;     // distance along the start straight
    const double start_s = 9;        // the bikes' positions, 3 ft behind the gate line
    double lead_first = gate_line + 25, lead_last = design.lead.length - 8;
    // Evenly spaced lead gates, ends included, from 25 ft past the gate line to 8 ft before the
    // lead's end.
    int lead_gates = (int)((lead_last - lead_first) / design.checkpoint_spacing + 0.5) + 1;
    // The first lap takes the lead's gates, which are numbered after the loop gates, then the lap
    // gates more than 15 ft past the junction. Lap gate k has index k - 1.
    std::vector<int> first_lap;
    for (int k = 0; k < lead_gates; k++) {
        double s = lead_gates > 1 ? dg_lerp(lead_first, lead_last, (double)k / (lead_gates - 1)) : lead_first;
        first_lap.push_back((int)gates.size());
        gates.push_back(gate_on(design.lead, s));
    }
    for (int k = 1; k <= loop_gates; k++)
        if (design.lap.length * k / loop_gates > design.junction_s + 15)
            first_lap.push_back(k - 1);
    std::string tg = "startinggate:\n";
    const CourseSample &gate_sample = design.lead.samples[sample_at(design.lead, start_s)];
    double heading = dg_atan2(-gate_sample.tx, -gate_sample.tz);
    // Forty starting positions 3.2 ft apart, centred on the lead: lateral offsets run from -62.4
    // to 62.4.
    for (int k = 0; k < 40; k++) {
        double lateral = (k - 19.5) * 3.2;
        double x = gate_sample.x - gate_sample.tz * lateral, z = gate_sample.z + gate_sample.tx * lateral;
        tg += format("[%.4f %.4f %.4f] %.6f\n", x, surface_height(x, z), z, heading);
    }
    tg += "checkpoints:\n";
    for (const Gate &g : gates)
        tg += format("%.4f [%.4f %.4f %.4f] [%.6f %.6f %.6f]\n", g.radius, g.x, g.y, g.z, g.dx, 0.0, g.dz);
    tg += "firstlap:\n";
    for (int g : first_lap)
        tg += format("%d ", g);
    tg += "\nnormallap:\n";
    for (int k = 0; k < loop_gates; k++)
        tg += format("%d ", k);
    tg += "\n";
    add_text(set, dir + "timing_gates", tg);
    summary.checkpoints = (int)gates.size();
    summary.first_lap = (int)first_lap.size();
    summary.normal_lap = loop_gates;

    // --- furniture -------------------------------------------------------------------
    ClearanceMap clear = clearance_map(design, extent);
    // Offsets along (-tz, tx), the same side convention as spot_on's d.
    auto lateral_point = [](const CourseSample &c, double d, double *x, double *z) {
        *x = c.x - c.tz * d;
        *z = c.z + c.tx * d;
    };
    auto along_angle = [](const CourseSample &c) { return dg_atan2(-c.tz, c.tx); };

    // Statues: hay bales round the outside of turns, tuff blocks along
    // straights, posts at the ends of the starting gate.
    std::string statues;
    const CoursePiece &lap = design.lap;
    // Every 6 ft of banked or cambered turn, a bale goes halfway across the outside shoulder plus
    // 2 ft. Spots near another surface or within 4 ft of the border are skipped.
    for (size_t k = 0; k < lap.samples.size(); k += (size_t)(6 / SAMPLE_STEP)) {
        const CourseSample &c = lap.samples[k];
        if (!c.turn || (c.berm <= 0 && c.camber <= 0))
            continue;
        double x, z;
        lateral_point(c, c.outside * (c.half_width + design.shoulder * 0.5 + 2), &x, &z);
        if (clearance_at(clear, x, z) < 4 || x < 4 || z < 4 || x > extent - 4 || z > extent - 4)
            continue;
        statues += format("[ %.3f 0 %.3f ] %.5f @haybale.qm @haybale.png @haybale.shp\n", x, z, along_angle(c));
    }
    // Blocks go every 14 ft on stadium tracks and every 48 ft otherwise, only on flat straights
    // (profile at most 0.2), 2.5 ft past each edge.
    double block_step = design.stadium ? 14 : 48;
    for (size_t k = 0; k < lap.samples.size(); k += (size_t)(block_step / SAMPLE_STEP)) {
        const CourseSample &c = lap.samples[k];
        if (c.turn || piece_profile(lap, c.s) > 0.2)
            continue;
        for (int side = -1; side <= 1; side += 2) {
            double x, z;
            lateral_point(c, side * (c.half_width + 2.5), &x, &z);
            if (clearance_at(clear, x, z) < 1.5)
                continue;
            statues += format("[ %.3f 0 %.3f ] %.5f @tuffblock.qm @tuffblock.png @tuffblock.shp\n", x, z,
                              along_angle(c));
        }
    }
    {
        const CourseSample &c = design.lead.samples[sample_at(design.lead, gate_line)];
        for (int side = -1; side <= 1; side += 2) {
            double x, z;
            // 65.2 ft from centre: 2.8 ft beyond the outermost starting position at 62.4.
            lateral_point(c, side * (20 * 3.2 + 1.2), &x, &z);
            statues += format("[ %.3f 0 %.3f ] %.5f @gatepost.qm @startgate.ppm @gatepost.shp\n", x, z,
                              along_angle(c));
        }
    }
    // The course tape on both sides of every piece, and banners behind it:
    // every 140 ft of the lap, on the outside of turns and on alternate
    // sides of straights, facing the course, clear of every riding surface.
    for (int side = -1; side <= 1; side += 2) {
        statues += tape_statues(design, design.lap, side);
        statues += tape_statues(design, design.lead, side);
    }
    if (!design.banners.empty()) {
        int banner = 0;
        for (size_t k = 0; k < lap.samples.size(); k += (size_t)(140 / SAMPLE_STEP)) {
            const CourseSample &c = lap.samples[k];
            // On turns the banner goes outside. On straights the side alternates with the count of
            // banners already placed, starting at -1.
            int side = c.turn && c.outside != 0 ? (int)c.outside : (banner % 2 ? 1 : -1);
            double x, z;
            lateral_point(c, side * (c.half_width + design.shoulder + 4), &x, &z);
            // The banner's centre and both ends along the tangent must each clear the shoulder by
            // 2 ft.
            double reach = BANNER_WIDTH / 2;
            if (surface_clearance(design, x, z) < design.shoulder + 2 ||
                surface_clearance(design, x + c.tx * reach, z + c.tz * reach) < design.shoulder + 2 ||
                surface_clearance(design, x - c.tx * reach, z - c.tz * reach) < design.shoulder + 2)
                continue;
            // Its front (-z) toward the course; kept upright (angle - 4 pi).
            double angle = along_angle(c) + (side < 0 ? DG_PI : 0);
            // Wraps the angle so it is at most pi before the fixed -4 pi shift.
            if (angle > DG_PI)
                angle -= 2 * DG_PI;
            // Banner pictures are used in turn, cycling through the list.
            statues += format("[ %.3f 0 %.3f ] %.5f @banner.qm @%s null\n", x, z, angle - 4 * DG_PI,
                              design.banners[banner % design.banners.size()].c_str());
            banner++;
        }
    }
    add_text(set, dir + "statues", statues);

    // Billboards: trees away from the course, thinning out beyond 200 ft
    // from it (where they only make the horizon), fences along the start
    // straight.
    std::string billboards;
    const double tree_cell = 32;
    // The course's bounding box. away is how far a cell centre lies outside it, negative inside.
    double box[4] = {1e30, -1e30, 1e30, -1e30};  // x and z range of the course
    for (int p = 0; p < 2; p++)
        for (const CourseSample &c : piece_of(design, p).samples) {
            box[0] = std::min(box[0], c.x), box[1] = std::max(box[1], c.x);
            box[2] = std::min(box[2], c.z), box[3] = std::max(box[3], c.z);
        }
    // One candidate tree per 32 ft cell, decided by hashes of the cell so a seed gives the same
    // forest each run; beyond 200 ft from the box the rate drops to 30%.
    for (int cj = 0; cj * tree_cell < extent; cj++) {
        for (int ci = 0; ci * tree_cell < extent; ci++) {
            double cx = (ci + 0.5) * tree_cell, cz = (cj + 0.5) * tree_cell;
            double away = std::max(std::max(box[0] - cx, cx - box[1]), std::max(box[2] - cz, cz - box[3]));
            double rate = design.tree_rate * (away > 200 ? 0.3 : 1);
            uint32_t h = dg_hash(design.seed + 900, ci, cj);
            if (dg_unit(h) >= rate)
                continue;
            double x = (ci + dg_unit(dg_hash(design.seed + 901, ci, cj))) * tree_cell;
            double z = (cj + dg_unit(dg_hash(design.seed + 902, ci, cj))) * tree_cell;
            // Trees land anywhere in their cell, but never within 28 ft of a surface edge or past
            // the extent.
            if (clearance_at(clear, x, z) < 28 || x > extent || z > extent)
                continue;
            bool pine = design.pines ? dg_unit(dg_hash(design.seed + 903, ci, cj)) < 0.7
                                     : dg_unit(dg_hash(design.seed + 903, ci, cj)) < 0.2;
            double size = 22 + 20 * dg_unit(dg_hash(design.seed + 904, ci, cj));
            billboards += format("[ %.3f -0.5 %.3f ] %.2f 0.5 @%s\n", x, z, size, pine ? "tree-pine.png" : "tree-oak.png");
        }
    }
    // Fence billboards every 8 ft from 4 ft along the lead, stopping 60 ft before its end, 3 ft
    // past each edge.
    for (size_t k = (size_t)(4 / SAMPLE_STEP); k < design.lead.samples.size(); k += (size_t)(8 / SAMPLE_STEP)) {
        const CourseSample &c = design.lead.samples[k];
        if (c.s > design.lead.length - 60)
            break;
        for (int side = -1; side <= 1; side += 2) {
            double x, z;
            lateral_point(c, side * (c.half_width + 3), &x, &z);
            if (clearance_at(clear, x, z) < 2)
                continue;
            billboards += format("[ %.3f 0 %.3f ] 2 4 @fence.png\n", x, z);
        }
    }
    add_text(set, dir + "billboards", billboards);

    // Flaggers: the starter's board at the gate, the lap board at the
    // finish, a flagger on the blind side of every jump on the lap.
    std::string flaggers;
    {
        const CourseSample &c = design.lead.samples[sample_at(design.lead, gate_line)];
        double x0, z0, x1, z1;
        // The starter's board spans 68 ft either side of the centre line at the gate.
        lateral_point(c, -(20 * 3.2 + 4), &x0, &z0);
        lateral_point(c, 20 * 3.2 + 4, &x1, &z1);
        flaggers += format("[ %.3f 0 %.3f ] [ %.3f 0 %.3f ] 1 6 13\n", x0, z0, x1, z1);
        flaggers += "@startboard-blank.png @startboard-30.png @startboard-side.png @startboard-drop.png "
                    "@startboard-down.png\n";
        const CourseSample &f = lap.samples[0];
        double fx, fz;
        // The lap board stands 5 ft past the -d edge at the lap's first sample, where the finish
        // decal goes.
        lateral_point(f, -(f.half_width + 5), &fx, &fz);
        flaggers += format("[ %.3f 0 %.3f ] 6 1 @lapboard-laps.png @lapboard-2.png @lapboard-1.png @lapboard-finish.png\n",
                           fx, fz);
    }
    for (const PlacedObstacle &p : lap.obstacles) {
        if (!obstacle_is_jump(p.obstacle.kind))
            continue;
        // Looks 20 ft past the jump's start; uses the turn's outside, or +1 on straights, and
        // swaps sides if that spot has under 3 ft of clearance.
        const CourseSample &c = lap.samples[sample_at(lap, p.start + 20)];
        double x, z;
        lateral_point(c, (c.outside != 0 ? c.outside : 1) * (c.half_width + 6), &x, &z);
        if (clearance_at(clear, x, z) < 3)
            lateral_point(c, -(c.half_width + 6), &x, &z);
        // g is the loop segment holding the jump's start, and the four listed gates are clamped
        // into range: on a 2000 ft lap with 7 gates, a start at 600 gives g = 2 and gates 1 2 3 4.
        int g = (int)(p.start / (design.lap.length / loop_gates));  // the gate before the jump
        auto clamp_gate = [&](int v) { return v < 0 ? 0 : (v >= loop_gates ? loop_gates - 1 : v); };
        flaggers += format("[ %.3f 0 %.3f ] 5.5 0.5 %d %d %d %d @flagger-idle.png @flagger-yellow.png\n", x, z,
                           clamp_gate(g - 1), clamp_gate(g), clamp_gate(g + 1), clamp_gate(g + 2));
    }
    add_text(set, dir + "flaggers", flaggers);

    // Cameras on towers beside the course, each serving the gates nearest to it.
    {
        struct Camera {
            double x, z;
        };
        std::vector<Camera> cameras;
        // Ten lap cameras at segment midpoints, each 30 ft out on whichever side has more
        // clearance, plus one beside the lead's middle.
        const int count = 10;
        for (int k = 0; k < count; k++) {
            const CourseSample &c = lap.samples[sample_at(lap, lap.length * (k + 0.5) / count)];
            double best_x = c.x, best_z = c.z, best_clear = -1;
            for (int side = -1; side <= 1; side += 2) {
                double x, z;
                lateral_point(c, side * (c.half_width + 30), &x, &z);
                double cl = clearance_at(clear, x, z);
                if (cl > best_clear)
                    best_clear = cl, best_x = x, best_z = z;
            }
            cameras.push_back({best_x, best_z});
        }
        const CourseSample &s0 = design.lead.samples[sample_at(design.lead, design.lead.length * 0.5)];
        double sx, sz;
        lateral_point(s0, s0.half_width + 30, &sx, &sz);
        cameras.push_back({sx, sz});
        std::vector<std::vector<int>> served(cameras.size());
        // Each of the first 256 gates goes to its nearest camera. A camera with no gates gets no
        // "gate" line.
        for (size_t g = 0; g < gates.size() && g < 256; g++) {
            size_t best = 0;
            double best_d = 1e30;
            for (size_t k = 0; k < cameras.size(); k++) {
                double dx = cameras[k].x - gates[g].x, dz = cameras[k].z - gates[g].z;
                if (dx * dx + dz * dz < best_d)
                    best_d = dx * dx + dz * dz, best = k;
            }
            served[best].push_back((int)g);
        }
        std::string text;
        for (size_t k = 0; k < cameras.size(); k++) {
            text += "fov 40\nautofovsize 14\n";
            if (!served[k].empty()) {
                text += "gate";
                for (int g : served[k])
                    text += format(" %d", g);
                text += "\n";
            }
            text += format("addcamera %.3f 14 %.3f\n", cameras[k].x, cameras[k].z);
        }
        add_text(set, dir + "cameras", text);
    }

    // Decals: the finish line and the line in front of the starting gate.
    {
        std::string text;
        const CourseSample &f = lap.samples[0];
        // The finish line lies across the lap's first sample, facing along the course.
        text += format("[ %.3f %.3f ] %.5f 3 %.3f @finishline.png\n", f.x, f.z, dg_atan2(-f.tx, -f.tz),
                       2 * f.half_width / 3);
        const CourseSample &g = design.lead.samples[sample_at(design.lead, gate_line + 2)];
        // The start line spans the 40 positions (128 ft), expressed as 40 * 3.2 / 1.5.
        text += format("[ %.3f %.3f ] %.5f 1.5 %.3f @startline.png\n", g.x, g.z, dg_atan2(-g.tx, -g.tz),
                       40 * 3.2 / 1.5);
        add_text(set, dir + "decals", text);
    }

    // Lighting.
    {
        std::string text;
        text += "sun_vector " + vec3(design.sun_vector) + "\n";
        text += "sun_color " + vec3(design.sun_colour) + "\n";
        text += "ambient " + vec3(design.ambient) + "\n";
        text += "global_ambient " + vec3(design.global_ambient) + "\n";
        text += format("fog %s %.6f\n", vec3(design.fog_colour).c_str(), design.fog_density);
        text += "near_plane 0.25\n";
        text += format("far_plane %.1f\n", design.far_plane);
        text += "flare_element [ 0 1.6 ] [ 1 0.95 0.85 ] 0 @flare-glow.png\n";
        text += "flare_element [ 0.45 0.35 ] [ 0.55 0.7 1 ] 0 @flare-ring.png\n";
        text += "flare_element [ 0.8 0.18 ] [ 1 0.85 0.6 ] 0 @flare-disc.png\n";
        text += "flare_element [ 1.25 0.5 ] [ 0.6 1 0.7 ] 0 @flare-ring.png\n";
        // The normalised sun.
        text += "flare_vector " + vec3(sun) + "\n";
        // The track's own sky shows its sun where the flare looks for it.
        for (const char *face : {"n", "e", "s", "w", "u"})
            text += format("sky_%s @%ssky-%s.ppm\n", face, dir.c_str(), face);
        add_text(set, dir + "lighting", text);
        build_sun_sky(set, dir, sun);
    }

    add_text(set, dir + "desc", design.title + "\n" + design.blurb);

    // --- the map and the preview -------------------------------------------------
    double type_colour[SURF_ROLES + 14][3];
    // Map colours: each role uses its texture's average colour, and each transition mixes main and
    // infield by its infield corner count.
    for (int role = 0; role < SURF_ROLES; role++)
        average_colour(ground_picture(set, &ground_cache, design.surfaces[role].look), type_colour[role]);
    for (int mask = 1; mask < 15; mask++) {
        int grass = ((mask >> 3) & 1) + ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
        for (int c = 0; c < 3; c++)
            type_colour[SURF_ROLES + mask - 1][c] =
                dg_lerp(type_colour[SURF_MAIN][c], type_colour[SURF_INFIELD][c], grass / 4.0);
    }
    auto relief = [&](int size) {
        Picture p = make_picture(size, size, 3);
        for (int py = 0; py < size; py++) {
            for (int px = 0; px < size; px++) {
                // Maps a map pixel to a grid point and then to its tile, clamped to the last tile.
                // With size 256 and n = 513, pixel 0 maps to grid point 1. Brightness comes from
                // the shading's second channel over 100.
                int i = (int)((px + 0.5) * (n - 1) / size), j = (int)((py + 0.5) * (n - 1) / size);
                int ti = i / 2 < tiles ? i / 2 : tiles - 1, tj = j / 2 < tiles ? j / 2 : tiles - 1;
                const double *col = type_colour[tilemap[(size_t)tj * tiles + ti]];
                double bright = terrain.shading[((size_t)j * n + i) * 3 + 1] / 100.0;
                uint8_t *out = pixel_at(&p, px, py);
                for (int c = 0; c < 3; c++)
                    out[c] = to_byte(col[c] * bright);
            }
        }
        return p;
    };
    add_file(set, dir + "map.png", encode_png(relief(256)));

    if (!preview_dir.empty()) {
        // One preview pixel per grid point; dot converts feet to grid points and clips to the
        // picture.
        Picture p = relief(n);
        auto dot = [&](double x, double z, int radius, const uint8_t rgb[3]) {
            int cx = (int)(x / spacing), cz = (int)(z / spacing);
            for (int dz = -radius; dz <= radius; dz++)
                for (int dx = -radius; dx <= radius; dx++)
                    if (dx * dx + dz * dz <= radius * radius && cx + dx >= 0 && cz + dz >= 0 && cx + dx < n &&
                        cz + dz < n) {
                        uint8_t *out = pixel_at(&p, cx + dx, cz + dz);
                        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
                    }
        };
        static const uint8_t red[3] = {230, 30, 30}, yellow[3] = {250, 220, 40}, blue[3] = {40, 80, 240};
        for (const Gate &g : gates) {
            // Each gate is drawn as 17 red dots across its full radius, with a yellow dot 4 ft
            // along its direction.
            for (int k = -8; k <= 8; k++)
                dot(g.x - g.dz * k * (g.radius / 8), g.z + g.dx * k * (g.radius / 8), 1, red);
            dot(g.x + g.dx * 4, g.z + g.dz * 4, 2, yellow);
        }
        for (int k = 0; k < 40; k++) {
            double lateral = (k - 19.5) * 3.2;
            dot(gate_sample.x - gate_sample.tz * lateral, gate_sample.z + gate_sample.tx * lateral, 1, blue);
        }
        std::vector<uint8_t> png = encode_png(p);
        std::string path = preview_dir + "/" + design.id + "-preview.png";
        FILE *file = fopen(path.c_str(), "wb");
        // A failure to open, write or close the preview file ends the program with status 1.
        if (!file || fwrite(png.data(), 1, png.size(), file) != png.size() || fclose(file) != 0) {
            fprintf(stderr, "zorvex-data: can't write %s\n", path.c_str());
            exit(1);
        }
    }
    // The terrain's data is freed before its record is deleted.
    free_terrain(&terrain);
    delete terrain_record;
    return summary;
}
