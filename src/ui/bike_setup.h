// The rider's bike setup: the setup items with their defaults, steps and
// ranges, the key reader and writer, the "Stability" rule and handing the
// setup to a bike (refused while the bike moves).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct Bike;
struct BikeModel;
struct DataStream;

// Items in the writer's order.
enum SetupItem {
    SETUP_BIKE, SETUP_NAME, SETUP_NUMBER, SETUP_RIDER_TEXTURE, SETUP_HEAD_TEXTURE, SETUP_BIKE_TEXTURE,
    SETUP_WHEEL_TEXTURE, SETUP_STABILITY, SETUP_LEVELING, SETUP_ROLL_DAMPING, SETUP_ROLL_LIMIT_ANGLE,
    SETUP_ROLL_LIMIT_FACTOR, SETUP_STEERING_DAMPING, SETUP_STEERING_STRENGTH, SETUP_MAX_STEERING_FORCE,
    SETUP_DIRECT_STEERING, SETUP_SLOW_DAMPING_SPEED, SETUP_SLOW_DAMPING_FACTOR, SETUP_LAND_DAMPING_FALLOFF,
    SETUP_LAND_DAMPING_FACTOR, SETUP_FULL_LOCK_SPEED, SETUP_RESTRICTED_LOCK_SPEED, SETUP_RESTRICTED_LOCK,
    SETUP_ARCADE, SETUP_FRONT_BRAKE, SETUP_REAR_BRAKE, SETUP_STOP_WHEELIES, SETUP_AUTO_SHIFT, SETUP_AUTO_DAB,
    SETUP_AUTO_ALIGN, SETUP_STICKY_DAB, SETUP_REVERSE_STEERING, SETUP_LEAN_INDICATOR, SETUP_AUTO_CLUTCH_RPMS,
    SETUP_BRAKE_TORQUE, SETUP_REAR_BRAKE_TORQUE, SETUP_MAX_DAB_SPEED, SETUP_FRONT_SPROCKET, SETUP_REAR_SPROCKET,
    SETUP_FORK_COMPRESSION, SETUP_FORK_SLOW_COMPRESSION, SETUP_FORK_REBOUND, SETUP_FORK_SLOW_REBOUND,
    SETUP_FORK_SPRING_RATE, SETUP_FORK_PRELOAD, SETUP_FORK_OIL_LEVEL, SETUP_SHOCK_COMPRESSION,
    SETUP_SHOCK_SLOW_COMPRESSION, SETUP_SHOCK_REBOUND, SETUP_SHOCK_SLOW_REBOUND, SETUP_SHOCK_SPRING_RATE,
    SETUP_SHOCK_PRELOAD, SETUP_RIDER_YSPRING, SETUP_RIDER_YDAMPING, SETUP_RIDER_ZSPRING, SETUP_RIDER_ZDAMPING,
    SETUP_RIDER_MASS_DISTRIBUTION,
    SETUP_ITEM_COUNT
};

enum SetupItemKind { SETUP_KIND_CHOICE, SETUP_KIND_NUMBER, SETUP_KIND_TEXT };

// One item's fixed definition. Choices over the bike models and the skin
// lists have no fixed options (`options` null); their lists live in the setup.
struct SetupItemDef {
    const char *key;
    const char *label;
    SetupItemKind kind;
    double default_value;  // number: the value; choice: the option index
    double step, min, max; // numbers only
    const char *const *options;
    int option_count;
    int max_length;        // text only
};
extern const SetupItemDef setup_item_defs[SETUP_ITEM_COUNT];

// The setup's current values (per process: from start-up to shutdown, the
// menus, configuration file and console edit it in place).
struct BikeSetupItems {
    double numbers[SETUP_ITEM_COUNT];  // number items
    int choices[SETUP_ITEM_COUNT];     // choice items: option index
    std::string name;                  // "Name", at most 63 characters
    std::string number;                // "Number", at most 3 characters
    // Option lists of the four graphics choices: display labels and data names.
    std::vector<std::string> skin_labels[4];
    std::vector<std::string> skin_data[4];
    bool arcade_allowed;        // false when the server forbids arcade physics
    bool refusal_posted;        // a refusal has been seen
    double last_refusal;        // wall-clock seconds of the latest refusal
};

// The four graphics choices in the order of `skin_labels`.
inline int setup_skin_index(int item)
{
    return item - SETUP_RIDER_TEXTURE;
}

// Every item at its default, graphics lists rebuilt from the data files.
// (Start-up then applies the "Stability" rule with the default 100.)
void bike_setup_defaults(BikeSetupItems *setup);

// 1 when `key` is a setup key (the pair is consumed), else 0.
int read_setup_key(BikeSetupItems *setup, const char *key, const char *value);
// Writes every setup line in order; false when a write failed.
bool write_setup_keys(const BikeSetupItems *setup, DataStream *file);
// The same lines as text (for tests and the lab).
std::string setup_keys_text(const BikeSetupItems *setup);

// Sets the fifteen stability items from one number 0..100.
void apply_stability(BikeSetupItems *setup, int stability);

// Hands the setup to `bike`. Refused (false) while the frame moves faster
// than 0.125 ft/s: the refusal message is posted at most once per 10 s of
// `wall_clock` (seconds), every refusal restarting the 10 s.
bool apply_setup(BikeSetupItems *setup, Bike *bike, double wall_clock);

// The model chosen by "Bike".
const BikeModel *setup_bike_model(const BikeSetupItems *setup);
// Label of a choice item's current option ("" when the list is empty).
std::string setup_choice_label(const BikeSetupItems *setup, int item);
int setup_option_count(const BikeSetupItems *setup, int item);
std::string setup_option_label(const BikeSetupItems *setup, int item, int option);
// The physical value shown beside a suspension or gearing item for `model`
// ("%.3f kg/mm", "%.2f mm", "%.2f teeth"); empty for other items.
std::string setup_physical_value(const BikeSetupItems *setup, int item, const BikeModel *model);
// Rebuilds the "Bike Graphics" list for the chosen model and resets its choice.
void rebuild_bike_graphics(BikeSetupItems *setup);
