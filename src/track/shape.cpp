// ".shp" collision shapes: parsing and the program-wide cache.
#include "track/shape.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/stream.h"
#include "platform/log.h"

namespace {

// A read position over a text range that need not end in a NUL; every read checks against `end`.
struct Scanner {
    const char *p;
    const char *end;
};

void skip_space(Scanner &s)
{
    while (s.p < s.end && isspace((unsigned char)*s.p))
        s.p++;
}

// One number in the manner of "%f" (or "%d" when `integer`): optional sign,
// digits, fraction and exponent. False when none is there.
bool scan_number(Scanner &s, bool integer, double *out)
{
    // The number's characters are copied into `buffer` for strtod, and s.p moves past them only
    // when the whole read succeeds, so a failure leaves the scanner just after the white space.
    skip_space(s);
    char buffer[64];
    size_t n = 0;
    const char *q = s.p;
    auto take = [&](void) {
        // Characters beyond the buffer are still passed over, so the length check below turns an
        // over-long number into a failure rather than a truncated value.
        if (n < sizeof buffer - 1)
            buffer[n++] = *q;
        q++;
    };
    if (q < s.end && (*q == '+' || *q == '-'))
        take();
    // digits counts integer and fraction digits together, so ".5" is a number but "." or "-" alone
    // is not. In integer mode the read stops at ".", so "3.5" gives 3 and leaves ".5".
    size_t digits = 0;
    while (q < s.end && isdigit((unsigned char)*q))
        take(), digits++;
    if (!integer) {
        if (q < s.end && *q == '.') {
            take();
            while (q < s.end && isdigit((unsigned char)*q))
                take(), digits++;
        }
        if (digits && q < s.end && (*q == 'e' || *q == 'E')) {
            const char *mark = q;
            size_t mark_n = n;
            take();
            if (q < s.end && (*q == '+' || *q == '-'))
                take();
            size_t exp_digits = 0;
            while (q < s.end && isdigit((unsigned char)*q))
                take(), exp_digits++;
            // An "e" with no exponent digits is not part of the number: "2e" reads as 2 and leaves
            // the "e" in the text.
            if (!exp_digits)
                q = mark, n = mark_n;
        }
    }
    if (!digits || n >= sizeof buffer - 1)
        return false;
    buffer[n] = 0;
    double v = strtod(buffer, nullptr);
    // Rejects results such as "1e999" that overflow to infinity.
    if (!std::isfinite(v))
        return false;
    *out = v;
    s.p = q;
    return true;
}

struct CacheEntry {
    std::string name;
    std::unique_ptr<CollisionShape> shape;  // null when loading failed
};

// Shapes by file name, for the life of the program.
std::vector<CacheEntry> &shape_cache()
{
    static std::vector<CacheEntry> cache;
    return cache;
}

enum { MAX_SHAPE_FILE = 1 << 20, MIN_SPHERE_TEXT = 13 };

}  // namespace

bool parse_shape_text(const char *text, size_t length, CollisionShape *shape)
{
    Scanner s = {text, text + length};
    double count_value;
    if (!scan_number(s, true, &count_value) || count_value < 0)
        return false;
    // Each sphere needs at least seven one-digit numbers and their separators.
    size_t left = (size_t)(s.end - s.p);
    // Example: with 40 characters left after the count, at most 40 / 13 = 3 spheres are accepted,
    // which bounds the allocation below before any sphere is read.
    if (count_value > (double)(left / MIN_SPHERE_TEXT))
        return false;
    size_t count = (size_t)count_value;
    std::vector<ShapeSphere> spheres(count);
    double bounding = 0;
    for (ShapeSphere &sphere : spheres) {
        double v[7];
        for (double &x : v)
            if (!scan_number(s, false, &x))
                return false;
        // Per sphere the file gives centre x, y, z, radius, friction, stiffness, damping.
        sphere = {{v[0], v[1], v[2]}, v[3], v[4], v[5], v[6]};
        // How far the sphere reaches from the body origin: centre (3, 4, 0) with radius 1 gives 6.
        // With no spheres the bounding radius stays 0.
        double reach = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + v[3];
        if (reach > bounding)
            bounding = reach;
    }
    // `shape` changes only here, after every sphere was read; text after the last sphere is
    // ignored.
    shape->spheres.swap(spheres);
    shape->bounding_radius = bounding;
    return true;
}

static CollisionShape *read_shape_file(const char *name)
{
    DataStream *stream = stream_open(name, "r");
    if (!stream)
        return nullptr;
    std::string text;
    bool whole = stream_read_rest(stream, MAX_SHAPE_FILE, &text);
    stream_close(stream);
    auto shape = std::make_unique<CollisionShape>();
    shape->name = name;
    if (!whole || !parse_shape_text(text.data(), text.size(), shape.get())) {
        vark_log("Error: bad collision shape %.200s\n", name);
        // A missing file returns null silently; a file that cannot be read whole within
        // MAX_SHAPE_FILE or fails to parse is logged first.
        return nullptr;
    }
    return shape.release();
}

const CollisionShape *load_shape(const char *name)
{
    if (!name || !*name)
        return nullptr;
    std::vector<CacheEntry> &cache = shape_cache();
    for (const CacheEntry &e : cache)
        if (e.name == name)
            return e.shape.get();
    // A new name is read once; a failure is stored as a null entry, so later calls return null
    // without reading or logging again. Shapes live on the heap, so returned pointers survive the
    // vector growing.
    cache.push_back({name, std::unique_ptr<CollisionShape>(read_shape_file(name))});
    return cache.back().shape.get();
}

void clear_shape_cache()
{
    // Destroys every cached shape, leaving any pointer returned by load_shape dangling.
    shape_cache().clear();
}
