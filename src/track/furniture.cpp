// Track furniture: reading, placing and writing billboards, statues,
// flaggers and cameras, and the statue grid.
#include "track/furniture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/graphics_ops.h"
#include "data/model.h"
#include "data/render_settings.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/text_scan.h"
#include "track/track.h"

static const float TWO_PI = 6.28318530717958647692f;

static uint32_t furniture_texture(const std::string &name)
{
    // An empty name gives id 0 without calling the loader.
    return name.empty() ? 0 : graphics_ops.load_texture(name.c_str());
}

static float ground(const Terrain *terrain, float x, float z)
{
    // With no terrain or no heights, the ground is 0, so an offset becomes an absolute height.
    return terrain && !terrain->heights.empty() ? terrain_height_at(terrain, x, z) : 0.0f;
}

// Positions and sizes the world can hold; a record with any other is left
// out, and the player is told which.
static bool record_fits(const char *name, const char *what, int record, const float *values, int count)
{
    // Record numbers count every record scanned from 1, including those left out, so the message
    // points at the record's place in the file.
    if (track_numbers_ok(values, count))
        return true;
    post_messagef("%.400s, %s %d: a number is not finite or beyond +-%g; it is left out", name, what, record,
                  (double)TRACK_NUMBER_LIMIT);
    return false;
}

static std::string name_or_empty(const char *name)
{
    // "null" in a file stands for no name, the counterpart of null_name when writing.
    if (!name || !strcmp(name, "null"))
        return std::string();
    return name;
}

void clear_furniture()
{
    Furniture &f = track.furniture;
    f.billboards.clear();
    f.statues.clear();
    f.flaggers.clear();
    f.billboards.reserve(16);
    f.statues.reserve(16);
    f.flaggers.reserve(16);
    f.starting_gate = StartingGate{};
    // -1 marks a gate or board with no billboard yet. The camera_by_gate entries below use -1 the
    // same way.
    f.starting_gate.billboard = -1;
    f.lap_board = LapBoard{};
    f.lap_board.billboard = -1;
    f.cameras.clear();
    for (int &camera : f.camera_by_gate)
        camera = -1;
    for (std::vector<int> &cell : f.statue_cells) {
        cell.clear();
        cell.reserve(16);
    }
}

// --- billboards ---------------------------------------------------------------

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits "#rrggbb#name" into the colour and the name; false when `text` has no prefix.
static bool colour_prefix(const char *text, uint8_t colour[3], const char **name)
{
    // The prefix is exactly 8 characters. For example, "#ff8000#sign.png" gives colour 255, 128, 0
    // and the name "sign.png"; text of exactly 8 characters leaves an empty name.
    if (strlen(text) < 8 || text[0] != '#' || text[7] != '#')
        return false;
    int digits[6];
    for (int k = 0; k < 6; k++)
        if ((digits[k] = hex_digit(text[1 + k])) < 0)
            return false;
    for (int k = 0; k < 3; k++)
        colour[k] = (uint8_t)(digits[2 * k] * 16 + digits[2 * k + 1]);
    *name = text + 8;
    return true;
}

int add_billboard(const Terrain *terrain, float x, float offset, float z, float height, float width_factor,
                  const char *texture)
{
    Billboard b;
    b.x = x;
    b.offset = offset;
    b.z = z;
    // y is fixed when the billboard is added. replace_billboard recomputes it from the current
    // ground with the same offset.
    b.y = ground(terrain, x, z) + offset;
    b.height = height;
    b.width_factor = width_factor;
    b.sort_key = 0;
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    const char *name = texture ? texture : "";
    // When there is no prefix, the colour stays white and the whole text is the name.
    colour_prefix(name, b.colour, &name);
    b.texture_name = name;
    b.texture = furniture_texture(b.texture_name);
    track.furniture.billboards.push_back(b);
    // Callers keep this index, not a pointer, since later push_backs can move the vector.
    return (int)track.furniture.billboards.size() - 1;
}

