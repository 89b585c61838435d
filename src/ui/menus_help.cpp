// What the game tells a player about the controls: the "Controls" help page
// with the keys of the current bindings, the one-line hint at the start of
// a race and the hint to lift a fallen bike.
#include <cctype>

#include "platform/tick.h"
#include "race/race.h"
#include "ui/menus.h"

namespace {

// One row of the help page: what it does and the binding items (or a fixed
// key) that do it.
struct HelpRow {
    const char *label;
    int first, second;  // bindings, -1 for none
    const char *fixed;  // a key the menus and the loop fix, or null
};

const HelpRow help_rows[] = {
    {"Throttle", BIND_THROTTLE, -1, nullptr},
    {"Front / rear brake", BIND_FRONT_BRAKE, BIND_REAR_BRAKE, nullptr},
    {"Steer left / right", BIND_LEFT, BIND_RIGHT, nullptr},
    {"Lean forward / back", BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD, nullptr},
    {"Shift up / down", BIND_UPSHIFT, BIND_DOWNSHIFT, nullptr},
    {"Clutch", BIND_CLUTCH, -1, nullptr},
    {"Sit / foot down", BIND_SIT_DAB, -1, nullptr},
    {"Back up", BIND_BACK_UP, -1, nullptr},
    {"Pause / step", BIND_PAUSE, BIND_STEP, nullptr},
    {"Replay rewind / skip", BIND_REWIND, BIND_SKIP, nullptr},
    {"Rider ahead / behind", BIND_PREVIOUS_BIKE, BIND_NEXT_BIKE, nullptr},
    {"Chat and console", BIND_CHAT, -1, nullptr},
    {"Screenshot", BIND_SCREENSHOT, -1, nullptr},
    {"Menus", -1, -1, "Esc"},
    {"Change the view", -1, -1, "Tab"},
    {"TV cameras", -1, -1, "0 - 9"},
};
constexpr int HELP_ROW_COUNT = sizeof help_rows / sizeof help_rows[0];

// A binding's key as the help shows it, "(none)" when unbound.
std::string shown_key(const Settings *s, int binding)
{
    std::string key = key_display_name(s->bindings[binding]);
    return key.empty() ? "(none)" : key;
}

// "A/B" of two bindings; one alone when the other is unbound; "" for none.
std::string key_pair(const Settings *s, int a, int b)
{
    std::string first = key_display_name(s->bindings[a]), second = key_display_name(s->bindings[b]);
    if (first.empty() || second.empty())
        return first + second;
    return first + "/" + second;
}

}  // namespace

std::string key_display_name(const BindingSetting &b)
{
    if (b.key.empty())
        return binding_text(b);
    // The key table's names are lower case ("right ctrl"); words start upper case here.
    std::string name = b.key;
    for (size_t i = 0; i < name.size(); i++)
        if (i == 0 || name[i - 1] == ' ')
            name[i] = (char)toupper((unsigned char)name[i]);
    return name;
}

int help_row_count()
{
    return HELP_ROW_COUNT;
}

const char *help_row_label(int row)
{
    return row >= 0 && row < HELP_ROW_COUNT ? help_rows[row].label : "";
}

std::string help_row_keys(const Settings *s, int row)
{
    if (row < 0 || row >= HELP_ROW_COUNT)
        return "";
    const HelpRow &r = help_rows[row];
    if (r.fixed)
        return r.fixed;
    // ", " between the two: "/" and "\\" are keys themselves.
    std::string keys = shown_key(s, r.first);
    if (r.second >= 0)
        keys += ", " + shown_key(s, r.second);
    return keys;
}

std::string controls_hint(const Settings *s)
{
    const struct {
        const char *what;
        std::string keys;
    } parts[] = {
        {"Throttle", key_display_name(s->bindings[BIND_THROTTLE])},
        {"Brakes", key_pair(s, BIND_FRONT_BRAKE, BIND_REAR_BRAKE)},
        {"Steer", key_pair(s, BIND_LEFT, BIND_RIGHT)},
        {"Lean", key_pair(s, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD)},
        {"Pause", key_display_name(s->bindings[BIND_PAUSE])},
        {"Menu", "Esc"},
    };
    std::string hint;
    for (const auto &part : parts) {
        if (part.keys.empty())
            continue;  // unbound: nothing to tell
        if (!hint.empty())
            hint += "   ";
        hint += std::string(part.what) + ": " + part.keys;
    }
    return hint;
}

int race_hint(const HintState &h)
{
    if (!h.local)
        return HINT_NONE;
    if (h.crashed || h.lying)
        return HINT_LIFT;
    // At the gate until it drops; a time trial has no gate: its first seconds.
    if (h.time_trial ? h.tick - TIME_TRIAL_START_TICK < HINT_TRIAL_SECONDS * TICKS_PER_SECOND
                     : h.tick < h.start_tick)
        return HINT_CONTROLS;
    return HINT_NONE;
}

std::string race_hint_text(int hint, const Settings *s)
{
    switch (hint) {
    case HINT_CONTROLS: return controls_hint(s);
    case HINT_LIFT: return "Steer to lift the bike";
    default: return "";
    }
}
