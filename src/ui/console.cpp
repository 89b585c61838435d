// Console commands (one table, tried in order) and chat.
#include "ui/console.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "data/file_index.h"
#include "data/replace_file.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "platform/tick.h"
#include "race/demo.h"
#include "race/race.h"
#include "track/track.h"
#include "ui/config.h"
#include "ui/menu_items.h"

// The state the one-argument console_line uses.
ConsoleState console_state;

namespace {

// EXACT: nothing may follow the name. PREFIX: anything may follow, and args start right after the
// name. WORD: the name must end at white space or at the end, and leading white space is removed
// from args.
enum Match { MATCH_EXACT, MATCH_PREFIX, MATCH_WORD };

struct Command {
    const char *name;
    Match match;
    void (*run)(ConsoleState *c, Settings *s, const char *args);
};

// Longest chat line the server takes, in bytes.
const int CHAT_LIMIT = 466;
// The message type handed to queue_message with each chat line.
const int CHAT_INNER_TYPE = 19;
// A demo name this long or longer is refused.
const size_t DEMO_NAME_LIMIT = 1016;

void post_toggle(const char *what, int value)
{
    // "%.60s" caps the shown name at 60 characters.
    post_messagef(value ? "%.60s ON" : "%.60s OFF", what);
}

// Overloads for int and bool settings; both flip the value and report its new state.
void toggle(int *value, const char *what)
{
    *value = !*value;
    post_toggle(what, *value);
}

void toggle(bool *value, const char *what)
{
    *value = !*value;
    post_toggle(what, *value);
}

// Clamps to ±2147483647 and ignores trailing text. On failure *out keeps its value, so callers
// such as bbopt still report the old setting.
bool read_int(const char *text, int *out)
{
    char *end;
    long long v = strtoll(text, &end, 10);
    if (end == text)
        return false;
    *out = v < -2147483647LL ? -2147483647 : (v > 2147483647LL ? 2147483647 : (int)v);
    return true;
}

// Advances *text past the number only on success, so successive calls read successive numbers from
// one argument string.
bool read_float(const char **text, float *out)
{
    char *end;
    double v = strtod(*text, &end);
    if (end == *text || std::isnan(v))
        return false;
    *out = (float)v;
    *text = end;
    return true;
}

std::string trim_right(const char *text)
{
    std::string s = text;
    while (!s.empty() && isspace((unsigned char)s.back()))
        s.pop_back();
    return s;
}

std::string trim_left(const char *text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    return text;
}

// Setup files live under "@setups/"; a name that climbs out of it is no setup.
bool setup_name_ok(const std::string &name)
{
    // Refuses an empty name, any name containing "..", and any name starting with '/'.
    return !name.empty() && name.find("..") == std::string::npos && name[0] != '/';
}

void savetrackinfo(ConsoleState *, Settings *, const char *)
{
    // Does nothing until a track with terrain is loaded.
    if (!track.terrain)
        return;
    std::string name = "@" + track.id + ".trackinfo";
    std::string text = track_info_text();
    std::string error;
    // Writes "@<track id>.trackinfo" from track_info_text. On failure the error is shown, capped
    // at 900 characters.
    if (replace_file_bytes(name.c_str(), text.data(), text.size(), &error))
        post_messagef("Track info saved to %s.trackinfo", track.id.c_str());
    else
        post_messagef("Track info not saved: %.900s", error.c_str());
}

void renderstats(ConsoleState *c, Settings *, const char *)
{
    // Each hook is optional, and every command checks its hook before calling it.
    if (c->hooks.render_stats)
        c->hooks.render_stats();
}

void togglespy(ConsoleState *, Settings *s, const char *)
{
    toggle(&s->spy, "Spy mode");
}

void togglegraph(ConsoleState *c, Settings *, const char *)
{
    toggle(&c->suspension_graph, "Suspension graph");
}

void bbopt(ConsoleState *, Settings *s, const char *args)
{
    read_int(args, &s->billboard_lookahead);
    post_messagef("Billboard optimization window is now %d", s->billboard_lookahead);
}

void pipe(ConsoleState *c, Settings *, const char *args)
{
    // Without a followed bike class the command does nothing at all.
    const char *bike_class = c->hooks.followed_class ? c->hooks.followed_class() : nullptr;
    if (!bike_class)
        return;
    bool four_stroke = !strcmp(bike_class, "250f") || !strcmp(bike_class, "450f");
    float v[3] = {1.75f, 0.3f, -0.75f};
    if (four_stroke)
        v[0] = 5, v[1] = 0.91820717f, v[2] = -0.85f;
    int d = 0, e = 15;
    // "%f %f %f %d %d" over the defaults: reading stops at the first that fails.
    const char *p = args;
    bool more = true;
    // Reads up to three floats and then two ints, stopping at the first that fails; everything
    // after keeps its default. "pipe 2 0.5" sets v[0] = 2 and v[1] = 0.5, keeps v[2], and leaves d
    // = 0 and e = 15 because reading stopped at the third float.
    for (int k = 0; k < 3 && more; k++)
        more = read_float(&p, &v[k]);
    if (more) {
        char *end;
        long x = strtol(p, &end, 10);
        if (end != p) {
            d = (int)x, p = end;
            x = strtol(p, &end, 10);
            if (end != p)
                e = (int)x;
        }
    }
    if (c->hooks.set_pipe)
        c->hooks.set_pipe(v[0], v[1], v[2], d, e);
    post_message("Pipe updated");
}

void namedemo(ConsoleState *, Settings *, const char *args)
{
    // Refused during a time trial or when no demo is being recorded.
    if (race.time_trial || !recording()) {
        post_message("Not currently recording a demo");
        return;
    }
    std::string arg = trim_left(args);
    // Only the first word counts: "namedemo race1 extra" uses "race1".
    std::string word = arg.substr(0, arg.find_first_of(" \t\r\n\v\f"));
    if (word.size() >= DEMO_NAME_LIMIT) {
        post_message("Name too long");
        return;
    }
    const std::string ending = ".zvdemo";
    // Appends ".zvdemo" unless the name already ends with it, so "race1" becomes "race1.zvdemo"
    // and "race1.zvdemo" stays as it is.
    if (word.size() < ending.size() || word.compare(word.size() - ending.size(), ending.size(), ending) != 0)
        word += ending;
    demo_settings.save_name = word;
    post_message("Demo name updated");
}

void camangle(ConsoleState *c, Settings *, const char *args)
{
    float position[3], yaw, pitch;
    // Silent when no free camera is active (the hook is missing or returns false).
    if (!c->hooks.free_camera || !c->hooks.free_camera(position, &yaw, &pitch))
        return;
    const char *p = args;
    if (!read_float(&p, &yaw) || !read_float(&p, &pitch)) {
        post_message("Usage: camangle <yaw> <pitch>");
        return;
    }
    if (c->hooks.aim_camera)
        c->hooks.aim_camera((float)(yaw * M_PI / 180), (float)(pitch * M_PI / 180));
    post_message("Camera aimed");
}

void fov(ConsoleState *, Settings *s, const char *args)
{
    const char *p = args;
    float degrees;
    if (!read_float(&p, &degrees)) {
        post_message("Usage: fov <degrees>");
        return;
    }
    // Goes through menu_set_number, as a "fov" line in the configuration file does.
    menu_set_number(s, ITEM_FIELD_OF_VIEW, degrees);
    post_message("fov set");
}

void fpshist(ConsoleState *c, Settings *, const char *)
{
    int *bins = c->hooks.frame_histogram ? c->hooks.frame_histogram() : nullptr;
    std::string line;
    char pair[32];
    // Bins are labelled 128, 64, … 1 (128 >> k). Each is zeroed after it is shown, so each call
    // reports the counts since the previous call.
    for (int k = 0; k < 8; k++) {
        snprintf(pair, sizeof pair, "%d=%d ", 128 >> k, bins ? bins[k] : 0);
        line += pair;
        if (bins)
            bins[k] = 0;
    }
    post_message(line.c_str());
}

void forcereload(ConsoleState *c, Settings *, const char *)
{
    if (c->hooks.force_reload)
        c->hooks.force_reload();
    // Posted even when no force_reload hook is set.
    post_message("Track will be reloaded on next restart");
}

void readsetup(ConsoleState *c, Settings *s, const char *args)
{
    // Trimmed on both sides before setup_name_ok checks it.
    std::string name = trim_right(trim_left(args).c_str());
    DataStream *file = setup_name_ok(name) ? stream_open(("@setups/" + name).c_str(), "r") : nullptr;
    if (!file) {
        post_message("Error reading setup");
    } else {
        std::string text;
        // Reads at most 1 MiB. A longer file is cut short without a message.
        stream_read_rest(file, 1 << 20, &text);
        stream_close(file);
        for_each_key_value(
            text, [](void *setup, const char *key, const char *value) {
                read_setup_key((BikeSetupItems *)setup, key, value);
            },
            &s->setup);
        post_message("Setup updated");
    }
    // Runs whether or not the read succeeded.
    if (c->hooks.apply_setup_if_local)
        c->hooks.apply_setup_if_local();
}

void writesetup(ConsoleState *, Settings *s, const char *args)
{
    std::string name = trim_right(trim_left(args).c_str());
    if (!setup_name_ok(name))
        return;
    std::string path = "@setups/" + name;
    ReplaceFile file;
    std::string error;
    if (!replace_open(&file, path.c_str(), &error)) {
        post_message("Error writing setup");
        vark_log("setup: %s\n", error.c_str());
        return;
    }
    if (!write_setup_keys(&s->setup, file.stream)) {
        // On a failed write the pending file is abandoned instead of committed.
        replace_abandon(&file);
        post_message("Error writing setup");
        return;
    }
    bool ok = replace_commit(&file, &error);
    if (!ok)
        vark_log("setup: %s\n", error.c_str());
    post_message(ok ? "Setup written" : "Error writing setup");
}

void randdump(ConsoleState *c, Settings *, const char *)
{
    std::string line = "CURRENT = ";
    const uint8_t *mark = c->hooks.own_mark ? c->hooks.own_mark() : nullptr;
    char hex[4];
    // Twenty bytes of the mark as hex; hex[4] holds two digits and the NUL.
    for (int i = 0; mark && i < 20; i++) {
        snprintf(hex, sizeof hex, "%02x", mark[i]);
        line += hex;
    }
    post_message(line.c_str());
    if (!c->hooks.slot_marks)
        return;
    for (const SlotMark &m : c->hooks.slot_marks()) {
        char head[32];
        // The slot is zero-padded to three digits, and the number is cut to three characters and
        // right-aligned.
        snprintf(head, sizeof head, "%03d %3s = ", m.slot, m.number.substr(0, 3).c_str());
        post_message((head + m.mark_hex).c_str());
    }
}

void addkey(ConsoleState *c, Settings *s, const char *)
{
    // Zeroed, so fields not set below start at 0.
    Keyframe key = {};
    float yaw, pitch;
    if (!c->hooks.free_camera || !c->hooks.free_camera(key.position, &yaw, &pitch))
        return;
    camera_rotation(yaw, pitch, key.rotation);
    // Takes the field of view in settings when the key is added; later fov changes do not affect
    // it.
    key.fov = (float)s->numbers[ITEM_FIELD_OF_VIEW];
    // Tick 0 when no tick hook is set.
    key.tick = c->hooks.current_tick ? c->hooks.current_tick() : 0;
    add_keyframe(&c->keyframes, key);
    post_message("Keyframe added");
}

void deletekey(ConsoleState *c, Settings *, const char *)
{
    // Removes the keyframe nearest the current tick; see delete_keyframe.
    delete_keyframe(&c->keyframes, c->hooks.current_tick ? c->hooks.current_tick() : 0);
    post_message("Keyframe deleted");
}

void clearkeys(ConsoleState *c, Settings *, const char *)
{
    c->keyframes.clear();
    post_message("Keyframes cleared");
}

void listkeys(ConsoleState *c, Settings *, const char *)
{
    for (const Keyframe &k : c->keyframes)
        post_messagef("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
                      k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
                      k.tick * SIM_STEP);
}

void togglekeycam(ConsoleState *c, Settings *, const char *)
{
    toggle(&c->keycam, "Keycam mode");
}

void togglefps(ConsoleState *, Settings *s, const char *)
{
    toggle(&s->draw_fps, "FPS display");
}

void toggletime(ConsoleState *, Settings *s, const char *)
{
    toggle(&s->draw_time, "Time display");
}

void toggleping(ConsoleState *, Settings *s, const char *)
{
    toggle(&s->draw_ping, "Ping display");
}

void sendfile(ConsoleState *c, Settings *, const char *args)
{
    if (c->hooks.send_file)
        c->hooks.send_file(trim_right(args).c_str());
}

void listfiles(ConsoleState *, Settings *, const char *args)
{
    std::string text = trim_right(args);
    // data_file_names returns a null-terminated array. A null array lists nothing.
    for (const char *const *name = data_file_names(); name && *name; name++) {
        if (text.empty()) {
            post_message(*name);
            continue;
        }
        // Case-insensitive "contains".
        size_t n = strlen(*name), t = text.size();
        // Slides the filter along the name, so filter "abc" matches "xABCy".
        for (size_t i = 0; i + t <= n; i++)
            if (!strncasecmp(*name + i, text.c_str(), t)) {
                post_message(*name);
                break;
            }
    }
}

void messagelines(ConsoleState *, Settings *s, const char *args)
{
    read_int(args, &s->message_lines);
    post_messagef("Maximum showing messages is now %d", s->message_lines);
}

void demobackups(ConsoleState *, Settings *s, const char *args)
{
    read_int(args, &s->demo_backups);
    post_messagef("Now keeping %d demo backups", s->demo_backups);
}

void mapscale(ConsoleState *, Settings *s, const char *args)
{
    const char *p = args;
    float x;
    if (read_float(&p, &x))
        s->map_scale = x < 0.125f ? 0.125 : (x > 8 ? 8 : x);
    post_messagef("Map scale set to %f", s->map_scale);
}

// Tried in order, and the first match wins. A PREFIX name such as "fov" also takes a line like
// "fovx". "deletekey" and "rmkey" run the same function.
const Command commands[] = {
    {"savetrackinfo", MATCH_EXACT, savetrackinfo},
    {"renderstats", MATCH_EXACT, renderstats},
    {"togglespy", MATCH_EXACT, togglespy},
    {"togglegraph", MATCH_EXACT, togglegraph},
    {"bbopt", MATCH_PREFIX, bbopt},
    {"pipe", MATCH_PREFIX, pipe},
    {"namedemo", MATCH_PREFIX, namedemo},
    {"camangle", MATCH_PREFIX, camangle},
    {"fov", MATCH_PREFIX, fov},
    {"fpshist", MATCH_PREFIX, fpshist},
    {"forcereload", MATCH_EXACT, forcereload},
    {"readsetup", MATCH_PREFIX, readsetup},
    {"writesetup", MATCH_PREFIX, writesetup},
    {"randdump", MATCH_EXACT, randdump},
    {"addkey", MATCH_EXACT, addkey},
    {"deletekey", MATCH_EXACT, deletekey},
    {"rmkey", MATCH_EXACT, deletekey},
    {"clearkeys", MATCH_EXACT, clearkeys},
    {"listkeys", MATCH_EXACT, listkeys},
    {"togglekeycam", MATCH_EXACT, togglekeycam},
    {"togglefps", MATCH_EXACT, togglefps},
    {"toggletime", MATCH_EXACT, toggletime},
    {"toggleping", MATCH_EXACT, toggleping},
    {"sendfile", MATCH_WORD, sendfile},
    {"listfiles", MATCH_WORD, listfiles},
    {"messagelines", MATCH_WORD, messagelines},
    {"demobackups", MATCH_WORD, demobackups},
    {"mapscale", MATCH_WORD, mapscale},
};

// The arguments after a matching command name, or null.
const char *match(const Command &command, const char *rest)
{
    size_t n = strlen(command.name);
    if (strncmp(rest, command.name, n) != 0)
        return nullptr;
    const char *after = rest + n;
    switch (command.match) {
    case MATCH_EXACT:
        // Even a trailing space makes an EXACT name fail, so "addkey " runs nothing.
        return *after ? nullptr : after;
    case MATCH_PREFIX:
        return after;
    case MATCH_WORD:
        if (*after && !isspace((unsigned char)*after))
            return nullptr;
        while (*after && isspace((unsigned char)*after))
            after++;
        return after;
    }
    return nullptr;
}

void chat(ConsoleState *c, const char *text)
{
    // A line is refused while at most 2 has passed on the wall clock since the last accepted one.
    double now = c->hooks.wall_clock ? c->hooks.wall_clock() : 0;
    if (now - c->last_chat <= 2) {
        post_message("No one likes a spammer");
        return;
    }
    // The time is recorded before the connection check, so a line refused for no connection still
    // starts the wait.
    c->last_chat = now;
    if (!c->hooks.connected || !c->hooks.connected()) {
        post_message("Not connected to server");
        return;
    }
    int length = (int)strlen(text);
    if (c->hooks.queue_message)
        c->hooks.queue_message(CHAT_INNER_TYPE, text, length > CHAT_LIMIT ? CHAT_LIMIT : length);
}

}  // namespace

