// The start-up sequence, the hand-over to the main loop and the shutdown sequence.
#include "core/startup.h"

#include <cstring>

#include "core/data_digest.h"
#include "core/records.h"
#include "core/cameras.h"
#include "core/game_output.h"
#include "core/game_race.h"
#include "core/main_loop.h"
#include "data/file_index.h"
#include "data/render_settings.h"
#include "data/search_path.h"
#include "data/sha1.h"
#include "data/stream.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/message_log.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/series.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/bike_state.h"
#include "track/track.h"
#include "render/ground_textures.h"
#include "sound/slot_sounds.h"
#include "sound/sound_output.h"
#include "ui/game_ui.h"
#include "ui/menu_items.h"
#include "ui/series_play.h"

LaunchSettings launch_settings;
GraphicsItems graphics_items;
uint8_t build_mark[20] = {};
int fixed_file_flag = 0;
const char *game_data_digest = data_set_digest;
SkinLists skin_lists;
const BikeModel *selected_bike = &bike_models[0];

namespace {

// Changes with the program and with the data set it was built for.
const char build_identity[] = "Zorvex build 1 (" __VERSION__ ")";

void compute_build_mark()
{
    Sha1 sha;
    sha1_init(&sha);
    sha1_update(&sha, build_identity, strlen(build_identity));
    sha1_update(&sha, data_set_digest, strlen(data_set_digest));
    sha1_final(&sha, build_mark);
    // The bike state records carry it, a bit per record.
    memcpy(state_mark, build_mark, sizeof state_mark);
}

bool cpu_has_mmx()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

void log_list(const std::vector<std::string> &keys, const std::vector<std::string> &names)
{
    if (debug_level < 1)
        return;
    for (size_t i = 0; i < keys.size(); i++)
        vark_log("%s -> %s\n", keys[i].c_str(), names[i].c_str());
}

} // namespace

void compute_fixed_file_digest(char hex[41])
{
    Sha1 sha;
    sha1_init(&sha);
    for (const char *file : fixed_shape_files) {
        std::string name = std::string("@") + file;
        DataStream *stream = stream_open(name.c_str(), "r");
        if (!stream)
            continue;
        uint8_t buffer[4096];
        size_t count;
        while ((count = stream_read(stream, buffer, sizeof buffer)) > 0)
            sha1_update(&sha, buffer, count);
        stream_close(stream);
    }
    uint8_t digest[20];
    sha1_final(&sha, digest);
    sha1_hex(digest, hex);
}

std::string bike_graphics_prefix(const BikeModel *bike)
{
    std::string name = bike && bike->bike_texture ? bike->bike_texture : "";
    if (!name.empty() && name[0] == '@')
        name.erase(0, 1);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        name.resize(name.size() - 4);
    return name;
}

void build_skin_lists(const BikeModel *bike, SkinLists *lists)
{
    lists->riding_gear = list_skin_variants("rider_body-");
    lists->helmets = list_skin_variants("rider_head-");
    lists->bike_graphics = list_skin_variants(bike_graphics_prefix(bike).c_str());
    lists->wheel_graphics = list_skin_variants("wheels-");
}

