// Billboards of the scene (trees, flags, signs and the dirt particles):
// depth keys, the radix sort into far-to-near order, the texture batching
// that looks a few billboards ahead, and drawing them as upright quads.
// Everything but billboards_draw works without a GL context.
#pragma once
#include <cstdint>
#include <vector>

struct Billboard;

// The camera the billboards are sorted and batched for: position, axes
// (world coordinates) and the frustum half-extents at distance 1.
struct BillboardCamera {
    double position[3];
    double right[3], up[3], back[3];
};

// floor(1024 * depth + 2^24) kept within 32 bits: larger is nearer the camera's back.
uint32_t billboard_depth_key(double depth);
// A billboard's sort key; `particle` for the roost particles at the head of
// the list, whose key takes their size into account.
uint32_t billboard_sort_key(const Billboard &b, const double back[3], bool particle);

// Sorts `indices` ascending by `keys[index]`, four passes of 8 bits;
// `scratch` is resized as needed. Stable.
void radix_sort_by_key(std::vector<int> *indices, const std::vector<uint32_t> &keys, std::vector<int> *scratch);

// Scratch that lives from frame to frame so that sorting allocates nothing
// once it has grown.
struct BillboardSortBuffers {
    std::vector<uint32_t> keys;
    std::vector<int> order, scratch;
};

// The billboards to draw, far to near: those with a texture and a non-zero
// alpha whose key is below the camera's own (in front of it). The first
// `particles` of the list are roost particles. Writes each sort key back.
void billboard_draw_order(Billboard *list, int count, int particles, const BillboardCamera &camera,
                          BillboardSortBuffers *buffers);

// Screen rectangle of a billboard as seen from the camera (tangent units).
struct Footprint {
    double x0, x1, y0, y1;
    bool valid;  // false when it reaches behind the camera: it crosses everything
};
Footprint billboard_footprint(const Billboard &b, const BillboardCamera &camera);
bool footprints_cross(const Footprint &a, const Footprint &b);

// Texture batching over a far-to-near order: for each position R the first
// billboard with the same texture among the next `lookahead` is moved up to
// R + 1 when it is not there yet and its footprint crosses none of those it
// passes. `lookahead` 1 or less changes nothing. Returns the moves made.
int batch_billboards(std::vector<int> *order, const Billboard *list, const BillboardCamera &camera, int lookahead);

// Draws the ordered billboards as quads facing the camera about the vertical
// (blended, depth writes off, one begin/end per run of equal texture).
// Returns the number drawn and counts texture binds. Needs a GL context.
int billboards_draw(const std::vector<int> &order, const Billboard *list, const BillboardCamera &camera,
                    int *texture_binds);
