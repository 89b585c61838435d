// Drawing the menu page shown over the frame: widgets, lists, the series
// standings and the console line. Writes each widget's screen rectangle
// back into the menu state for the pointer.
#pragma once

struct MenuActions;
struct MenuState;
struct Settings;

// Draws the page of `m` in the current frame (after the overlay projection
// is set; see set_overlay_projection). Nothing when no page is shown.
void draw_menus(MenuState *m, Settings *s);

// Sets the driver strings and capability hooks of the graphics pages from
// what renderer_init found.
void menu_renderer_actions(MenuActions *actions);