void replace_billboard(const Terrain *terrain, int index)
{
    if (index < 0 || (size_t)index >= track.furniture.billboards.size())
        return;
    Billboard &b = track.furniture.billboards[index];
    b.y = ground(terrain, b.x, b.z) + b.offset;
}

void read_billboards(const Terrain *terrain, const char *name)
{
    DataStream *stream = stream_open(name, "r");
    if (!stream)
        return;
    float v[5];
    char texture[1024];
    for (int record = 1;
         stream_scanf(stream, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], texture) == 6; record++)
        if (record_fits(name, "billboard", record, v, 5))
            add_billboard(terrain, v[0], v[1], v[2], v[3], v[4], texture);
    stream_close(stream);
}

bool write_billboards(const char *name)
{
    DataStream *stream = stream_open(name, "w");
    if (!stream) {
        post_message("Can't open 'billboards'\n");
        return false;
    }
    for (const Billboard &b : track.furniture.billboards) {
        // Billboards with no texture name are left out, so they don't come back on the next read.
        if (b.texture_name.empty())
            continue;
        stream_printf(stream, "[%f %f %f] %f %f ", b.x, b.offset, b.z, b.height, b.width_factor);
        // The colour prefix is written only when it isn't white. The fourth channel is never
        // saved.
        if (b.colour[0] != 255 || b.colour[1] != 255 || b.colour[2] != 255)
            stream_printf(stream, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2], b.texture_name.c_str());
        else
            stream_printf(stream, "%s\n", b.texture_name.c_str());
    }
    stream_close(stream);
    return true;
}

// --- statues ------------------------------------------------------------------------

void statue_orientation(const Terrain *terrain, float x, float z, float angle, float m[9])
{
    // Angles of 3.25 or more, and NaN, give the identity. replace_statue uses such an angle as a
    // scale exponent instead.
    if (!(angle < 3.25f)) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(m, identity, sizeof identity);
        return;
    }
    float c = cosf(angle), s = sinf(angle);
    // Turn about the vertical.
    float turn[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    // Angles at or below -2π, or no terrain heights, give the turn alone with no tilt to the
    // ground.
    if (angle <= -TWO_PI || !terrain || terrain->heights.empty()) {
        memcpy(m, turn, sizeof turn);
        return;
    }
    // Up axis along the ground normal from three nearby heights, reached by
    // the smallest rotation from the vertical.
    float h0 = terrain_height_at(terrain, x, z);
    float h1 = terrain_height_at(terrain, x + 1, z);
    float h2 = terrain_height_at(terrain, x, z + 1);
    float n[3] = {-(h1 - h0), 1, -(h2 - h0)};
    float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] /= length, n[1] /= length, n[2] /= length;
    // Rotation taking (0,1,0) to n: axis (n.z, 0, -n.x), cosine n.y.
    float ax = n[2], az = -n[0];
    float sine = sqrtf(ax * ax + az * az), cosine = n[1];
    float tilt[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // On flat ground the sine is about 0 and tilt stays identity, avoiding a division by zero
    // below.
    if (sine > 1e-12f) {
        ax /= sine, az /= sine;
        float t = 1 - cosine;
        // Rodrigues' rotation about (ax, 0, az): cos·I + sin·[axis]× + (1 - cos)·axis axisᵀ, with
        // every ay term dropped.
        tilt[0] = t * ax * ax + cosine;
        tilt[1] = -sine * az;
        tilt[2] = t * ax * az;
        tilt[3] = sine * az;
        tilt[4] = cosine;
        tilt[5] = -sine * ax;
        tilt[6] = t * ax * az;
        tilt[7] = sine * ax;
        tilt[8] = t * az * az + cosine;
    }
    // m = tilt · turn, so a point is turned about the vertical first and then tilted onto the
    // ground.
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            m[r * 3 + k] = tilt[r * 3] * turn[k] + tilt[r * 3 + 1] * turn[3 + k] + tilt[r * 3 + 2] * turn[6 + k];
}

