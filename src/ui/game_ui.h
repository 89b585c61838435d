// The menus, console and configuration as the game runs them: start-up and
// shutdown steps, the main loop's menu hooks, the input bindings from the
// configuration, and the menus' actions on the race.
#pragma once
#include <string>
#include <vector>

struct GraphicsItems;
struct LoopHooks;
struct LoopOptions;
struct LoopState;
struct VarkWindow;

// Start-up: every setting at its default, the stability rule, the
// Compatibility graphics preset, then the configuration file.
void ui_read_configuration();

// Start-up, once the lists exist: the track list (directories and display
// names), the video modes, the demo files; selects the start track (the
// "--track" value, else the configured one).
void ui_set_lists(const std::vector<std::string> &track_dirs, const std::vector<std::string> &track_names,
                  const std::vector<std::string> &video_modes, const std::vector<std::string> &demo_files,
                  const std::vector<std::string> &demo_names, const char *start_track);

// The riding controls and hot keys bound from the configured keys and axes
// (axes with their ranges); what was bound before is released first.
// Unresolvable names are logged and left unbound.
void bind_configured_controls(VarkWindow *window, LoopState *state);
// Releases the axes bind_configured_controls opened.
void release_configured_controls(LoopState *state);

// Fills the menu hooks of the loop (menu_key, assign_binding_event,
// assign_binding_axes), looks up the menu keys, installs the race's setup
// and series hooks and the menus' and console's actions (all but the
// Playback page's, which the game core installs with its race). The window
// and state stay in use until shutdown.
void menus_install(LoopHooks *hooks, VarkWindow *window, LoopState *state);

// Each frame, after the view is drawn: the loop's page and the menus' are
// brought together (closing the bike pages applies the setup), the loop's
// options follow the settings, and the page is drawn.
void draw_menu_frame(LoopState *state);

// The pointer at (x, y) window pixels, with whether it moved this frame.
void menus_pointer(LoopState *state, int x, int y, bool moved);

// The menu values the loop reads.
void settings_to_loop_options(LoopOptions *options);

// The graphics items the derived rendering settings are computed from.
void settings_to_graphics_items(GraphicsItems *items);

// The local rider's identity (bike, name, number, graphics) from the setup.
void settings_to_local_rider();

// Shutdown, last step: the configuration is written (a new file renamed
// over the old one). (The series event in progress is recorded earlier,
// with record_series_event.)
void ui_shut_down();
