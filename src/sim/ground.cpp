// Contact geometry against the heightfield and the soft contact joints of
// tyres and shapes. No ODE collision geometry is involved.
#include "sim/ground.h"

#include <cmath>
#include <cstring>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/crash.h"
#include "sim/shape.h"
#include "sim/sim_math.h"
#include "track/surface.h"
#include "track/terrain.h"

namespace {

// A terrain triangle: its three vertices in world coordinates (x, height, z), and its face normal,
// which cell_triangles always flips to a non-negative y component whatever the winding.
struct Triangle {
    double q[3][3];
    double n[3];  // unit face normal, pointing up
};

// Cell range covering [lo, hi] along one axis, kept to a sane span.
void cell_range(double lo, double hi, double s, int *first, int *end)
{
    // Indices are clamped to ±1e8 so the int casts cannot overflow. The range is half-open: lo =
    // -0.5, hi = 2.5, s = 1 gives first = -1, end = 3, so cells -1 to 2.
    double a = clampd(floor(lo / s), -1e8, 1e8);
    double b = clampd(ceil(hi / s), -1e8, 1e8);
    // At most 64 cells per axis, so one query visits at most 64 x 64 cells and 8192 triangles.
    if (b > a + 64)
        b = a + 64;
    *first = (int)a;
    *end = (int)b;
}

void vertex(const Terrain *t, int i, int j, double out[3])
{
    // Grid vertex (i, j) lies at x = i * spacing, z = j * spacing, with y taken from the
    // heightfield.
    out[0] = (double)i * t->spacing;
    out[1] = terrain_grid_height(t, i, j);
    out[2] = (double)j * t->spacing;
}

// The two triangles of cell (i, j) of the checkerboard triangulation.
void cell_triangles(const Terrain *t, int i, int j, Triangle tri[2])
{
    double v00[3], v10[3], v01[3], v11[3];
    vertex(t, i, j, v00);
    vertex(t, i + 1, j, v10);
    vertex(t, i, j + 1, v01);
    vertex(t, i + 1, j + 1, v11);
    const double *a[3], *b[3];
    // The diagonal alternates with the parity of i ^ j. Even cells split along v00-v11, odd cells
    // along v10-v01.
    if (((i ^ j) & 1) == 0) {
        a[0] = v00, a[1] = v10, a[2] = v11;
        b[0] = v00, b[1] = v11, b[2] = v01;
    } else {
        a[0] = v00, a[1] = v10, a[2] = v01;
        b[0] = v10, b[1] = v11, b[2] = v01;
    }
    for (int k = 0; k < 3; k++) {
        copy3(a[k], tri[0].q[k]);
        copy3(b[k], tri[1].q[k]);
    }
    for (int m = 0; m < 2; m++) {
        double e1[3], e2[3], n[3];
        sub3(tri[m].q[2], tri[m].q[0], e2);
        sub3(tri[m].q[1], tri[m].q[0], e1);
        // For a flat cell at height 0 with the even split, e2 = (s, 0, s) and e1 = (s, 0, 0), so n
        // = (0, s², 0), which already points up.
        cross3(e2, e1, n);
        // The winding can come out either way, so the normal is flipped up here. inside_along
        // accepts both sign patterns for the same reason.
        if (n[1] < 0)
            scale3(n, -1, n);
        scale3(n, 1 / length3(n), tri[m].n);
    }
}

// Edge-side value of p for edge k of the triangle, seen along n.
double edge_side(const Triangle &t, int k, const double p[3], const double n[3])
{
    // The sign says which side of the line through edge k the point p lies, viewed along n. Zero
    // means p is on that line.
    double e[3], d[3], c[3];
    sub3(t.q[(k + 1) % 3], t.q[k], e);
    sub3(p, t.q[k], d);
    cross3(e, d, c);
    return dot3(c, n);
}

bool inside_along(const Triangle &t, const double p[3], const double n[3])
{
    double s0 = edge_side(t, 0, p, n), s1 = edge_side(t, 1, p, n), s2 = edge_side(t, 2, p, n);
    // A point counts as inside when all three edge values share a sign, in either orientation. A
    // point on an edge counts as inside.
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// Squared distance from the point A + t e to the core circle, and its derivatives.
struct EdgeCircle {
    // d0 is the edge start relative to the torus centre W, and e is the edge vector. h0 and he are
    // their components along the axle, ee is |e|², and radius is the major radius R.
    double d0[3], e[3], h0, he, ee, radius;
    double value(double t) const
    {
        double d[3] = {d0[0] + t * e[0], d0[1] + t * e[1], d0[2] + t * e[2]};
        double h = h0 + t * he;
        double q = fmax(dot3(d, d) - h * h, 0);
        // The distance² to the core circle is h² + (ρ - R)², with ρ² = |d|² - h². Expanded, that
        // is |d|² - 2Rρ + R². The fmax keeps rounding from making ρ² negative.
        return dot3(d, d) - 2 * radius * sqrt(q) + radius * radius;
    }
    void derivatives(double t, double *first, double *second) const
    {
        double d[3] = {d0[0] + t * e[0], d0[1] + t * e[1], d0[2] + t * e[2]};
        double h = h0 + t * he;
        double rho = sqrt(fmax(dot3(d, d) - h * h, 0));
        // dd1 and dd2 are the first and second derivatives of |d|². q1 and q2 are those of ρ², and
        // -2Rρ is differentiated through ρ = sqrt(ρ²).
        double dd1 = 2 * dot3(d, e), q1 = dd1 - 2 * h * he;
        double dd2 = 2 * ee, q2 = dd2 - 2 * he * he;
        // Near the axle the ρ terms would divide by almost zero, so only the |d|² part of the
        // slope and curvature is used there.
        if (rho < 1e-9) {
            *first = dd1;
            *second = dd2;
            return;
        }
        *first = dd1 - radius * q1 / rho;
        *second = dd2 - radius * (q2 / rho - q1 * q1 / (2 * rho * rho * rho));
    }
};

double newton_from(const EdgeCircle &ec, double t)
{
    // The parameter stays within [0, 1], on the edge segment itself.
    t = clampd(t, 0, 1);
    double value = ec.value(t);
    for (int iteration = 0; iteration < 4; iteration++) {
        double g, h;
        ec.derivatives(t, &g, &h);
        // The iteration stops on a flat slope (below 2^-30) or zero curvature, and runs at most 4
        // steps.
        if (fabs(g) < 0x1p-30 || h == 0)
            break;
        double next = clampd(t - g / h, 0, 1);
        double next_value = ec.value(next);
        // A step, clamped to the segment, is kept only if it strictly lowers the distance². With
        // negative curvature Newton can step uphill, and that step is rejected here.
        if (!(next_value < value))
            break;
        t = next, value = next_value;
    }
    return t;
}

// Unit vector perpendicular to a (any).
void any_perpendicular(const double a[3], double out[3])
{
    // The helper axis is x unless a is within about 26 degrees of x, when y is used instead, so
    // the helper is never nearly parallel to a unit a. For example, a = (1, 0, 0) gives (0, 0, 1).
    double helper[3] = {fabs(a[0]) < 0.9 ? 1.0 : 0.0, fabs(a[0]) < 0.9 ? 0.0 : 1.0, 0};
    cross3(a, helper, out);
    scale3(out, 1 / length3(out), out);
}

// Nearest approach of the triangle's edges to the core circle.
bool torus_edge_test(const Triangle &t, const double w[3], const double a[3], double major, double minor,
                     GroundHit *hit)
{
    double best_value = INFINITY, best_point[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        const double *pa = t.q[k], *pb = t.q[(k + 1) % 3];
        EdgeCircle ec;
        sub3(pb, pa, ec.e);
        sub3(pa, w, ec.d0);
        ec.h0 = dot3(ec.d0, a);
        ec.he = dot3(ec.e, a);
        ec.ee = dot3(ec.e, ec.e);
        ec.radius = major;
        // Zero-length edges are skipped. If all three are skipped, best_value stays infinite and
        // the test reports no hit.
        if (ec.ee <= 0)
            continue;
        double length = sqrt(ec.ee);
        // t0 is the parameter of the foot of the perpendicular from W onto the edge's line.
        double t0 = -dot3(ec.d0, ec.e) / ec.ee;
        double along = ec.he / length;
        // along is the cosine between the edge and the axle, so extent = R·sin is the half-width
        // of the circle's span along the edge. It is floored at R/1000 so that the two starts stay
        // apart when the edge runs along the axle.
        double extent = major * sqrt(fmax(0, 1 - along * along));
        if (extent < major / 1000)
            extent = major / 1000;
        double spread = extent / length;
        // Newton starts on both sides of t0, near where the edge line passes each side of the
        // ring. For an edge perpendicular to the axle and of length L, the starts are t0 ± R/L.
        double starts[2] = {newton_from(ec, t0 - spread), newton_from(ec, t0 + spread)};
        for (double s : starts) {
            double v = ec.value(s);
            if (v < best_value) {
                best_value = v;
                for (int c = 0; c < 3; c++)
                    best_point[c] = pa[c] + s * ec.e[c];
            }
        }
    }
    if (!(best_value < INFINITY))
        return false;
    double distance = sqrt(fmax(best_value, 0));
    // The tube's surface lies the minor radius r from the core circle, so depth is r minus the
    // edge point's distance to the circle.
    double depth = minor - distance;
    if (depth <= 0)
        return false;
    // Core circle point nearest the edge point.
    double d[3], radial[3], c[3];
    sub3(best_point, w, d);
    double h = dot3(d, a);
    // radial is the edge point's offset from W with its component along the axle removed. Scaled
    // to length R, it gives the nearest point of the core circle.
    radial[0] = d[0] - h * a[0], radial[1] = d[1] - h * a[1], radial[2] = d[2] - h * a[2];
    double rl = length3(radial);
    if (rl < 1e-12)
        any_perpendicular(a, radial), rl = 1;
    for (int m = 0; m < 3; m++)
        c[m] = w[m] + major * radial[m] / rl;
    double n[3];
    sub3(c, best_point, n);
    double nl = length3(n);
    // The normal runs from the ground point toward the core circle. When the edge point lies on
    // the circle, that direction is undefined and the face normal is used instead.
    if (nl < 1e-12)
        copy3(t.n, n);
    else
        scale3(n, 1 / nl, n);
    copy3(best_point, hit->point);
    copy3(n, hit->normal);
    hit->depth = depth;
    return true;
}

// Squared distance from p to the nearest point of the triangle.
double triangle_distance2(const Triangle &t, const double p[3])
{
    double rel[3];
    sub3(p, t.q[0], rel);
    // h is p's signed height over the triangle's plane, and proj is p dropped onto the plane.
    double h = dot3(rel, t.n);
    double proj[3] = {p[0] - h * t.n[0], p[1] - h * t.n[1], p[2] - h * t.n[2]};
    // When the foot lies inside the triangle, the plane distance is the answer. Otherwise the
    // nearest point is on one of the three edges.
    if (inside_along(t, proj, t.n))
        return h * h;
    double best = INFINITY;
    for (int k = 0; k < 3; k++) {
        const double *pa = t.q[k], *pb = t.q[(k + 1) % 3];
        double e[3], d[3];
        sub3(pb, pa, e);
        sub3(p, pa, d);
        double ee = dot3(e, e);
        double s = ee > 0 ? clampd(dot3(d, e) / ee, 0, 1) : 0;
        double diff[3] = {d[0] - s * e[0], d[1] - s * e[1], d[2] - s * e[2]};
        best = fmin(best, dot3(diff, diff));
    }
    return best;
}

bool torus_triangle(const Triangle &t, const double w[3], const double a[3], double major, double minor,
                    GroundHit *hit)
{
    // Nothing of the torus reaches farther than R + r from its centre (a
    // centre under the plane may still be sunk through the face).
    double reach = major + minor, above[3];
    sub3(w, t.q[0], above);
    // The rejection only applies when the centre is on the upper side of the plane.
    if (dot3(above, t.n) >= 0 && triangle_distance2(t, w) >= reach * reach)
        return false;
    const double *n = t.n;
    double v[3], wd[3];
    cross3(a, n, v);
    // a × (a × n) = (a·n)a - n for a unit axle. This is minus the part of n perpendicular to the
    // axle, so it is the wheel-plane direction pointing most nearly against n.
    cross3(a, v, wd);
    double wl = length3(wd);
    if (wl < 1e-12)
        any_perpendicular(a, wd), wl = 1;
    scale3(wd, 1 / wl, wd);
    // The sign is forced so wd never points up out of the face, even when the fallback
    // perpendicular was used.
    if (dot3(wd, n) > 0)
        scale3(wd, -1, wd);
    double p1[3], p2[3], rel[3];
    for (int k = 0; k < 3; k++) {
        // P1 is the core circle's lowest point relative to the face and P2 its highest, opposite
        // it.
        p1[k] = w[k] + major * wd[k];
        p2[k] = w[k] - major * wd[k];
    }
    sub3(p1, t.q[0], rel);
    double h1 = dot3(rel, n);  // signed height of P1 over the plane
    sub3(p2, t.q[0], rel);
    double h2 = dot3(rel, n);
    double proj[3];
    for (int k = 0; k < 3; k++)
        proj[k] = p1[k] - h1 * n[k];
    auto face = [&](double depth) {
        if (depth <= 0)
            return false;
        for (int k = 0; k < 3; k++) {
            hit->point[k] = p1[k] - minor * n[k];
            hit->normal[k] = n[k];
        }
        hit->depth = depth;
        return true;
    };
    // The whole core circle is above the plane. A face contact is only valid when P1 lies over the
    // triangle, and otherwise the contact comes from the edges.
    if (h1 > 0) {
        if (inside_along(t, proj, n))
            return face(minor - h1);
        return torus_edge_test(t, w, a, major, minor, hit);
    }
    // The plane cuts the core circle here, since h1 <= 0 < h2.
    if (h2 > 0) {
        if (inside_along(t, proj, n))
            return face(minor - h1);  // h1 <= 0: depth r + distance
        for (int k = 0; k < 3; k++) {
            const double *pa = t.q[k], *pb = t.q[(k + 1) % 3], *pc = t.q[(k + 2) % 3];
            double da[3], db[3];
            sub3(pa, w, da);
            sub3(pb, w, db);
            // sa and sb are the endpoints' offsets along the axle from W. Opposite signs mean the
            // edge crosses the wheel's plane.
            double sa = dot3(da, a), sb = dot3(db, a);
            if (!(sa * sb < 0))
                continue;
            // P1's projection must lie on the outer side of this edge.
            if (edge_side(t, k, proj, n) * edge_side(t, k, pc, n) >= 0)
                continue;
            double e[3], x[3];
            sub3(pb, pa, e);
            // f is where the edge meets the wheel plane. For sa = 1 and sb = -3, f = 0.25.
            double f = sa / (sa - sb);
            for (int m = 0; m < 3; m++)
                x[m] = pa[m] + f * e[m];
            double xw[3];
            sub3(x, w, xw);
            // The crossing must lie within the core circle's radius for the wheel to rest on this
            // edge.
            if (dot3(xw, xw) > major * major)
                continue;
            double c1[3], nn[3];
            cross3(xw, a, c1);
            cross3(e, c1, nn);
            double nl = length3(nn);
            if (nl < 1e-12)
                continue;
            // nn is perpendicular to the edge and is turned to the face normal's side.
            scale3(nn, (dot3(nn, n) < 0 ? -1 : 1) / nl, nn);
            copy3(x, hit->point);
            copy3(nn, hit->normal);
            // The depth is set just under r rather than measured.
            hit->depth = minor - 0x1p-20;
            return true;
        }
        return torus_edge_test(t, w, a, major, minor, hit);
    }
    double up[3] = {0, 1, 0};
    // The core circle lies wholly under the plane. If W is inside the triangle viewed straight
    // down, the push is straight up with depth 2R.
    if (inside_along(t, w, up)) {
        copy3(p1, hit->point);
        copy3(up, hit->normal);
        hit->depth = 2 * major;
        return true;
    }
    return torus_edge_test(t, w, a, major, minor, hit);
}

bool sphere_triangle(const Triangle &t, const double c[3], double radius, GroundHit *hit)
{
    const double *n = t.n;
    double rel[3];
    sub3(c, t.q[0], rel);
    // h is the sphere centre's signed height over the plane. A centre under the plane gives a
    // depth larger than the radius.
    double h = dot3(rel, n);
    double proj[3];
    for (int k = 0; k < 3; k++)
        proj[k] = c[k] - h * n[k];
    // The contact point is the centre's foot on the plane, and the normal is the face normal.
    if (inside_along(t, proj, n)) {
        double depth = radius - h;
        if (depth <= 0)
            return false;
        copy3(proj, hit->point);
        copy3(n, hit->normal);
        hit->depth = depth;
        return true;
    }
    // Otherwise the nearest point on the edges is found. Every edge yields a finite candidate,
    // because a zero-length edge uses its start vertex.
    double best = INFINITY, best_point[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        const double *pa = t.q[k], *pb = t.q[(k + 1) % 3];
        double e[3], d[3];
        sub3(pb, pa, e);
        sub3(c, pa, d);
        double ee = dot3(e, e);
        double s = ee > 0 ? clampd(dot3(d, e) / ee, 0, 1) : 0;
        double x[3], diff[3];
        for (int m = 0; m < 3; m++)
            x[m] = pa[m] + s * e[m];
        sub3(c, x, diff);
        double dist2 = dot3(diff, diff);
        if (dist2 < best) {
            best = dist2;
            copy3(x, best_point);
        }
    }
    double distance = sqrt(best);
    double depth = radius - distance;
    if (depth <= 0)
        return false;
    double normal[3];
    sub3(c, best_point, normal);
    // A centre exactly on an edge gives no direction, so the face normal stands in.
    if (distance < 1e-12)
        copy3(n, normal);
    else
        scale3(normal, 1 / distance, normal);
    copy3(best_point, hit->point);
    copy3(normal, hit->normal);
    hit->depth = depth;
    return true;
}

}  // namespace

double surface_friction(const SurfaceType *s, double u)
{
    int i = 0;
    // i ends as the count of keys at or below u. A zero key ends the table early.
    while (i < CURVE_POINTS && s->friction_key[i] != 0 && u >= s->friction_key[i])
        i++;
    // A speed below the first key, or an empty table, gives the first value.
    if (i == 0)
        return s->friction[0];
    // Past the last key the curve holds its last value.
    if (i == CURVE_POINTS || s->friction_key[i] == 0)
        return s->friction[i - 1];
    double k0 = s->friction_key[i - 1], k1 = s->friction_key[i];
    // The blend is linear in u², not in u. For example, keys 10 and 20 with frictions 1.0 and 0.5
    // at u = 15 give f = 125/300 ≈ 0.417 and a friction of about 0.79.
    double f = clampd((u * u - k0 * k0) / (k1 * k1 - k0 * k0), 0, 1);
    return s->friction[i - 1] + ((double)s->friction[i] - s->friction[i - 1]) * f;
}

void surface_rolling_resistance(const SurfaceType *s, double q, double *a, double *b)
{
    int i = 0;
    // The scan is the same as in surface_friction: keys ascend, and a zero key ends the table.
    while (i < CURVE_POINTS && s->roll_key[i] != 0 && q >= s->roll_key[i])
        i++;
    if (i == 0) {
        *a = s->roll_a[0], *b = s->roll_b[0];
        return;
    }
    if (i == CURVE_POINTS || s->roll_key[i] == 0) {
        *a = s->roll_a[i - 1], *b = s->roll_b[i - 1];
        return;
    }
    double k0 = s->roll_key[i - 1], k1 = s->roll_key[i];
    // The blend is linear in q. For example, keys 2 and 6 with roll_a 10 and 30 at q = 3 give f =
    // 0.25 and a = 15.
    double f = clampd((q - k0) / (k1 - k0), 0, 1);
    *a = s->roll_a[i - 1] + ((double)s->roll_a[i] - s->roll_a[i - 1]) * f;
    *b = s->roll_b[i - 1] + ((double)s->roll_b[i] - s->roll_b[i - 1]) * f;
}

// Tyre contact spring and damper: a base value plus a part growing with the
// cube of the penetration as a share of the tyre's section.
constexpr double TYRE_STIFFNESS = 1000;       // lb/ft
constexpr double TYRE_STIFFNESS_GROWTH = 24000;
constexpr double TYRE_DAMPING = 200;          // lb s/ft
constexpr double TYRE_DAMPING_GROWTH = 2300;
// A tyre held by its brake and not sliding is pulled back to where it
// stopped at this rate per foot off (1/s, an ERP of 0.2), until it has slid
// this far (ft).
constexpr double TYRE_ANCHOR_GAIN = 25.6;
constexpr double TYRE_ANCHOR_SLIP = 0.1;
constexpr double TYRE_ANCHOR_SPEED = 0.5;  // ft/s of patch speed above which a locked tyre is sliding
// Spheres of the collision shapes against the ground.
constexpr double SHAPE_STIFFNESS = 2500;      // lb/ft
constexpr double SHAPE_DAMPING = 250;         // lb s/ft
// Arcade physics: the tyres lose this share of their grip at 45 degrees of lean.
constexpr double ARCADE_GRIP_LOSS = 0.375;
// A rider upside down on the ground faster than this crashes.
constexpr double RIDER_GROUND_CRASH_SPEED2 = 25;  // (ft/s)^2

void tyre_stiffness(double depth, double minor_radius, double *k, double *c)
{
    // Penetration is taken as a share of the minor radius, capped at 1. At half the section, f³ =
    // 0.125, which gives k = 4000 and c = 487.5. At full section, k = 25000 and c = 2500.
    double f = fmin(1, depth / minor_radius);
    double f3 = f * f * f;
    *k = TYRE_STIFFNESS_GROWTH * f3 + TYRE_STIFFNESS;
    *c = TYRE_DAMPING_GROWTH * f3 + TYRE_DAMPING;
}

// These are the usual spring-damper mappings at step h: CFM = 1 / (hk + c) and ERP = hk · CFM,
// which equals hk / (hk + c).
void soft_contact_params(double k, double c, double *erp, double *cfm)
{
    *cfm = 1 / (SIM_STEP * k + c);
    *erp = SIM_STEP * k * *cfm;
}

void rolling_resistance_force(const double w[3], const double normal[3], double rho, double force[3])
{
    // Only the part of the velocity tangent to the ground is resisted.
    double wn = dot3(w, normal);
    double wt[3] = {w[0] - wn * normal[0], w[1] - wn * normal[1], w[2] - wn * normal[2]};
    double q = length3(wt);
    // Above 1 ft/s the force has the constant magnitude rho, opposing the motion. Below that it
    // shrinks in proportion to speed, so at 0.5 ft/s it is 0.5·rho and it vanishes at rest.
    double s = q > 1 ? -rho / q : -rho;
    scale3(wt, s, force);
}

// The deepest hit of `test` over the triangles of the cells within `reach`
// of (x, z), in a fixed cell order so that ties resolve the same every run.
template <class TriangleTest>
static bool deepest_hit(const Terrain *terrain, double x, double z, double reach, TriangleTest test, GroundHit *hit)
{
    // reach is a half-width. The cells cover the square from x - reach to x + reach and z - reach
    // to z + reach, at most 64 cells per side.
    double s = terrain->spacing;
    int i0, i1, j0, j1;
    cell_range(x - reach, x + reach, s, &i0, &i1);
    cell_range(z - reach, z + reach, s, &j0, &j1);
    bool found = false;
    GroundHit best = {};
    for (int j = j0; j < j1; j++)
        for (int i = i0; i < i1; i++) {
            Triangle tri[2];
            cell_triangles(terrain, i, j, tri);
            for (const Triangle &t : tri) {
                GroundHit h;
                // Only a strictly deeper hit replaces the best, so on ties the first triangle
                // found in the j-then-i order wins.
                if (test(t, &h) && (!found || h.depth > best.depth)) {
                    best = h;
                    found = true;
                }
            }
        }
    // When nothing touches, *hit is left untouched.
    if (found)
        *hit = best;
    return found;
}

bool torus_terrain(const Terrain *terrain, const double w[3], const double a[3], double major, double minor,
                   GroundHit *hit)
{
    // A non-finite centre or axle is treated as no contact rather than scanned.
    if (!finite3(w) || !finite3(a))
        return false;
    GroundHit best;
    auto test = [&](const Triangle &t, GroundHit *h) {
        // Hits are filtered to positive depth here, because the edge-crossing and sunk-centre
        // branches of torus_triangle return true without a depth check.
        return torus_triangle(t, w, a, major, minor, h) && h->depth > 0;
    };
    if (!deepest_hit(terrain, w[0], w[2], major + minor, test, &best))
        return false;
    // A normal pointing down is made level or turned straight up. For example, (0.6, -0.8, 0)
    // becomes (1, 0, 0), while a horizontal part with squared length under 1/1024 gives (0, 1, 0).
    if (best.normal[1] < 0) {
        double horizontal = best.normal[0] * best.normal[0] + best.normal[2] * best.normal[2];
        if (horizontal >= 1.0 / 1024)
            best.normal[1] = 0;
        else
            best.normal[0] = 0, best.normal[1] = 1, best.normal[2] = 0;
        scale3(best.normal, 1 / length3(best.normal), best.normal);
    }
    *hit = best;
    return true;
}

bool sphere_terrain(const Terrain *terrain, const double c[3], double radius, GroundHit *hit)
{
    if (!finite3(c) || !std::isfinite(radius))
        return false;
    // sphere_triangle already refuses depth <= 0, so no extra filter is needed.
    auto test = [&](const Triangle &t, GroundHit *h) { return sphere_triangle(t, c, radius, h); };
    return deepest_hit(terrain, c[0], c[2], radius, test, hit);
}

dJointID soft_contact_joint(dBodyID a, dBodyID b, const double pos[3], const double normal[3], double depth,
                            double mu, double erp, double cfm, int extra_mode, const double *fdir)
{
    dContact contact;
    // The contact is zeroed so that every surface field the mode does not use stays zero.
    memset(&contact, 0, sizeof contact);
    // Friction direction 1 is only enabled when fdir is given.
    contact.surface.mode = dContactSoftERP | dContactSoftCFM | extra_mode | (fdir ? dContactFDir1 : 0);
    contact.surface.mu = mu;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int k = 0; k < 3; k++) {
        contact.geom.pos[k] = pos[k];
        contact.geom.normal[k] = normal[k];
        if (fdir)
            contact.fdir1[k] = fdir[k];
    }
    contact.geom.depth = depth;
    dJointID joint = dJointCreateContact(sim_world.world, sim_world.contact_group, &contact);
    // Attaching to body 0 ties the other side to the static world in ODE.
    dJointAttach(joint, a, b);
    return joint;
}

