// The 3D view of the world for one camera: projection, sky box, fog and
// sun, terrain, bikes and riders, statues, sorted billboards, fading ghosts
// and lens flares, in a fixed order; and the rider's-eye camera.
#pragma once
#include <cstdint>
#include <cstdio>

struct Bike;

// Per process: the menu and configuration items the scene reads (defaults
// until the configuration file sets them). The command-line switches
// ("--fugly", "--print-orientation") and "Enable Reflections" are in
// render_settings.
struct SceneSettings {
    double field_of_view = 110;        // "Field Of View", degrees
    double ghost_fade_distance = 10;   // `ghost_fade_distance`
    int billboard_lookahead = 8;       // `billboard_optimize_lookahead`
    bool hide_first_person_rider = false;  // "Hide 1st Person Rider"
    double first_person_height = 0;    // "1st Person Height", 0..1
    double first_person_angle = 0;     // "1st Person Angle", degrees
    bool lens_flares = true;           // "Enable Lens Flares"
    FILE *orientation_out = nullptr;   // "--print-orientation" lines; null: standard output
};
extern SceneSettings scene_settings;

// The projection set last: its frustum half-extents at distance 1 (lens
// flares and the pitboard scale read them) and the window size.
struct SceneView {
    double hx = 1, hy = 0.75;
    int width = 0, height = 0;
    double near_plane = 0.25, far_plane = 5000;
};
extern SceneView scene_view;

// Drawing counters of the last frame and their running maxima (the render
// statistics display; reset_scene_maxima clears the maxima).
struct SceneCounters {
    int ground_polygons, model_polygons, billboards, decals, texture_changes, shader_changes;
};
extern SceneCounters scene_counters, scene_counter_maxima;
void reset_scene_maxima();

// Frustum half-extents for a width x height picture whose field of view is
// the horizontal angle `fov` degrees of a 4:3 picture: wider pictures keep
// the 4:3 vertical angle, narrower ones the horizontal angle.
void projection_half_extents(int width, int height, double fov, double *hx, double *hy);
// Viewport and projection with the loaded track's near and far planes.
void set_projection(int width, int height, double fov);

// A ghost's fade factor at `distance` from the human's bike: 0 up to half
// the fade distance, 1 from the fade distance on.
double ghost_fade_factor(double distance, double fade_distance);
// Every occupied slot's fade factor for this frame (0 hidden, 1 opaque).
void bike_fade_factors(float factors[160]);

// Draws the world for the camera (position, row-major rotation whose
// columns are right, up and back; `fov` in degrees). The highlighted slot's
// bike is drawn in `highlighted_mode` (BikeDrawMode), every other in mode 0.
void draw_scene(const double position[3], const double matrix[9], double fov, int highlighted, int highlighted_mode);

// The rider's-eye camera of a bike: the eye point between two points on
// the chassis by the first-person height, the chassis rotation turned about
// its right axis by the first-person angle.
void first_person_camera(const Bike *bike, const SceneSettings &settings, double position[3], double matrix[9]);
// Draws the scene from the bike's rider's eyes.
void draw_first_person_view(Bike *bike, int highlighted);

// The title view: the title image over the whole picture (the clear colour
// alone when it did not load).
void draw_title_view(unsigned title_texture);

// Linear depth 0..1 from a depth-buffer value (lens flare visibility).
double linear_depth(double z, double near_plane, double far_plane);