std::vector<std::string> statue_map_names(const std::string &texture, const std::string &model, const char *suffix)
{
    // Names are tried in this order: texture-based names first (.seq, .png, .ppm), then
    // model-based names.
    static const char *const endings[3] = {".seq", ".png", ".ppm"};
    std::vector<std::string> names;
    if (!texture.empty()) {
        bool repeat = texture.find("-repeat") != std::string::npos;
        // For a "-repeat" texture the stem ends at the last '-'. For example, "rock-repeat.png"
        // with "_norm" gives "rock_norm-repeat.seq". "wall.png" gives "wall_norm.seq". A texture
        // with no dot keeps its whole name.
        size_t cut = repeat ? texture.rfind('-') : texture.rfind('.');
        std::string stem = texture.substr(0, cut);
        for (const char *ending : endings)
            names.push_back(stem + suffix + (repeat ? "-repeat" : "") + ending);
    }
    if (!model.empty()) {
        size_t dot = model.rfind('.');
        size_t slash = model.rfind('/');
        // The model's extension is cut only when its dot comes after the last slash.
        std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? model.substr(0, dot)
                                                                                                 : model;
        for (const char *ending : endings)
            names.push_back(stem + suffix + ending);
    }
    return names;
}

static uint32_t first_texture(const std::vector<std::string> &names)
{
    // The first name that loads wins; 0 when none does.
    for (const std::string &name : names)
        if (uint32_t id = graphics_ops.load_texture(name.c_str()))
            return id;
    return 0;
}

int add_statue(const Terrain *terrain, float x, float offset, float z, float angle, const char *model,
               const char *texture, const char *shape)
{
    Statue s;
    s.model = nullptr;
    s.shape = nullptr;
    s.shape_radius = 0;
    s.texture = s.normal_texture = s.specular_texture = 0;
    s.model_name = name_or_empty(model);
    s.texture_name = name_or_empty(texture);
    s.shape_name = name_or_empty(shape);
    s.x = x;
    s.z = z;
    s.offset = offset;
    s.angle = angle;
    s.touched_tick = -1;
    // The model and textures load only when both names are set. A statue with just a shape keeps a
    // null model and zero textures.
    if (!s.model_name.empty() && !s.texture_name.empty()) {
        // Headless the model is still read (its GL half stays empty); the textures need a context.
        s.model = load_model(s.model_name.c_str());
        s.texture = graphics_ops.load_texture(s.texture_name.c_str());
        // The normal and specular maps are looked up only while shaders are in use; otherwise they
        // stay 0.
        if (shaders_in_use) {
            s.normal_texture = first_texture(statue_map_names(s.texture_name, s.model_name, "_norm"));
            s.specular_texture = first_texture(statue_map_names(s.texture_name, s.model_name, "_spec"));
        }
    }
    if (!s.shape_name.empty()) {
        s.shape = load_shape(s.shape_name.c_str());
        if (s.shape)
            s.shape_radius = (float)s.shape->bounding_radius;
        else
            post_messagef("Warning: missing shape file %.900s", s.shape_name.c_str());
    }
    track.furniture.statues.push_back(s);
    int index = (int)track.furniture.statues.size() - 1;
    // The remaining fields (y, orientation and scale_power) are filled in by replace_statue, which
    // is also what recomputes them when the terrain changes.
    replace_statue(terrain, index);
    return index;
}

void replace_statue(const Terrain *terrain, int index)
{
    if (index < 0 || (size_t)index >= track.furniture.statues.size())
        return;
    Statue &s = track.furniture.statues[index];
    s.y = ground(terrain, s.x, s.z) + s.offset;
    statue_orientation(terrain, s.x, s.z, s.angle, s.orientation);
    // From 3.25 up, the angle field is used as an exponent of 2: an angle of 4 gives 16. Below
    // that, scale_power is 0.
    s.scale_power = s.angle >= 3.25f ? powf(2.0f, s.angle) : 0.0f;
}

void read_statues(const Terrain *terrain, const char *name)
{
    DataStream *stream = stream_open(name, "r");
    if (!stream)
        return;
    float v[4];
    char model[1024], texture[1024], shape[1024];
    for (int record = 1; stream_scanf(stream, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3],
                                      model, texture, shape) == 7;
         record++)
        if (record_fits(name, "statue", record, v, 4))
            add_statue(terrain, v[0], v[1], v[2], v[3], model, texture, shape);
    stream_close(stream);
}

