// The game's global records and when each is wiped: read this first.
//
// Per track: from load_track to free_track
//   track          track/track.h    terrain and surfaces, furniture, lighting,
//                                   timing gates, digest, map texture
// Per race: cleared by race_reset (clear_race_record)
//   race           race/race.h      slots and their bikes, clock settings,
//                                   running and final order, penalties, gates
//   sim_race       sim/bike.h       the race clock and the race's hooks, as
//                                   the simulation sees them
//   state_histories race/state_history.h  each slot's recorded states
//   demo_record, demo_play race/demo.h  the demo being recorded and played
//   slot_sounds    sound/slot_sounds.h  each slot's engine sound, following race.slots
//   roost_pool     sim/roost.h      the dirt particles: the pool lives with the
//                  process, its lists are rebuilt after the track is loaded
//   autopilot_states, learn_states, slot_personality  robot/  each robot's
//                                   riding state and what it is learning
// Per track, read at race_reset and written back there when learning:
//   line_store     robot/lines.h    the riding lines of the robot skill
// Per process: from sim_world_create to sim_world_destroy
//   sim_world      sim/bike.h       the dynamics world shared by all bikes
// Per process: from open_game_output to close_game_output
//   game_output    core/game_output.h  window, renderer, video recording
//   graphics_ops   data/graphics_ops.h  the renderer's operations; the null
//                                   table (uploads nothing) outside these
//   ground_render_hooks track/terrain_lod.h  the ground renderer the terrain
//                                   calls at load and free; none outside these
//   track_load_notice track/track.h  the "Loading track..." frame
// Per process: never wiped
//   process        below            what start-up found and chose
//   track_list     track/track.h    every track, built once at start-up
//   requested_track_id track/track.h  the track a race asks for (a failed
//                                   load clears it)
//   launch_settings, graphics_items, build_mark, fixed_file_flag
//                  core/startup.h   the command line and start-up checks
//   loop_state     core/main_loop.h the main loop's clock, view and controls
//   series_list    race/series.h    the points series, read at start-up
//   message_log    platform/message_log.h  the on-screen log, cleared at start-up
//   render_settings data/render_settings.h  settings derived from the graphics items
//   skin_lists, selected_bike core/startup.h  graphics names of the bike models
//   extra_crash_time sim/bike.h     crash time per crash count (a server may set it)
//   race_hooks, robot_hooks, local_rider race/race.h  what the game and the
//                  robots plug into the race; the human's identity
//   demo_settings, results_file_name, slow_rider_rule  race/  settings
//   robot_settings, line_log_verbosity  robot/  practice and learning
//   state_mark     sim/bike_state.h  the build mark the state records carry
//   the shared MT19937  platform/random.h  reseeded by race_reset
//   shape, model, image and texture caches  track/shape.h, data/model.h,
//                  data/image.h, render/texture.h  kept per load generation
//   settings       ui/menu_items.h  every menu item's value: read from the
//                  configuration at start-up, written back at shutdown
//   menu_state, console_state  ui/menus.h, ui/console.h  the page shown, the
//                  console line and the chat rate limit
//   track_texture_method, ground_mipmaps_enabled, terrain_shader_method
//                  track/track.h, render/ground_textures.h  set from the
//                  graphics items at start-up, read when a track loads
//   engine_sound_inputs, audio_record  sound/slot_sounds.h  the listener and
//                  volumes of the frame; the "--record-audio" file
//   audio_driver, audio_device  sound/audio.h  the sound output, from
//                  sound_start to sound_stop (none: the game is silent)
//   sound tables   sound/sound_table.h  loaded engine sounds, never freed
//   ground_decal_workaround render/ground_textures.h  decided by the first
//                  ground-texture update of the run
#pragma once
#include "core/game_lists.h"

// Per process: never wiped. Filled by start-up, read by the menus.
struct ProcessRecord {
    DemoList demos;           // demo files found at start-up
    int track_choice;         // selected entry of track_list
    const char *start_track;  // track to race at start, or null
};
extern ProcessRecord process;