void camera_rotation(float yaw, float pitch, float r[4])
{
    // Builds a quaternion from half angles with r[3] as the scalar part: yaw 0 and pitch 0 give
    // (0, 0, 0, 1).
    r[0] = cosf(yaw / 2) * sinf(pitch / 2);
    r[1] = sinf(yaw / 2) * cosf(pitch / 2);
    r[2] = -sinf(yaw / 2) * sinf(pitch / 2);
    r[3] = cosf(yaw / 2) * cosf(pitch / 2);
}

void add_keyframe(std::vector<Keyframe> *keys, const Keyframe &key)
{
    size_t at = 0;
    // Inserts after every key with the same or an earlier tick. The list stays sorted, and equal
    // ticks keep their insertion order.
    while (at < keys->size() && (*keys)[at].tick <= key.tick)
        at++;
    keys->insert(keys->begin() + (long)at, key);
}

void delete_keyframe(std::vector<Keyframe> *keys, int tick)
{
    // With fewer than two keys, the list is simply emptied.
    if (keys->size() < 2) {
        keys->clear();
        return;
    }
    size_t remove;
    if (tick < keys->front().tick) {
        remove = 0;
    } else if (tick >= keys->back().tick) {
        remove = keys->size() - 1;
    } else {
        size_t i = 0;
        while (i + 1 < keys->size() && (*keys)[i + 1].tick <= tick)
            i++;
        long before = (long)tick - (*keys)[i].tick, after = (long)(*keys)[i + 1].tick - tick;
        // Removes whichever neighbour is nearer, and a tie removes the earlier one. With keys at
        // ticks 10 and 30, tick 20 removes 10 and tick 21 removes 30.
        remove = before <= after ? i : i + 1;
    }
    keys->erase(keys->begin() + (long)remove);
}