static const char *null_name(const std::string &name)
{
    // An empty name is written as "null", which name_or_empty reads back as empty.
    return name.empty() ? "null" : name.c_str();
}

bool write_statues(const char *name)
{
    DataStream *stream = stream_open(name, "w");
    if (!stream) {
        post_message("Can't open 'statues'\n");
        return false;
    }
    for (const Statue &s : track.furniture.statues)
        stream_printf(stream, "[%f %f %f] %f %s %s %s\n", s.x, s.offset, s.z, s.angle, null_name(s.model_name),
                      null_name(s.texture_name), null_name(s.shape_name));
    stream_close(stream);
    return true;
}

// --- statue grid ------------------------------------------------------------------------

int statue_cell(float v, float extent)
{
    // v / extent from 0.125 to 0.875 is spread over 8 cells, each 3/32 wide. For example, 0.5
    // gives floor(0.375 · 32/3) = 4, and 0.1 gives a negative value.
    float cell = floorf((v / extent - 0.125f) * (4.0f / 3.0f) * 8);
    // Negatives and NaN go to cell 0, and anything past 7 goes to 7, so positions outside the band
    // land in the edge cells.
    if (!(cell > 0))
        return 0;
    return cell > 7 ? 7 : (int)cell;
}

void rebuild_statue_grid(float extent)
{
    Furniture &f = track.furniture;
    for (std::vector<int> &cell : f.statue_cells)
        cell.clear();
    // A zero, negative or NaN extent leaves every cell empty.
    if (!(extent > 0))
        return;
    for (size_t k = 0; k < f.statues.size(); k++) {
        const Statue &s = f.statues[k];
        // Only statues with a shape enter the grid.
        if (!s.shape)
            continue;
        int c0 = statue_cell(s.x - s.shape_radius, extent), c1 = statue_cell(s.x + s.shape_radius, extent);
        int r0 = statue_cell(s.z - s.shape_radius, extent), r1 = statue_cell(s.z + s.shape_radius, extent);
        // A statue is listed in every cell its bounding square touches, so a large shape appears
        // in several cells.
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++)
                f.statue_cells[r * STATUE_GRID + c].push_back((int)k);
    }
}

// --- flaggers --------------------------------------------------------------------------

static bool read_names(DataStream *stream, std::string *names, uint32_t *textures, int count)
{
    char name[1024];
    for (int k = 0; k < count; k++) {
        if (stream_scanf(stream, " %1023s ", name) != 1)
            return false;
        names[k] = name;
        // Each name's texture loads as soon as it is read, even if the record is later left out.
        textures[k] = furniture_texture(names[k]);
    }
    return true;
}

