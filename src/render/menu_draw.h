// Drawing the menu page shown over the frame: widgets, lists, the series
// standings and the console line. Writes each widget's screen rectangle
// back into the menu state for the pointer.
#pragma once
#include <string>
#include <vector>

struct MenuActions;
struct MenuState;
struct Settings;

// Draws the page of `m` in the current frame (after the overlay projection
// is set; see set_overlay_projection). Nothing when no page is shown.
void draw_menus(MenuState *m, Settings *s);

// Sets the driver strings and capability hooks of the graphics pages from
// what renderer_init found.
void menu_renderer_actions(MenuActions *actions);

// One widget of the page as it is laid out: its texts, whole, and the room
// each has in line units (the label part and the value part of an item; a
// button's or text line's text as label). Drawing cuts what does not fit.
struct MenuCell {
    std::string label;
    float label_room;
    std::string value;  // items only
    float value_room;
    float x, width;     // the widget's place across the page
};
// The cells of the page shown, in widget order; the font's metrics measure.
std::vector<MenuCell> menu_cells(const MenuState *m, const Settings *s);
// Width of the page shown in line units.
float menu_page_width(const MenuState *m);