std::string track_info_text()
{
    std::string long_name = track.id;
    // The last matching id in track_list wins. With no match the long name is the id itself.
    for (size_t i = 0; i < track_list.ids.size() && i < track_list.names.size(); i++)
        if (track_list.ids[i] == track.id)
            long_name = track_list.names[i];
    char line[160];
    std::string text = "dir=" + track.id + "\n" + "longname=" + long_name + "\n";
    snprintf(line, sizeof line, "firstlap=%d\nnormallap=%d\ngatecount=%d\nhash=", track.gates.first_lap,
             track.gates.normal_lap, (int)track.gates.starts.size());
    text += line;
    // Appends the track digest as lowercase hex, two digits per byte.
    for (uint8_t byte : track.digest) {
        snprintf(line, sizeof line, "%02x", byte);
        text += line;
    }
    return text + "\n";
}

int console_line(ConsoleState *c, Settings *s, const char *text)
{
    if (!text)
        return 0;
    // Lines that start with neither '/' nor '\\' go to chat.
    if (text[0] != '/' && text[0] != '\\') {
        bool blank = true;
        for (const char *p = text; *p && blank; p++)
            blank = isspace((unsigned char)*p);
        if (blank)
            return 0;  // an empty line just closes the console
        chat(c, text);
        return 1;
    }
    // Skips the one leading slash; "/fov 90" gives the fov command the args " 90".
    const char *rest = text + 1;
    for (const Command &command : commands)
        if (const char *args = match(command, rest)) {
            command.run(c, s, args);
            return 1;
        }
    // An unknown command returns 0, the same as a null or blank line.
    return 0;
}

int console_line(const char *text)
{
    // Uses the global console state and the global settings.
    return console_line(&console_state, &settings, text);
}