// A ground contact: the body against the world, friction pyramid.
static void make_contact(dBodyID body, const GroundHit &hit, double mu, double erp, double cfm, const double *fdir,
                         dJointFeedback *feedback, const double *motion = nullptr)
{
    dJointID joint;
    // The motion path builds the contact itself to add surface velocities along fdir and along the
    // second friction direction. On this path fdir must not be null.
    if (motion) {
        dContact contact;
        memset(&contact, 0, sizeof contact);
        contact.surface.mode =
            dContactSoftERP | dContactSoftCFM | dContactApprox1 | dContactFDir1 | dContactMotion1 | dContactMotion2;
        contact.surface.mu = mu;
        contact.surface.soft_erp = erp;
        contact.surface.soft_cfm = cfm;
        contact.surface.motion1 = motion[0];
        contact.surface.motion2 = motion[1];
        for (int k = 0; k < 3; k++) {
            contact.geom.pos[k] = hit.point[k];
            contact.geom.normal[k] = hit.normal[k];
            contact.fdir1[k] = fdir[k];
        }
        contact.geom.depth = hit.depth;
        joint = dJointCreateContact(sim_world.world, sim_world.contact_group, &contact);
        dJointAttach(joint, body, 0);
    } else {
        joint = soft_contact_joint(body, 0, hit.point, hit.normal, hit.depth, mu, erp, cfm, dContactApprox1, fdir);
    }
    // With feedback set, the solver writes this joint's forces into that structure.
    if (feedback)
        dJointSetFeedback(joint, feedback);
}

