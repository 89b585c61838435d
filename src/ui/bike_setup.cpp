// Bike setup items, their reader and writer, the stability rule and applying
// the setup to the rider's bike.
#include "ui/bike_setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/stream.h"
#include "platform/message_log.h"
#include "sim/bike.h"
#include "sim/bike_models.h"
#include "sim/engine.h"
#include "sim/setters.h"
#include "sim/suspension.h"

namespace {

// Index 0 is "No" and 1 is "Yes", so apply_setup can pass a choice index of this list straight to
// its setters as an off/on value.
const char *const no_yes[] = {"No", "Yes"};
// The index goes unchanged to the antilock setters: 0 for "Normal", 1 for "Antilock".
const char *const brake_modes[] = {"Normal", "Antilock"};
// These indexes are not passed as they stand; apply_setup maps them through its own table {0, 3,
// 2}.
const char *const wheelie_modes[] = {"No", "Yes", "Front Only"};

// The fields follow SetupItemDef's order. The option count comes from sizeof, so `opts` must be a
// real array such as no_yes and not a pointer. Otherwise the count would be the pointer's size
// divided by the element's.
#define CHOICE(key, label, def, opts) {key, label, SETUP_KIND_CHOICE, def, 0, 0, 0, opts, (int)(sizeof opts / sizeof *opts), 0}
// No fixed options and a count of 0. setup_option_count and setup_option_label take the real list
// from bike_models or from the setup's skin lists.
#define LIST(key, label) {key, label, SETUP_KIND_CHOICE, 0, 0, 0, 0, nullptr, 0, 0}
#define NUMBER(key, label, def, step, lo, hi) {key, label, SETUP_KIND_NUMBER, def, step, lo, hi, nullptr, 0, 0}
// read_setup_key cuts a read value to `length` characters; step, min and max stay 0.
#define TEXT(key, label, length) {key, label, SETUP_KIND_TEXT, 0, 0, 0, 0, nullptr, 0, length}
// Every suspension and rider spring item runs 0..100 in steps of 1 and defaults to 50.
#define SUSPENSION(key, label) NUMBER(key, label, 50, 1, 0, 100)

}  // namespace