void read_flaggers(const Terrain *terrain, const char *name, int gate_count)
{
    DataStream *stream = stream_open(name, "r");
    if (!stream)
        return;
    Furniture &f = track.furniture;
    // The gate is built in a copy and stored only once every check passes, so a bad record leaves
    // the cleared gate with billboard -1.
    StartingGate gate = f.starting_gate;
    float *a = gate.start, *b = gate.end;
    if (stream_scanf(stream, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2],
                     &gate.width, &gate.height, &gate.duration) != 9 ||
        !read_names(stream, gate.texture_names, gate.textures, 5)) {
        stream_close(stream);
        return;
    }
    const float gate_numbers[9] = {a[0], a[1], a[2], b[0], b[1], b[2], gate.width, gate.height, gate.duration};
    if (!record_fits(name, "starting gate", 1, gate_numbers, 9)) {
        stream_close(stream);
        return;
    }
    // The gate's sprite stands at its start position (absolute height); it
    // is as wide as the gate.
    float factor = gate.height != 0 ? gate.width / gate.height : 1.0f;
    // With a null terrain, ground() is 0, so a[1] is the absolute height.
    gate.billboard = add_billboard(nullptr, a[0], a[1], a[2], gate.height, factor, gate.texture_names[0].c_str());
    f.starting_gate = gate;

    float p[3], height, width;
    LapBoard board = f.lap_board;
    // The lap board is read only after a good gate. Any failure from here on stops the rest of the
    // file, including all flaggers.
    if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &height, &width) != 5 ||
        !read_names(stream, board.texture_names, board.textures, 4)) {
        stream_close(stream);
        return;
    }
    const float board_numbers[5] = {p[0], p[1], p[2], height, width};
    if (!record_fits(name, "lap board", 1, board_numbers, 5)) {
        stream_close(stream);
        return;
    }
    board.billboard = add_billboard(terrain, p[0], p[1], p[2], height, width, board.texture_names[0].c_str());
    f.lap_board = board;

    // The loop ends at the first record that doesn't scan. A record that is scanned but out of
    // range is skipped, and reading goes on.
    for (int record = 1;; record++) {
        Flagger flagger;
        int *g = flagger.gates;
        if (stream_scanf(stream, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &height, &width, &g[0],
                         &g[1], &g[2], &g[3]) != 9 ||
            !read_names(stream, flagger.texture_names, flagger.textures, 2))
            break;
        const float numbers[5] = {p[0], p[1], p[2], height, width};
        if (!record_fits(name, "flagger", record, numbers, 5))
            continue;
        for (int k = 0; k < 4; k++)
            g[k] = g[k] < -1 ? -1 : (g[k] > gate_count - 1 ? gate_count - 1 : g[k]);
        flagger.billboard = add_billboard(terrain, p[0], p[1], p[2], height, width, flagger.texture_names[0].c_str());
        f.flaggers.push_back(flagger);
    }
    stream_close(stream);
}

// --- cameras --------------------------------------------------------------------------------

static void pending_camera_defaults(TrackCamera *camera)
{
    *camera = TrackCamera{};
    // fov and framing start at 90 and 0 for each camera, unless its lines before addcamera set
    // them.
    camera->fov = 90;
    camera->framing = 0;
}

void read_cameras(const Terrain *terrain, const char *name)
{
    DataStream *stream = stream_open(name, "r");
    if (!stream)
        return;
    Furniture &f = track.furniture;
    TrackCamera pending;
    pending_camera_defaults(&pending);
    char line[1024];
    // The file holds keyword lines. fov, autofovsize and gate apply to the next addcamera, and
    // unknown keywords are skipped.
    while (stream_gets(stream, line, sizeof line)) {
        const char *p = skip_space(line);
        const char *word = p;
        while (*p && !isspace((unsigned char)*p))
            p++;
        std::string key(word, (size_t)(p - word));
        float v[3];
        if (key == "fov") {
            if (scan_real(&p, &v[0]))
                pending.fov = fabsf(v[0]);
        } else if (key == "autofovsize") {
            if (scan_real(&p, &v[0]))
                pending.framing = fabsf(v[0]);
        } else if (key == "gate") {
            int gate;
            // Listed gates map to the index the next added camera will get. Reading stops at the
            // first non-number or a gate outside 0..255. For example, "gate 2 7" before the third
            // addcamera maps gates 2 and 7 to camera 2.
            while (scan_int(&p, &gate) && gate >= 0 && gate <= 255)
                f.camera_by_gate[gate] = (int)f.cameras.size();
        } else if (key == "addcamera") {
            if (scan_real(&p, &v[0]) && scan_real(&p, &v[1]) && scan_real(&p, &v[2]) &&
                record_fits(name, "camera", (int)f.cameras.size() + 1, v, 3)) {
                pending.x = v[0];
                // The second number is a height above the ground at (x, z), not an absolute
                // height.
                pending.y = ground(terrain, v[0], v[2]) + v[1];
                pending.z = v[2];
                f.cameras.push_back(pending);
                // Defaults are restored after each added camera, so fov and framing never carry
                // over to the next one.
                pending_camera_defaults(&pending);
            }
        }
    }
    stream_close(stream);
    // The count is logged only when a debug level is set.
    if (debug_level)
        vark_log("%d cameras found\n", (int)f.cameras.size());
}
