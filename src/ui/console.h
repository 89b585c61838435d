// The console line: commands that begin with "/" or "\" and chat for the
// server, with the chat rate limit, camera keyframes, setup files and the
// track information file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Settings;

// One camera keyframe: position, rotation (four values in stored order),
// field of view and the tick it belongs to.
struct Keyframe {
    float position[3];
    float rotation[4];
    float fov;
    int tick;
};

// A slot's anti-tamper mark for "randdump".
struct SlotMark {
    int slot;
    std::string number;
    std::string mark_hex;
};

// What the console needs from the rest of the game; every hook may stay
// null (the command then finds no bike, camera, server...).
struct ConsoleHooks {
    double (*wall_clock)();                // seconds, the main loop's clock
    bool (*connected)();
    // Queues an acknowledged message of `inner_type` for the server.
    void (*queue_message)(int inner_type, const void *bytes, int length);
    void (*send_file)(const char *name);
    // The followed bike's class ("250f") or null without a followed bike.
    const char *(*followed_class)();
    void (*set_pipe)(float a, float b, float c, int d, int e);
    // The free camera; false without a followed bike.
    bool (*free_camera)(float position[3], float *yaw, float *pitch);
    void (*aim_camera)(float yaw, float pitch);
    int (*current_tick)();
    int *(*frame_histogram)();             // the loop's eight bins
    void (*render_stats)();                // display on, maxima reset
    void (*force_reload)();
    // The followed slot is the local rider's: hand the setup to its bike.
    void (*apply_setup_if_local)();
    const uint8_t *(*own_mark)();          // 20 bytes
    std::vector<SlotMark> (*slot_marks)();
};

// Per process: the console's own state.
struct ConsoleState {
    double last_chat = -1e30;              // wall clock of the last accepted chat line
    std::vector<Keyframe> keyframes;       // sorted by tick
    bool keycam = false;                   // the TV view follows the keyframes
    bool suspension_graph = false;
    ConsoleHooks hooks = {};
};
extern ConsoleState console_state;

// Runs one line; 1 when it was a command that ran or a chat line, 0 when
// nothing matched.
int console_line(ConsoleState *c, Settings *s, const char *text);
// The process's console and settings.
int console_line(const char *text);

// Where "addkey" inserts: after every keyframe not later than `tick`.
void add_keyframe(std::vector<Keyframe> *keys, const Keyframe &key);
// "deletekey": fewer than two clears; else the first, the last, or the
// nearer of the two around `tick` (the earlier on a tie).
void delete_keyframe(std::vector<Keyframe> *keys, int tick);
// The free camera's yaw and pitch as the four stored rotation values.
void camera_rotation(float yaw, float pitch, float rotation[4]);

// The track information file's text for the loaded track.
std::string track_info_text();