// Entries must stay in SetupItem's order, one for one. Code indexes this table by the enum
// constants, and setup_keys_text writes the keys in this order.
const SetupItemDef setup_item_defs[SETUP_ITEM_COUNT] = {
    LIST("bike", "Bike"),
    TEXT("name", "Name", 63),
    TEXT("number", "Number", 3),
    LIST("rider_texture", "Riding Gear"),
    LIST("head_texture", "Helmet"),
    LIST("bike_texture", "Bike Graphics"),
    LIST("wheel_texture", "Wheel Graphics"),
    NUMBER("stability", "Stability", 100, 1, 0, 100),
    NUMBER("leveling", "Leveling", 20, 1, 0, 100),
    NUMBER("roll_damping", "Roll Damping", 60, 1, 0, 100),
    NUMBER("roll_limit_angle", "Roll Limit Angle", 45, 1, 0, 180),
    NUMBER("roll_limit_factor", "Roll Limit Factor", 10, 1, 0, 64),
    NUMBER("steering_damping", "Steering Damping", 45, 1, 0, 100),
    NUMBER("steering_strength", "Steering Strength", 75, 1, 0, 100),
    NUMBER("max_steering_force", "Max Steering Force", 400, 5, 0, 1000),
    NUMBER("direct_steering", "Direct Steering", 1, 0.125, 0, 1),
    NUMBER("slow_damping_speed", "Slow Damping Speed", 40, 1, 0, 100),
    NUMBER("slow_damping_factor", "Slow Damping Factor", 2, 0.25, 1, 10),
    NUMBER("land_damping_falloff", "Landing Damping Falloff", 0.25, 0.0625, 0, 0.5),
    NUMBER("land_damping_factor", "Landing Damping Factor", 2, 0.25, 1, 3),
    NUMBER("full_lock_speed", "Full Lock Speed", 10, 1, 1, 100),
    NUMBER("restricted_lock_speed", "Restricted Lock Speed", 50, 1, 1, 100),
    NUMBER("restricted_lock", "Restricted Lock Angle", 7.5, 0.125, 0, 45),
    CHOICE("arcade", "Arcade Physics", 1, no_yes),
    CHOICE("front_brake", "Front Brake", 1, brake_modes),
    CHOICE("rear_brake", "Rear Brake", 0, brake_modes),
    CHOICE("stop_wheelies", "Stop Wheelies", 0, wheelie_modes),
    CHOICE("auto_shift", "Automatic Shifting", 1, no_yes),
    CHOICE("auto_dab", "Dab When Stopped", 1, no_yes),
    CHOICE("auto_align", "Realign After Fall", 1, no_yes),
    CHOICE("sticky_dab", "Sticky Sit/Dab", 0, no_yes),
    CHOICE("reverse_steering", "Reversed Steering", 1, no_yes),
    CHOICE("lean_indicator", "Lean Indicator", 1, no_yes),
    NUMBER("auto_clutch_rpms", "Auto Clutch RPMs", 5000, 100, 0, 5000),
    NUMBER("brake_torque", "Braking Torque (Front)", 250, 10, 0, 500),
    NUMBER("rear_brake_torque", "Braking Torque (Rear)", 250, 10, 0, 500),
    NUMBER("max_dab_speed", "Max Dab Speed (MPH)", 20, 1, 5, 60),
    NUMBER("front_sprocket_adjustment", "Countershaft Sprocket", 0, 1, -2, 2),
    NUMBER("rear_sprocket_adjustment", "Rear Sprocket", 0, 1, -2, 2),
    SUSPENSION("fork_compression_adjustment", "Fork High Speed Compression Damping"),
    SUSPENSION("fork_slow_compression_adjustment", "Fork Low Speed Compression Damping"),
    SUSPENSION("fork_rebound_adjustment", "Fork High Speed Rebound Damping"),
    SUSPENSION("fork_slow_rebound_adjustment", "Fork Low Speed Rebound Damping"),
    SUSPENSION("fork_spring_rate_adjustment", "Fork Spring Rate"),
    SUSPENSION("fork_preload_adjustment", "Fork Preload"),
    SUSPENSION("fork_oil_level_adjustment", "Fork Oil Level"),
    SUSPENSION("shock_compression_adjustment", "Shock High Speed Compression Damping"),
    SUSPENSION("shock_slow_compression_adjustment", "Shock Low Speed Compression Damping"),
    SUSPENSION("shock_rebound_adjustment", "Shock High Speed Rebound Damping"),
    SUSPENSION("shock_slow_rebound_adjustment", "Shock Low Speed Rebound Damping"),
    SUSPENSION("shock_spring_rate_adjustment", "Shock Spring Rate"),
    SUSPENSION("shock_preload_adjustment", "Shock Preload"),
    SUSPENSION("rider_yspring", "Rider Vertical Spring"),
    SUSPENSION("rider_ydamping", "Rider Vertical Damping"),
    SUSPENSION("rider_zspring", "Rider Forward Spring"),
    SUSPENSION("rider_zdamping", "Rider Forward Damping"),
    NUMBER("rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5),
};

namespace {

// The fifteen items the "Stability" number sets, by column 0, 20 ... 100.
struct StabilityRow {
    // A SetupItem index into `numbers`.
    int item;
    // The values at stability 0, 20, 40, 60, 80 and 100. apply_stability interpolates between
    // neighbours.
    double values[6];
};
// At stability 50, apply_stability uses column 2 and the half-way point to column 3. Roll damping
// becomes 60 + 0.5 * (70 - 60) = 65 and the restricted lock becomes 10 + 0.5 * (5 - 10) = 7.5.
const StabilityRow stability_table[15] = {
    {SETUP_RESTRICTED_LOCK, {45, 15, 10, 5, 5, 5}},
    {SETUP_RESTRICTED_LOCK_SPEED, {50, 50, 50, 50, 50, 50}},
    {SETUP_FULL_LOCK_SPEED, {10, 10, 10, 10, 10, 10}},
    {SETUP_MAX_STEERING_FORCE, {400, 400, 400, 400, 400, 400}},
    {SETUP_LAND_DAMPING_FACTOR, {1, 1.5, 2, 2, 2, 2}},
    {SETUP_LAND_DAMPING_FALLOFF, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {SETUP_SLOW_DAMPING_FACTOR, {1, 1, 1.5, 2, 2, 2}},
    {SETUP_SLOW_DAMPING_SPEED, {40, 40, 40, 40, 40, 40}},
    {SETUP_DIRECT_STEERING, {1, 1, 1, 1, 1, 0}},
    {SETUP_STEERING_STRENGTH, {75, 75, 75, 75, 75, 75}},
    {SETUP_STEERING_DAMPING, {45, 45, 45, 45, 45, 45}},
    {SETUP_ROLL_LIMIT_FACTOR, {0, 5, 10, 32, 32, 32}},
    {SETUP_ROLL_LIMIT_ANGLE, {90, 45, 45, 40, 35, 35}},
    {SETUP_ROLL_DAMPING, {40, 50, 60, 70, 75, 80}},
    {SETUP_LEVELING, {20, 20, 20, 20, 20, 20}},
};

// Old model names kept by older configuration files.
const char *const old_bike_names[4][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Indexed like skin_labels. Slot 2, "Bike Graphics", has no fixed prefix: its list depends on the
// chosen model and comes from rebuild_bike_graphics.
const char *const skin_prefixes[4] = {"rider_body-", "rider_head-", nullptr, "wheels-"};

// The graphics prefix of a model: its own bike texture's name without "@"
// and the extension ("@crf450v2013.png" gives "crf450v2013").
std::string graphics_prefix(const BikeModel *model)
{
    // A model without a bike texture gives an empty prefix.
    std::string name = model->bike_texture ? model->bike_texture : "";
    if (!name.empty() && name[0] == '@')
        name.erase(0, 1);
    // Only the text from the last dot on is dropped, so "@a.b.png" gives "a.b". A name without a
    // dot is kept whole.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Replaces one graphics slot's labels and data names together, so the two vectors stay parallel.
// The choice is reset to 0 because the old index may not exist in the new list.
void fill_skin_list(BikeSetupItems *setup, int index, const std::string &prefix)
{
    SkinVariants v = list_skin_variants(prefix.c_str());
    setup->skin_labels[index] = v.display_names;
    setup->skin_data[index] = v.data_names;
    setup->choices[SETUP_RIDER_TEXTURE + index] = 0;
}

// Compares by content, since the label is a std::string. Returns the first match, or -1 when no
// option has that label.
int find_option(const BikeSetupItems *setup, int item, const char *label)
{
    int n = setup_option_count(setup, item);
    for (int i = 0; i < n; i++)
        if (setup_option_label(setup, item, i) == label)
            return i;
    return -1;
}

// Any value below the item's min gives the min, and any value above its max gives the max.
// Infinities therefore clamp too, e.g. "inf" for leveling gives 100.
double clamp_item(int item, double value)
{
    const SetupItemDef &d = setup_item_defs[item];
    return value < d.min ? d.min : (value > d.max ? d.max : value);
}

}  // namespace

// Text and number items have 0 options. The four graphics choices report their current list's
// size, which can be 0.
int setup_option_count(const BikeSetupItems *setup, int item)
{
    const SetupItemDef &d = setup_item_defs[item];
    if (d.kind != SETUP_KIND_CHOICE)
        return 0;
    if (item == SETUP_BIKE)
        return BIKE_MODEL_COUNT;
    if (item >= SETUP_RIDER_TEXTURE && item <= SETUP_WHEEL_TEXTURE)
        return (int)setup->skin_labels[setup_skin_index(item)].size();
    return d.option_count;
}

// An out-of-range option, including any option of an empty list, gives "". The writer then emits
// "key=" for that item.
std::string setup_option_label(const BikeSetupItems *setup, int item, int option)
{
    if (option < 0 || option >= setup_option_count(setup, item))
        return "";
    if (item == SETUP_BIKE)
        return bike_models[option].name;
    if (item >= SETUP_RIDER_TEXTURE && item <= SETUP_WHEEL_TEXTURE)
        return setup->skin_labels[setup_skin_index(item)][option];
    return setup_item_defs[item].options[option];
}

std::string setup_choice_label(const BikeSetupItems *setup, int item)
{
    return setup_option_label(setup, item, setup->choices[item]);
}

// An out-of-range choice falls back to the first model instead of indexing past bike_models.
const BikeModel *setup_bike_model(const BikeSetupItems *setup)
{
    int i = setup->choices[SETUP_BIKE];
    return &bike_models[i >= 0 && i < BIKE_MODEL_COUNT ? i : 0];
}

// Must run whenever the "Bike" choice changes. It also resets the "Bike Graphics" choice to 0.
void rebuild_bike_graphics(BikeSetupItems *setup)
{
    fill_skin_list(setup, setup_skin_index(SETUP_BIKE_TEXTURE), graphics_prefix(setup_bike_model(setup)));
}

void bike_setup_defaults(BikeSetupItems *setup)
{
    for (int i = 0; i < SETUP_ITEM_COUNT; i++) {
        const SetupItemDef &d = setup_item_defs[i];
        // Numbers are 0 for items that are not numbers, and choices are 0 for items that are not
        // choices. Code can then read either array at any index.
        setup->numbers[i] = d.kind == SETUP_KIND_NUMBER ? d.default_value : 0;
        setup->choices[i] = d.kind == SETUP_KIND_CHOICE ? (int)d.default_value : 0;
    }
    setup->name = "Zav Uderavazu";
    setup->number.clear();
    // Fills slots 0, 1 and 3. Slot 2 is left to rebuild_bike_graphics, which runs after the loop
    // above has set the "Bike" choice to its default.
    for (int k = 0; k < 4; k++)
        if (skin_prefixes[k])
            fill_skin_list(setup, k, skin_prefixes[k]);
    rebuild_bike_graphics(setup);
    setup->arcade_allowed = true;
    setup->refusal_posted = false;
    setup->last_refusal = 0;
}

// Interpolates each table row linearly over the stability scale, overwriting all fifteen items.
// Earlier edits to those items are lost.
void apply_stability(BikeSetupItems *setup, int stability)
{
    // Maps 0..100 onto the five table intervals: 100 gives 5.0 and 50 gives 2.5.
    double x = stability * 5 * 0.01;
    x = x < 0 ? 0 : (x > 5 ? 5 : x);
    int c = (int)floor(x);
    // At stability 100, floor gives 5. Clamping c to 4 keeps c + 1 inside the six columns, and f
    // becomes 1, so the result is exactly column 5.
    c = c < 0 ? 0 : (c > 4 ? 4 : c);
    double f = x - c;
    for (const StabilityRow &row : stability_table)
        setup->numbers[row.item] = row.values[c] + f * (row.values[c + 1] - row.values[c]);
}

// Any known key returns 1, even when its value is unusable and nothing changes.
int read_setup_key(BikeSetupItems *setup, const char *key, const char *value)
{
    int item = -1;
    for (int i = 0; i < SETUP_ITEM_COUNT; i++)
        if (!strcmp(setup_item_defs[i].key, key)) {
            item = i;
            break;
        }
    if (item < 0)
        return 0;
    const SetupItemDef &d = setup_item_defs[item];
    switch (d.kind) {
    case SETUP_KIND_TEXT:
        // substr counts bytes, so a name is cut after 63 bytes and a number after 3.
        if (item == SETUP_NAME)
            setup->name = std::string(value).substr(0, d.max_length);
        else
            setup->number = std::string(value).substr(0, d.max_length);
        break;
    case SETUP_KIND_NUMBER: {
        // "%f" semantics: the leading number; nothing readable (or not a
        // number at all) leaves the item unchanged.
        char *end = nullptr;
        // strtod takes the leading number, so "12abc" gives 12. It also accepts forms such as
        // "inf", which clamp_item then limits.
        double v = strtod(value, &end);
        if (end == value || std::isnan(v))
            break;
        setup->numbers[item] = clamp_item(item, v);
        // The stored stability is truncated to an int first, so 55.7 applies the rule for 55. The
        // writer puts "stability" before the fifteen items it sets, so reading a written file back
        // restores any individually edited values afterwards.
        if (item == SETUP_STABILITY)
            apply_stability(setup, (int)setup->numbers[item]);
        break;
    }
    case SETUP_KIND_CHOICE: {
        const char *label = value;
        // Maps a bare old model name, e.g. "crf250", to its "(2008)" label before the search.
        if (item == SETUP_BIKE)
            for (const auto &old : old_bike_names)
                if (!strcmp(value, old[0]))
                    label = old[1];
        int option = find_option(setup, item, label);
        // An unknown label leaves the choice as it was.
        if (option >= 0)
            setup->choices[item] = option;
        // Runs even when the label was unknown, so "Bike Graphics" is reset to 0. "bike" must
        // therefore be read before "bike_texture", as the writer's order ensures.
        if (item == SETUP_BIKE)
            rebuild_bike_graphics(setup);
        break;
    }
    }
    return 1;
}

std::string setup_keys_text(const BikeSetupItems *setup)
{
    std::string out;
    char line[512];
    for (int i = 0; i < SETUP_ITEM_COUNT; i++) {
        const SetupItemDef &d = setup_item_defs[i];
        switch (d.kind) {
        case SETUP_KIND_TEXT:
            snprintf(line, sizeof line, "%s=%s\n", d.key, (i == SETUP_NAME ? setup->name : setup->number).c_str());
            break;
        case SETUP_KIND_NUMBER:
            // "%f" writes six decimals, e.g. "stability=100.000000", which strtod reads back.
            snprintf(line, sizeof line, "%s=%f\n", d.key, setup->numbers[i]);
            break;
        case SETUP_KIND_CHOICE:
            snprintf(line, sizeof line, "%s=%s\n", d.key, setup_choice_label(setup, i).c_str());
            break;
        }
        out += line;
    }
    return out;
}

bool write_setup_keys(const BikeSetupItems *setup, DataStream *file)
{
    std::string text = setup_keys_text(setup);
    // A short write counts as a failure just as a failed write does.
    return stream_write(file, text.data(), text.size()) == text.size();
}

bool apply_setup(BikeSetupItems *setup, Bike *bike, double wall_clock)
{
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    // The magnitude of the frame body's linear velocity.
    double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negation so that a NaN speed is refused as well.
    if (!(speed <= 0.125)) {
        // The message appears on the first refusal, or when at least 10 s have passed since the
        // previous refusal. last_refusal moves on every refusal, so steady refusals under 10 s
        // apart stay silent. Nothing here clears refusal_posted.
        if (!setup->refusal_posted || wall_clock - setup->last_refusal >= 10)
            post_message("Settings not applied.  Mechanic can't keep up error.");
        setup->refusal_posted = true;
        setup->last_refusal = wall_clock;
        return false;
    }
    const double *n = setup->numbers;
    const int *c = setup->choices;
    // Angles are stored in degrees and passed in radians: 45 gives about 0.785.
    const double degrees = M_PI / 180;
    bike_set_leveling(bike, n[SETUP_LEVELING]);
    bike_set_roll_damping(bike, n[SETUP_ROLL_DAMPING]);
    bike_set_roll_limit_angle(bike, n[SETUP_ROLL_LIMIT_ANGLE] * degrees);
    bike_set_roll_limit_factor(bike, n[SETUP_ROLL_LIMIT_FACTOR]);
    bike_set_steering_damping(bike, n[SETUP_STEERING_DAMPING]);
    bike_set_steering_strength(bike, n[SETUP_STEERING_STRENGTH]);
    bike_set_max_steering_force(bike, n[SETUP_MAX_STEERING_FORCE]);
    // A forbidden arcade mode passes 0 but keeps the player's choice, so it returns once allowed
    // again.
    bike_set_arcade(bike, setup->arcade_allowed ? c[SETUP_ARCADE] : 0);
    bike_set_front_antilock(bike, c[SETUP_FRONT_BRAKE]);
    bike_set_rear_antilock(bike, c[SETUP_REAR_BRAKE]);
    // Maps "No", "Yes" and "Front Only" to 0, 3 and 2. Any out-of-range choice is treated as "No".
    const int wheelie_flags[3] = {0, 3, 2};
    int w = c[SETUP_STOP_WHEELIES];
    bike_set_stop_wheelies(bike, wheelie_flags[w >= 0 && w < 3 ? w : 0]);
    bike_set_auto_shift(bike, c[SETUP_AUTO_SHIFT]);
    bike_set_dab_when_stopped(bike, c[SETUP_AUTO_DAB]);
    bike_set_realign(bike, c[SETUP_AUTO_ALIGN]);
    bike_set_direct_steering(bike, n[SETUP_DIRECT_STEERING]);
    bike_set_slow_damping_speed(bike, n[SETUP_SLOW_DAMPING_SPEED]);
    bike_set_slow_damping_factor(bike, n[SETUP_SLOW_DAMPING_FACTOR]);
    bike_set_landing_damping_falloff(bike, n[SETUP_LAND_DAMPING_FALLOFF]);
    bike_set_landing_damping_factor(bike, n[SETUP_LAND_DAMPING_FACTOR]);
    bike_set_full_lock_speed(bike, n[SETUP_FULL_LOCK_SPEED]);
    bike_set_restricted_lock_speed(bike, n[SETUP_RESTRICTED_LOCK_SPEED]);
    bike_set_restricted_lock_angle(bike, n[SETUP_RESTRICTED_LOCK] * degrees);
    set_auto_clutch_rpm(bike, n[SETUP_AUTO_CLUTCH_RPMS]);
    set_braking_torque(bike, n[SETUP_BRAKE_TORQUE], n[SETUP_REAR_BRAKE_TORQUE]);
    // Converts the miles-per-hour setting to feet per second (5280 / 3600): the default 20 becomes
    // about 29.33.
    bike_set_max_dab_speed(bike, n[SETUP_MAX_DAB_SPEED] * 1.4666666666666666);
    set_sprockets(bike, n[SETUP_FRONT_SPROCKET], n[SETUP_REAR_SPROCKET]);
    set_fork(bike, suspension_hs_factor(n[SETUP_FORK_COMPRESSION]), suspension_ls_offset(n[SETUP_FORK_SLOW_COMPRESSION]),
             suspension_hs_factor(n[SETUP_FORK_REBOUND]), suspension_ls_offset(n[SETUP_FORK_SLOW_REBOUND]),
             suspension_fraction(n[SETUP_FORK_SPRING_RATE]), suspension_fraction(n[SETUP_FORK_PRELOAD]),
             suspension_fraction(n[SETUP_FORK_OIL_LEVEL]));
    set_shock(bike, suspension_hs_factor(n[SETUP_SHOCK_COMPRESSION]),
              suspension_ls_offset(n[SETUP_SHOCK_SLOW_COMPRESSION]), suspension_hs_factor(n[SETUP_SHOCK_REBOUND]),
              suspension_ls_offset(n[SETUP_SHOCK_SLOW_REBOUND]), suspension_fraction(n[SETUP_SHOCK_SPRING_RATE]),
              suspension_fraction(n[SETUP_SHOCK_PRELOAD]));
    // Scales each 0..100 item to 0..1, so the default 50 gives 0.5.
    bike_set_rider_springs(bike, 0.01 * n[SETUP_RIDER_YSPRING], 0.01 * n[SETUP_RIDER_YDAMPING],
                           0.01 * n[SETUP_RIDER_ZSPRING], 0.01 * n[SETUP_RIDER_ZDAMPING]);
    // Passes the 0.33..0.5 share as a float.
    bike_set_mass_distribution(bike, (float)n[SETUP_RIDER_MASS_DISTRIBUTION]);
    return true;
}

std::string setup_physical_value(const BikeSetupItems *setup, int item, const BikeModel *m)
{
    // Pounds per foot to kilograms per millimetre, feet to millimetres.
    const double kg_per_mm = 0.45359237 / 304.8, mm = 304.8;
    // The same fraction the fork and shock setters receive, clamped here to 0..1. The display then
    // interpolates between the model's min and max, e.g. 0.5 gives their midpoint.
    double f = suspension_fraction(setup->numbers[item]);
    f = f < 0 ? 0 : (f > 1 ? 1 : f);
    char text[64];
    switch (item) {
    case SETUP_FORK_SPRING_RATE:
        snprintf(text, sizeof text, "%.3f kg/mm", (m->fork_spring_min + (m->fork_spring_max - m->fork_spring_min) * f) * kg_per_mm);
        break;
    case SETUP_FORK_PRELOAD:
        snprintf(text, sizeof text, "%.2f mm", (m->fork_preload_min + (m->fork_preload_max - m->fork_preload_min) * f) * mm);
        break;
    case SETUP_FORK_OIL_LEVEL:
        snprintf(text, sizeof text, "%.2f mm", (m->fork_gap_min_oil + (m->fork_gap_max_oil - m->fork_gap_min_oil) * f) * mm);
        break;
    case SETUP_SHOCK_SPRING_RATE:
        snprintf(text, sizeof text, "%.2f kg/mm", (m->shock_spring_min + (m->shock_spring_max - m->shock_spring_min) * f) * kg_per_mm);
        break;
    case SETUP_SHOCK_PRELOAD:
        snprintf(text, sizeof text, "%.2f mm", (m->shock_preload_min + (m->shock_preload_max - m->shock_preload_min) * f) * mm);
        break;
    case SETUP_FRONT_SPROCKET:
        // Gearing uses the raw adjustment, not the fraction. A model with 13 countershaft teeth
        // and an adjustment of -1 shows "12.00 teeth".
        snprintf(text, sizeof text, "%.2f teeth", m->countershaft_teeth + setup->numbers[item]);
        break;
    case SETUP_REAR_SPROCKET:
        snprintf(text, sizeof text, "%.2f teeth", m->rear_sprocket_teeth + setup->numbers[item]);
        break;
    default:
        return "";
    }
    // The char buffer is copied into the returned std::string.
    return text;
}