int start_up(int argc, char **argv, FILE *err)
{
    // 1. Build mark and message log; standard output needs no binary mode here.
    //    Start-up failures from here on can show a dialog.
    compute_build_mark();
    clear_message_log();
    vark_install_message_box_dialog();

    // 2. The data set this build was made for.
    if (!check_game_data(game_data_digest)) {
        vark_message_box("Problem starting Zorvex", "Can't find game data\n");
        return 1;  // a game that cannot start has failed, whatever the box said
    }

    // 3. Whether the collision shapes are the shipped ones.
    char fixed_hex[41];
    compute_fixed_file_digest(fixed_hex);
    fixed_file_flag = strcmp(fixed_hex, fixed_file_digest) == 0;

    // 4. Video modes.
    video_modes = build_video_modes(vark_display_modes());
    render_settings.mmx = cpu_has_mmx();
    if (!render_settings.mmx)
        vark_log("This CPU does not have MMX!\n");

    // 5. The compatibility graphics preset and the rider and bike graphic
    //    lists; the "Stability" rule comes with the bike setup.
    apply_compatibility_preset(&graphics_items);
    build_skin_lists(selected_bike, &skin_lists);
    // 6. The configuration file (the stability rule and the Compatibility
    //    preset first, as defaults under it).
    ui_read_configuration();
    settings_to_graphics_items(&graphics_items);
    {
        // "Terrain Rendering Method": the composition kind asked for, and
        // whether the ground may be lit per pixel; "Enable Ground Mipmaps".
        static const int kinds[] = {TEXTURE_METHOD_SOFTWARE, TEXTURE_METHOD_COPY, TEXTURE_METHOD_DIRECT,
                                    TEXTURE_METHOD_COPY, TEXTURE_METHOD_DIRECT};
        int method = settings.choices[ITEM_RENDER_METHOD];
        method = method < 0 || method > RENDER_SHADERS_DIRECT ? RENDER_HARDWARE_DIRECT : method;
        track_texture_method = kinds[method];
        terrain_shader_method = method >= RENDER_SHADERS_COPY ? 1 : 0;
        ground_mipmaps_enabled = settings.choices[ITEM_GROUND_MIPMAPS] != 0 ? 1 : 0;
    }
    render_settings.xres = settings.xres;
    render_settings.yres = settings.yres;
    // 7. The 160 bike slots are emptied here when the race exists.

    // 8. Derived rendering settings.
    compute_render_settings(graphics_items, &render_settings);

    // 9. Command line.
    int status = parse_command_line(argc, argv, &launch_settings, &render_settings, err);
    if (status == COMMAND_LINE_OPEN_HOME) {
        open_home_directory();
        return 0;
    }
    if (status != COMMAND_LINE_CONTINUE)
        return status;
    debug_level = launch_settings.debug_level;
    robot_settings.practice = launch_settings.practice != 0;
    robot_settings.learn = launch_settings.learn != 0;
    robot_install();

    // 10. Tracks.
    if (find_tracks() == 0) {
        fprintf(err, "No tracks found\n");
        return 1;
    }

    // 11. Demos.
    build_demo_list(data_file_names(), &process.demos);
    log_list(process.demos.files, process.demos.names);

    // 12. Points series.
    read_series_list(track_list.ids);

    // 13. The start track: "--track", else the configured track. A name that
    //    is no track is said, and the configured one is raced instead.
    process.start_track = settings.track.c_str();
    // A player's copy of a track that cannot be raced gives way to the shipped one.
    track_shipped_fallback = true;
    if (launch_settings.track) {
        if (find_track(launch_settings.track) >= 0) {
            process.start_track = launch_settings.track;
        } else {
            post_messagef("Track '%.200s' not found", launch_settings.track);
            fprintf(err, "Track '%.200s' not found\n", launch_settings.track);
        }
    }
    int found = find_track(process.start_track);
    if (found >= 0)
        process.track_choice = found;
    std::vector<std::string> mode_names;
    for (const VideoMode &mode : video_modes)
        mode_names.push_back(mode.name);
    ui_set_lists(track_list.ids, track_list.names, mode_names, process.demos.files, process.demos.names,
                 process.start_track);
    video_mode_choice = settings.choices[ITEM_VIDEO_MODE];
    return STARTUP_CONTINUE;
}

int shut_down()
{
    // 1. Leave the server (with the network client); 2. save the standings.
    record_series_event();
    // 2.-3. The riding lines learned are written, then the bikes go.
    if (robot_hooks.lines_write)
        robot_hooks.lines_write();
    vark_log("Deallocating bikes\n");
    release_engine_sounds();
    clear_race_record();
    vark_log("Finished deallocating bikes\n");
    // 4. The recorded demo, the track, then the dynamics world.
    stop_recording();
    close_playback();
    free_track();
    sim_world_destroy();
    // 5. The sound output and the audio record file; bindings, window and textures.
    sound_stop();
    close_game_output();
    // 6. The configuration file.
    settings.xres = render_settings.xres;
    settings.yres = render_settings.yres;
    ui_shut_down();
    vark_log(nullptr);
    // Lets a sound device or a server socket settle before the process goes.
    vark_sleep(1, 0);
    return 0;
}

int game_main(int argc, char **argv)
{
    int status = start_up(argc, argv, stderr);
    if (status != STARTUP_CONTINUE) {
        vark_log(nullptr);
        return status;
    }
    switch (open_game_output()) {
    case GAME_OUTPUT_NO_WINDOW:
        vark_log(nullptr);
        return 1;
    case GAME_OUTPUT_SHUT_DOWN:
        return shut_down();
    case GAME_OUTPUT_READY:
        break;
    }
    // 15. Sound: the audio record file, else the device unless "--nosound";
    //     without either the game runs silently.
    if (!sound_start(launch_settings.audio_record_file, launch_settings.no_sound != 0))
        vark_log("No sound output: the game runs silently\n");

    // 20. The dynamics world (collisions are our own: no collision space).
    if (!sim_world_create()) {
        vark_log("Can't create the dynamics world\n");
        shut_down();
        return 1;
    }
    // 21.-22. The demo given on the command line, else a robot in slot 0
    //     riding the start track behind the menu. Without a race the title shows.
    install_game_race();
    for (int k = 0; k < 3; k++)
        camera_settings.chase_target[k] = launch_settings.chase_center[k];
    if (!start_first_race(launch_settings.server ? nullptr : process.start_track, launch_settings.demo_file))
        vark_log("No race at start: the title is shown\n");
    // 23. First menu page: the main menu, or none when connecting to a server.
    loop_state.menu_page = launch_settings.server ? -1 : MENU_PAGE_MAIN;
    loop_state.lock_rate = launch_settings.lock_fps;
    loop_state.warp = launch_settings.warp != 0;
    loop_state.editor_enabled = false;  // no track editor in this build: "--editor" has no effect
    LoopPlatform platform = game_loop_platform(game_output.window);
    LoopHooks hooks = game_loop_hooks();
    menus_install(&hooks, game_output.window, &loop_state);
    run_main_loop(&loop_state, &platform, &hooks);
    return shut_down();
}
