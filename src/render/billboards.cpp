// Billboards: depth keys, radix sort, look-ahead texture batching, drawing.
#include "render/billboards.h"

#include <algorithm>
#include <cmath>

#include <GL/gl.h>

#include "track/furniture.h"

namespace {

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// Worked example: depth 0 gives key 2^24 = 16777216, depth 1.0 gives 16778240, and depth -16384
// gives 0. Any depth lower than that clamps to 0. The offset lets negative depths keep distinct
// unsigned keys at 1/1024-unit steps.
uint32_t billboard_depth_key(double depth)
{
    double key = std::floor(1024 * depth + 16777216.0);
    if (!(key > 0))
        return 0;  // also NaN
    if (key >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (uint32_t)key;
}

// Depth is the position projected onto the camera's back axis. A particle also adds its width
// (width_factor * height), so a wider particle sorts as if it lay that much further along the back
// axis.
uint32_t billboard_sort_key(const Billboard &b, const double back[3], bool particle)
{
    const double p[3] = {b.x, b.y, b.z};
    double depth = dot(back, p);
    if (particle)
        depth += (double)b.width_factor * b.height;
    return billboard_depth_key(depth);
}

// Least-significant-byte radix sort. Each pass counts the byte values and turns the counts into
// start offsets (an exclusive prefix sum). It then scatters indices in the order they appear in
// `from`, which keeps earlier passes' order intact. `keys` is indexed by each index value, so it
// must cover every index in `indices`.
void radix_sort_by_key(std::vector<int> *indices, const std::vector<uint32_t> &keys, std::vector<int> *scratch)
{
    std::vector<int> &a = *indices;
    scratch->resize(a.size());
    std::vector<int> *from = indices, *to = scratch;
    // Bits 0-7 go into scratch, 8-15 come back, 16-23 go out again and 24-31 come back. The even
    // count of passes is why no final copy is needed.
    for (int shift = 0; shift < 32; shift += 8) {
        size_t count[256] = {};
        for (int i : *from)
            count[(keys[(size_t)i] >> shift) & 255]++;
        size_t start = 0;
        for (size_t &c : count) {
            size_t n = c;
            c = start;
            start += n;
        }
        for (int i : *from)
            (*to)[count[(keys[(size_t)i] >> shift) & 255]++] = i;
        std::swap(from, to);
    }
    // Four passes end where they began: in `indices`.
}

void billboard_draw_order(Billboard *list, int count, int particles, const BillboardCamera &camera,
                          BillboardSortBuffers *buffers)
{
    // Keys are sized to the whole list so that index i finds its key at i. Skipped billboards keep
    // old keys but never enter `order`.
    buffers->order.clear();
    buffers->keys.resize((size_t)std::max(count, 0));
    uint32_t camera_key = billboard_depth_key(dot(camera.back, camera.position));
    for (int i = 0; i < count; i++) {
        Billboard &b = list[i];
        if (!b.texture || b.colour[3] == 0)
            continue;
        uint32_t key = billboard_sort_key(b, camera.back, i < particles);
        b.sort_key = (float)key;
        buffers->keys[(size_t)i] = key;
        // A key below the camera's own means a smaller projection on the back axis, that is, ahead
        // of the camera. Sorting these ascending puts the farthest first.
        if (key < camera_key)
            buffers->order.push_back(i);
    }
    radix_sort_by_key(&buffers->order, buffers->keys, &buffers->scratch);
}

// Projects the four corners (left/right at the base and at base + height) by dividing their right
// and up components by the depth along -back. The rectangle is their min/max. Any corner within
// 1e-3 of the camera plane makes the whole footprint invalid.
Footprint billboard_footprint(const Billboard &b, const BillboardCamera &c)
{
    Footprint f = {1e300, -1e300, 1e300, -1e300, false};
    double half = (double)b.height * b.width_factor / 2;
    for (int corner = 0; corner < 4; corner++) {
        double side = corner & 1 ? half : -half, rise = corner & 2 ? b.height : 0;
        double d[3] = {b.x + c.right[0] * side - c.position[0], b.y + c.right[1] * side + rise - c.position[1],
                       b.z + c.right[2] * side - c.position[2]};
        double depth = -dot(d, c.back);
        if (depth <= 1e-3)
            return Footprint{0, 0, 0, 0, false};  // reaches behind the camera
        double x = dot(d, c.right) / depth, y = dot(d, c.up) / depth;
        f.x0 = std::min(f.x0, x), f.x1 = std::max(f.x1, x);
        f.y0 = std::min(f.y0, y), f.y1 = std::max(f.y1, y);
    }
    f.valid = true;
    return f;
}

bool footprints_cross(const Footprint &a, const Footprint &b)
{
    if (!a.valid || !b.valid)
        return true;
    // Strict comparisons: rectangles that only share an edge do not cross.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Moving a billboard past others changes their drawing order. That is allowed only when the screen
// rectangles are disjoint, so their blending cannot interact. Example, textures A B C A with
// lookahead 3 at r = 0: found = 3, and if the last A crosses neither B nor C the order becomes A A
// B C, one move.
int batch_billboards(std::vector<int> *order, const Billboard *list, const BillboardCamera &camera, int lookahead)
{
    std::vector<int> &o = *order;
    int moves = 0;
    int n = (int)o.size();
    for (int r = 0; r + 1 < n; r++) {
        uint32_t texture = list[o[(size_t)r]].texture;
        int end = std::min(n - 1, r + lookahead);
        int found = -1;
        for (int j = r + 1; j <= end; j++)
            if (list[o[(size_t)j]].texture == texture) {
                found = j;
                break;
            }
        // -1 is no match; r + 1 is already adjacent.
        if (found <= r + 1)
            continue;
        Footprint moving = billboard_footprint(list[o[(size_t)found]], camera);
        bool crosses = false;
        for (int k = r + 1; k < found && !crosses; k++)
            crosses = footprints_cross(moving, billboard_footprint(list[o[(size_t)k]], camera));
        if (crosses)
            continue;
        int index = o[(size_t)found];
        // Shifts the passed billboards up by one, keeping their relative order.
        for (int k = found; k > r + 1; k--)
            o[(size_t)k] = o[(size_t)k - 1];
        o[(size_t)r + 1] = index;
        moves++;
    }
    return moves;
}

// Quads are spread along camera.right only and rise along world y, so they stay upright. On
// return, depth writes, culling and the colour are restored; blending and texturing stay on.
int billboards_draw(const std::vector<int> &order, const Billboard *list, const BillboardCamera &camera,
                    int *texture_binds)
{
    if (order.empty())
        return 0;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    const double *r = camera.right;
    uint32_t bound = 0;
    bool open = false;
    for (int index : order) {
        const Billboard &b = list[index];
        // `!open` forces a bind for the first billboard whatever `bound` holds.
        if (b.texture != bound || !open) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            (*texture_binds)++;
            bound = b.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        float half = b.height * b.width_factor / 2;
        float hx = (float)r[0] * half, hy = (float)r[1] * half, hz = (float)r[2] * half;
        glColor4ubv(b.colour);
        glTexCoord2f(0, 1);
        glVertex3f(b.x - hx, b.y - hy, b.z - hz);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + hx, b.y + hy, b.z + hz);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + hx, b.y + hy + b.height, b.z + hz);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - hx, b.y - hy + b.height, b.z - hz);
    }
    if (open)
        glEnd();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    return (int)order.size();
}