bool tyre_contact(const Terrain *terrain, WheelState *wheel, double friction_scale)
{
    dBodyID body = wheel->body;
    const dReal *pos = dBodyGetPosition(body);
    const dReal *rot = dBodyGetRotation(body);
    double centre[3] = {pos[0], pos[1], pos[2]};
    // The axle is the body's local x axis in world space, taken from the first column of ODE's 3x4
    // rotation matrix.
    double axle[3] = {rot[0], rot[4], rot[8]};
    GroundHit hit;
    if (!torus_terrain(terrain, centre, axle, wheel->major_radius, wheel->minor_radius, &hit)) {
        // A depth of 0 marks the wheel as off the ground for readers of WheelState, such as the
        // steering and dab code.
        wheel->depth = 0;
        return false;
    }
    dVector3 pv;
    dBodyGetPointVel(body, hit.point[0], hit.point[1], hit.point[2], pv);
    for (int k = 0; k < 3; k++) {
        wheel->point[k] = (float)hit.point[k];
        wheel->normal[k] = (float)hit.normal[k];
        wheel->velocity[k] = (float)pv[k];
    }
    wheel->depth = (float)hit.depth;
    const SurfaceType *surface = &terrain->surfaces[surface_at(terrain, (float)hit.point[0], (float)hit.point[2])];
    double slide[3] = {pv[0], pv[1], pv[2]};
    // The sliding speed used for friction is the full speed of the body at the contact point,
    // including any part along the normal.
    double mu = surface_friction(surface, length3(slide)) * friction_scale;
    double k, c, erp, cfm;
    tyre_stiffness(hit.depth, wheel->minor_radius, &k, &c);
    soft_contact_params(k, c, &erp, &cfm);
    double d[3];
    cross3(hit.normal, slide, d);
    // fdir1 is set perpendicular to the slide. When the slide is slow or runs along the normal,
    // normal × axle is used instead.
    if (dot3(d, d) < 1.0 / 1024)
        cross3(hit.normal, axle, d);
    double dl = length3(d);
    bool has_dir = dl > 0;
    if (has_dir)
        scale3(d, 1 / dl, d);
    // The anchor is kept only while the wheel is held and the patch moves no faster than 0.5 ft/s.
    if (!wheel->held || dot3(slide, slide) > TYRE_ANCHOR_SPEED * TYRE_ANCHOR_SPEED) {
        wheel->anchored = false;
    } else {
        // A tyre whose wheel the brake holds: friction, within its grip,
        // pulls the patch back to where it stopped instead of only toward
        // zero speed, which the iterative solver leaves a steady slip.
        double off[3] = {0, 0, 0};
        if (wheel->anchored)
            for (int k = 0; k < 3; k++)
                off[k] = wheel->anchor[k] - hit.point[k];
        // A fresh anchor, or one left more than 0.1 ft behind, is reset to the current point with
        // zero offset.
        if (!wheel->anchored || dot3(off, off) > TYRE_ANCHOR_SLIP * TYRE_ANCHOR_SLIP) {
            for (int k = 0; k < 3; k++)
                wheel->anchor[k] = (float)hit.point[k], off[k] = 0;
            wheel->anchored = true;
        }
        double t1[3], t2[3];
        cross3(hit.normal, axle, t1);
        double l1 = length3(t1);
        if (l1 > 1e-6) {
            scale3(t1, 1 / l1, t1);
            cross3(hit.normal, t1, t2);
            // The offsets become surface velocities that drive the patch back toward the anchor.
            // For example, 0.05 ft off along t1 gives motion1 = 1.28 ft/s.
            double motion[2] = {dot3(off, t1) * TYRE_ANCHOR_GAIN, dot3(off, t2) * TYRE_ANCHOR_GAIN};
            make_contact(body, hit, mu, erp, cfm, t1, &wheel->feedback, motion);
            // Setting mu to -1 skips the ordinary contact below. If the axle is nearly parallel to
            // the normal, that contact is made instead, but the anchor stays set.
            has_dir = false;
            mu = -1;
        }
    }
    if (mu >= 0)
        make_contact(body, hit, mu, erp, cfm, has_dir ? d : nullptr, &wheel->feedback);
    // Rolling resistance, growing with penetration.
    const dReal *lv = dBodyGetLinearVel(body);
    double wv[3] = {lv[0], lv[1], lv[2]};
    // The resistance uses the wheel body's velocity, not the contact point's.
    double wn = dot3(wv, hit.normal);
    double wt[3] = {wv[0] - wn * hit.normal[0], wv[1] - wn * hit.normal[1], wv[2] - wn * hit.normal[2]};
    double ra, rb;
    surface_rolling_resistance(surface, length3(wt), &ra, &rb);
    // The magnitude runs from ra at zero depth to rb at a depth of one minor radius or more. For
    // example, ra = 10 and rb = 50 at a quarter section give 20.
    double f = fmin(1, hit.depth / wheel->minor_radius);
    double force[3];
    rolling_resistance_force(wv, hit.normal, ra + (rb - ra) * f, force);
    dBodyAddForce(body, force[0], force[1], force[2]);
    return true;
}

bool shape_contact(CollisionShape *shape, dBodyID body, const Terrain *terrain)
{
    const dReal *pos = dBodyGetPosition(body);
    const dReal *rot = dBodyGetRotation(body);
    double erp, cfm;
    soft_contact_params(SHAPE_STIFFNESS, SHAPE_DAMPING, &erp, &cfm);
    bool touched = false;
    for (size_t n = 0; n < shape->spheres.size(); n++) {
        const ShapeSphere &s = shape->spheres[n];
        // world_centres holds three doubles per sphere and is refreshed for every sphere, touching
        // or not.
        double *wc = &shape->world_centres[n * 3];
        for (int k = 0; k < 3; k++)
            wc[k] = rot[k * 4] * s.centre[0] + rot[k * 4 + 1] * s.centre[1] + rot[k * 4 + 2] * s.centre[2] + pos[k];
        GroundHit hit;
        if (!sphere_terrain(terrain, wc, s.radius, &hit))
            continue;
        // Each touching sphere gets its own contact, with its own friction, no friction direction
        // and no feedback.
        make_contact(body, hit, s.friction, erp, cfm, nullptr, nullptr);
        touched = true;
    }
    return touched;
}

int bike_terrain_collision(Bike *bike, const Terrain *terrain)
{
    double scale = 1;
    // Grip falls linearly from 1 upright to 0.625 at 45 degrees of lean or more. At 22.5 degrees
    // the scale is 0.8125.
    if (bike->options2 & OPTION2_ARCADE)
        scale = 1 - ARCADE_GRIP_LOSS * clampd(4 * fabs(bike_lean_angle(bike)) / M_PI, 0, 1);
    int bits = 0;
    if (tyre_contact(terrain, &bike->wheels[0], scale))
        bits |= TOUCH_FRONT_TYRE;
    if (tyre_contact(terrain, &bike->wheels[1], scale))
        bits |= TOUCH_REAR_TYRE;
    // A part whose shape pointer is null is skipped.
    static const struct {
        int shape, body, bit;
    } parts[] = {
        {SHAPE_FRAME, BODY_FRAME, TOUCH_FRAME},         {SHAPE_FORK_UPPER, BODY_STEER, TOUCH_FORK_UPPER},
        {SHAPE_FORK_LOWER, BODY_FORK_LOWER, TOUCH_FORK_LOWER}, {SHAPE_SWINGARM, BODY_SWINGARM, TOUCH_SWINGARM},
        {SHAPE_RIDER, BODY_RIDER, TOUCH_RIDER},
    };
    for (const auto &p : parts)
        if (bike->shapes[p.shape] && shape_contact(bike->shapes[p.shape], bike->bodies[p.body], terrain))
            bits |= p.bit;
    if (bits & TOUCH_RIDER) {
        dBodyID rider = bike->bodies[BODY_RIDER];
        const dReal *r = dBodyGetRotation(rider);
        // r[5] is the world y component of the rider body's local y axis, so a negative value
        // means upside down. The speed limit of 25 (ft/s)² is 5 ft/s.
        if (r[5] < 0 && body_speed2(rider) > RIDER_GROUND_CRASH_SPEED2 && !bike_crashed(bike) && bike->recover_timer >= 0)
            crash_start(bike, terrain);
    }
    // Frame and tyre contacts do not set this flag.
    if (bits & (TOUCH_FORK_UPPER | TOUCH_FORK_LOWER | TOUCH_SWINGARM | TOUCH_RIDER))
        bike->stopped_after_start = true;
    return bits;
}
