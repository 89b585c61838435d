// Menu pages drawn with the widget and text code: one column of widgets (two
// on the New Race page), list pages, the standings tables of a series and
// the console line.
#include "render/menu_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "race/series.h"
#include "render/font.h"
#include "render/renderer.h"
#include "render/text.h"
#include "render/widgets.h"
#include "ui/menus.h"

namespace {

// Lines of the page shown (36 makes a page 48 units wide; the suspension
// page's long labels want smaller text) and its width.
float PAGE_LINES = 36;
float PAGE_WIDTH = 48;
const float ROW = 1.25f;                       // a widget and the gap to the next
const float FIRST_ROW_Y = -4.5f;
const float COLUMN_WIDTH = 30;
const float NEW_RACE_COLUMN = 21;              // each of the New Race page's two columns
const float CELL_PAD = 0.5f;                   // room left beside the widest text of a cell
const float MIN_TRACK = 4;                     // shortest slider track
const float PLAYER_BLUE[3] = {0.75f, 0.75f, 1};

struct Page {
    float origin[2], scale[2];
};

struct Place {
    float x, y, width;
};

// Where the widgets of the page stand and how their items split: the share
// of an item's width its label takes, and the room of the number values.
struct PageLayout {
    std::vector<Place> places;
    float label_share = 0.55f;
    float number_width = 0;
};

MenuRect menu_rect(const WidgetRect &r)
{
    return MenuRect{r.left, r.top, r.right, r.bottom};
}

// Runs `draw` with the modelview moved to (x, y) of the page; `position`
// is that point in window units for the widget rectangles.
template <typename Draw>
void at(const Page &page, float x, float y, Draw draw)
{
    float position[2] = {page.origin[0], page.origin[1]};
    glPushMatrix();
    overlay_translate(position, x, y);
    draw(position);
    glPopMatrix();
}

void centred_text(float x0, float x1, float y, const char *text, float grey = 1)
{
    glPushMatrix();
    glTranslatef(0, y, 0);
    draw_text_centred_shadowed(grey, grey, grey, 1, x0, x1, text);
    glPopMatrix();
}

void text_at(float x, float y, const char *text, const float colour[3] = nullptr)
{
    glPushMatrix();
    glTranslatef(x, y, 0);
    if (colour)
        draw_text_shadowed(colour[0], colour[1], colour[2], 1, text);
    else
        draw_text_shadowed(1, 1, 1, 1, text);
    glPopMatrix();
}

void set_page_size(int page)
{
    PAGE_LINES = page == PAGE_SUSPENSION ? 44 : 36;
    PAGE_WIDTH = PAGE_LINES * 4 / 3;
}

bool is_gate(const Widget &w)
{
    return w.kind == WIDGET_ITEM && w.id >= ITEM_GATE_FIRST && w.id < (int)ITEM_GATE_FIRST + (int)GATE_ITEM_COUNT;
}

// The width of the page's column (each of the two on the New Race page)
// before the texts are measured.
float base_column_width(int page)
{
    if (page == PAGE_NEW_RACE)
        return NEW_RACE_COLUMN;
    if (page == PAGE_SUSPENSION)
        return PAGE_WIDTH - 12;  // room for the physical values on the right
    if (page == PAGE_BIKE_SETUP || page == PAGE_ADVANCED_STABILITY || page == PAGE_CONTROLS || page == PAGE_HELP)
        return 38;
    return COLUMN_WIDTH;
}

// Where each widget goes, with columns `column` wide. Text lines keep y but no box.
std::vector<Place> lay_out(const MenuState *m, const std::vector<Widget> &w, float column)
{
    std::vector<Place> places(w.size());
    if (m->page == PAGE_NEW_RACE) {
        // The settings in pairs, then the two columns of gates.
        const float half = column, left = (PAGE_WIDTH - 2 * half - 1) / 2;
        int header = 0;
        while (header < (int)w.size() && !is_gate(w[(size_t)header]))
            header++;
        int header_rows = (header + 1) / 2;
        for (int i = 0; i < (int)w.size(); i++) {
            int column, row;
            if (i < header) {
                column = i % 2, row = i / 2;
            } else {
                int g = w[(size_t)i].id - ITEM_GATE_FIRST;
                column = g / (GATE_ITEM_COUNT / 2), row = header_rows + g % (GATE_ITEM_COUNT / 2);
            }
            places[(size_t)i] = Place{left + column * (half + 1), FIRST_ROW_Y - row * ROW, half};
        }
        return places;
    }
    if (m->page == PAGE_SERIES) {
        // Two rows of two buttons under the title; the standings below them.
        float width = 20, x = (PAGE_WIDTH - 2 * width - 1) / 2;
        for (size_t i = 0; i < w.size(); i++)
            places[i] = Place{x + (float)(i % 2) * (width + 1), FIRST_ROW_Y - (float)(i / 2) * ROW, width};
        return places;
    }
    float width = column, x = m->page == PAGE_SUSPENSION ? 1 : (PAGE_WIDTH - width) / 2;
    int row = 0;
    int texts_at_bottom = m->page == PAGE_MAIN;
    int text_count = 0;
    for (const Widget &each : w)
        text_count += each.kind == WIDGET_TEXT;
    int text_index = 0;
    for (size_t i = 0; i < w.size(); i++) {
        if (w[i].kind == WIDGET_TEXT && texts_at_bottom) {
            places[i] = Place{0, -(PAGE_LINES - 1.5f) + (float)(text_count - 1 - text_index) * 1.1f, PAGE_WIDTH};
            text_index++;
            continue;
        }
        if (m->page == PAGE_QUIT) {
            places[i] = Place{0, -PAGE_LINES / 2 + 1 - (float)i * 1.5f, PAGE_WIDTH};
            continue;
        }
        // Gaps before the buttons that end a list, before the notes and after them.
        if (i > 0 && ((w[i].kind == WIDGET_TEXT && w[i - 1].kind != WIDGET_TEXT) ||
                      (w[i].kind == WIDGET_BUTTON && w[i - 1].kind == WIDGET_TEXT) ||
                      (w[i].kind == WIDGET_BUTTON && w[i].id != ACTION_LIST_ROW && w[i - 1].kind == WIDGET_BUTTON &&
                       w[i - 1].id == ACTION_LIST_ROW)))
            row++;
        places[i] = Place{x, FIRST_ROW_Y - (float)row * ROW, width};
        row++;
    }
    return places;
}

// Widgets with a label part and a value part (help rows too).
bool is_item(const Widget &w)
{
    return w.kind == WIDGET_ITEM || w.kind == WIDGET_SETUP || w.kind == WIDGET_HELP;
}

// Widths of the widest texts of a page's items: labels, the values of
// choices and bindings (every option of a choice, so that the layout does
// not move as it changes) and the values of number items.
struct Measures {
    float label = 0, value = 0, number = 0;
    bool numbers = false;
};

Measures measure(const MenuState *m, const Settings *s, const std::vector<Widget> &w)
{
    Measures k;
    for (const Widget &each : w) {
        if (!is_item(each))
            continue;
        k.label = std::max(k.label, text_width(widget_caption(each)));
        double value, step, min, max;
        int length;
        if (widget_number(s, each, &value, &step, &min, &max)) {
            k.numbers = true;
            for (double v : {value, min, max})
                k.number = std::max(k.number, text_width(format_item_number(v, step, min).c_str()));
        } else if (widget_text(const_cast<Settings *>(s), each, &length)) {
            // Text items scroll within whatever room they get.
        } else if (each.kind == WIDGET_ITEM && menu_item_defs[each.id].kind == MENU_ITEM_CHOICE) {
            for (int o = 0, n = menu_option_count(s, each.id); o < n; o++)
                k.value = std::max(k.value, text_width(menu_option_label(s, each.id, o).c_str()));
        } else if (each.kind == WIDGET_SETUP && setup_item_defs[each.id].kind == SETUP_KIND_CHOICE) {
            for (int o = 0, n = setup_option_count(&s->setup, each.id); o < n; o++)
                k.value = std::max(k.value, text_width(setup_option_label(&s->setup, each.id, o).c_str()));
        } else {
            k.value = std::max(k.value, text_width(widget_value(m, s, each).c_str()));  // a binding
        }
    }
    return k;
}

// Lays the page out with its columns as wide as its texts ask (up to the
// page's width) and its items split so that labels and values both fit;
// what still does not fit is cut short when drawn.
PageLayout page_layout(const MenuState *m, const Settings *s, const std::vector<Widget> &w)
{
    PageLayout layout;
    Measures k = measure(m, s, w);
    layout.number_width = k.numbers ? k.number : 0;
    float column = base_column_width(m->page);
    // The label part ends at the split: room for the widest label, and with
    // number items also for their value box. The rest holds the values, or
    // a slider track of useful length.
    float split = k.label + WIDGET_FRAME + CELL_PAD;
    if (k.numbers)
        split = std::max(split, k.label + k.number + 3 * WIDGET_FRAME + CELL_PAD);
    float value_need = WIDGET_FRAME + std::max(k.value > 0 ? k.value + CELL_PAD : 0, k.numbers ? MIN_TRACK : 0);
    bool widenable = m->page != PAGE_SUSPENSION && m->page != PAGE_SERIES;
    if (widenable && split + value_need > column) {
        float widest = m->page == PAGE_NEW_RACE ? (PAGE_WIDTH - 2) / 2 : PAGE_WIDTH - 2;
        column = std::min(split + value_need, widest);
    }
    layout.places = lay_out(m, w, column);
    if (k.label > 0) {
        if (split + value_need <= column)
            // Room for both: a label part of at least 0.4 when the values keep theirs.
            layout.label_share = std::max(split, std::min(0.4f * column, column - value_need)) / column;
        else
            layout.label_share = split / (split + value_need);
    }
    return layout;
}

void draw_widget(MenuState *m, Settings *s, const Page &page, const PageLayout &layout, const Widget &w,
                 const Place &p, bool focused, size_t index)
{
    const float share = layout.label_share;
    if (w.kind == WIDGET_TEXT) {
        centred_text(p.x, p.x + p.width, p.y, w.label.c_str(), 0.95f);
        return;
    }
    WidgetRect rect = {};
    double value, step, min, max;
    int length;
    if (w.kind == WIDGET_BUTTON) {
        ButtonItem b = {w.label.c_str(), {}};
        bool current = false;
        if (w.id == ACTION_LIST_ROW && m->page == PAGE_CHOOSER)
            current = w.arg == (m->chooser_setup ? s->setup.choices[m->chooser_item] : s->choices[m->chooser_item]);
        at(page, p.x, p.y, [&](float *position) {
            if (w.id == ACTION_LIST_ROW)
                draw_list_row(&b, focused, position, page.scale, p.width, 0, current ? LIST_ROW_CURRENT : 0);
            else
                draw_button(&b, focused, position, page.scale, p.width, 0.5f);
        });
        rect = b.rect;
    } else if (widget_number(s, w, &value, &step, &min, &max)) {
        std::string shown = format_item_number(value, step, min);
        NumberItem n = {widget_caption(w), value, step, min, max, {}, 0, 0, shown.c_str(), layout.number_width};
        at(page, p.x, p.y,
           [&](float *position) { draw_number_item(&n, focused, position, page.scale, p.width, 0, share); });
        rect = n.rect;
        if (index < m->track_left.size()) {
            m->track_left[index] = n.track_left;
            m->track_right[index] = n.track_right;
        }
        if (m->page == PAGE_SUSPENSION && w.kind == WIDGET_SETUP) {
            std::string physical = setup_physical_value(&s->setup, w.id, setup_bike_model(&s->setup));
            if (!physical.empty())
                text_at(p.x + p.width + 1, p.y, physical.c_str());
        }
    } else if (std::string *text = widget_text(s, w, &length)) {
        TextItem t = {};
        t.label = widget_caption(w);
        t.max_length = length < TEXT_ITEM_CAPACITY ? length : TEXT_ITEM_CAPACITY - 1;
        snprintf(t.text, sizeof t.text, "%s", text->c_str());
        t.cursor = focused ? m->cursor : 0;
        t.insert = m->insert;
        at(page, p.x, p.y,
           [&](float *position) { draw_text_item(&t, focused, position, page.scale, p.width, 0, share); });
        rect = t.rect;
    } else {
        std::string option = widget_value(m, s, w);
        const char *options[1] = {option.c_str()};
        ChoiceItem c = {widget_caption(w), options, 1, 0, {}};
        at(page, p.x, p.y,
           [&](float *position) { draw_choice_item(&c, focused, position, page.scale, p.width, 0, share); });
        rect = c.rect;
    }
    if (index < m->rects.size())
        m->rects[index] = menu_rect(rect);
}

// Column x positions of a standings block: "No.", the rounds, "Total".
void standings_columns(const StandingsBlock &b, std::vector<float> *x)
{
    x->clear();
    float at = 0;
    for (size_t c = 0; c < b.headings.size(); c++) {
        x->push_back(at);
        at += c == 0 ? 4 : (c + 1 == b.headings.size() ? 5 : 9);
    }
    x->push_back(at);
}

// The series page's standings below its buttons, scaled down to fit.
void draw_standings(const Series &series, const Settings *s)
{
    StandingsTable table;
    build_standings_table(series, s->setup.number.c_str(), &table);
    int rows = 2;
    float widest = 0;
    std::vector<float> x;
    for (const StandingsBlock &b : table.blocks) {
        rows += (int)b.rows.size() + 2;
        standings_columns(b, &x);
        widest = std::max(widest, x.back());
    }
    // Lines of this overlay: the table with its heading fills what the
    // buttons leave, and is never larger than the page's own lines.
    float lines = std::max({PAGE_LINES, (float)rows / (1 - 8.5f / PAGE_LINES), widest * 3 / 4 + 4});
    float origin[2], scale[2];
    begin_page_overlay(lines, 0, 0, origin, scale);
    float width = lines * 4 / 3;
    float y = -8.5f / PAGE_LINES * lines;
    centred_text(0, width, y, table.heading.c_str());
    y -= 1.5f;
    for (const StandingsBlock &b : table.blocks) {
        standings_columns(b, &x);
        float left = (width - x.back()) / 2;
        for (size_t c = 0; c < b.headings.size(); c++)
            text_at(left + x[c], y, b.headings[c].c_str());
        y -= 1;
        for (const StandingsRow &row : b.rows) {
            if (row.band)
                fill_rect(1, 1, 1, 0.25f, left - 0.25f, y + 0.95f, left + x.back(), y - 0.05f);
            text_at(left + x[0], y, row.number.c_str(), row.player ? PLAYER_BLUE : nullptr);
            for (size_t c = 0; c < row.cells.size(); c++)
                text_at(left + x[c + 1], y, row.cells[c].c_str());
            text_at(left + x[row.cells.size() + 1], y, row.total_text.c_str());
            y -= 1;
        }
        y -= 1;
    }
    end_overlay();
}

void draw_console(MenuState *m)
{
    const float lines = 30;
    begin_text_overlay(lines);
    float width = overlay_view.hy > 0 ? lines * overlay_view.hx / overlay_view.hy : 0;
    glTranslatef(0.5f, -(lines - 2), 0);
    fill_rect(0, 0, 0, 0.5f, -0.5f, 1.25f, width, -0.25f);
    std::string shown = "> " + m->console;
    TextItem t = {};
    snprintf(t.text, sizeof t.text, "%s", shown.c_str());
    draw_cursor(&t, widget_cursor_colour[0], widget_cursor_colour[1], widget_cursor_colour[2],
                2 + m->console_cursor);
    draw_text_shadowed(1, 1, 1, 1, shown.c_str());
    end_overlay();
}

void draw_multiplayer_table(const Place &below)
{
    static const char *const headings[] = {"Slot", "Ping", "Bike", "Name"};
    static const float columns[] = {0, 4, 9, 19};
    float left = below.x;
    for (int c = 0; c < 4; c++)
        text_at(left + columns[c], below.y - 2 * ROW, headings[c]);
}

void draw_page(MenuState *m, Settings *s);

}  // namespace

void draw_menus(MenuState *m, Settings *s)
{
    if (m->page == PAGE_NONE)
        return;
    // Flat quads of either winding (the text cursor's among them) are meant to show.
    GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    draw_page(m, s);
    if (culling)
        glEnable(GL_CULL_FACE);
}

namespace {

void draw_page(MenuState *m, Settings *s)
{
    if (m->page == PAGE_CONSOLE) {
        draw_console(m);
        return;
    }
    std::vector<Widget> w = page_widgets(m, s);
    m->rects.assign(w.size(), MenuRect{-1, -1, -1, -1});
    m->track_left.assign(w.size(), 0);
    m->track_right.assign(w.size(), 0);

    set_page_size(m->page);
    PageLayout layout = page_layout(m, s, w);
    const std::vector<Place> &places = layout.places;

    Page page;
    begin_page_overlay(PAGE_LINES, 0, 0, page.origin, page.scale);
    // The race goes on behind a darkened page.
    fill_rect(0, 0, 0, m->page == PAGE_QUIT ? 0.6f : 0.45f, 0, 1, PAGE_WIDTH, -PAGE_LINES);
    const char *title = m->page == PAGE_MAIN ? "Zorvex" : page_title(m, s);
    if (title && *title)
        centred_text(0, PAGE_WIDTH, -2.25f, title);

    for (size_t i = 0; i < w.size(); i++)
        draw_widget(m, s, page, layout, w[i], places[i], (int)i == m->focus, i);
    if (m->page == PAGE_MULTIPLAYER && !places.empty())
        draw_multiplayer_table(places.back());
    end_overlay();

    if (m->page == PAGE_SERIES) {
        int k = series_list.selected;
        if (k >= 0 && k < (int)series_list.series.size())
            draw_standings(series_list.series[(size_t)k], s);
    }
}

}  // namespace

std::vector<MenuCell> menu_cells(const MenuState *m, const Settings *s)
{
    set_page_size(m->page);
    std::vector<Widget> w = page_widgets(m, s);
    PageLayout layout = page_layout(m, s, w);
    std::vector<MenuCell> cells;
    for (size_t i = 0; i < w.size(); i++) {
        const Place &p = layout.places[i];
        MenuCell c = {w[i].label, p.width, "", 0, p.x, p.width};
        if (w[i].kind == WIDGET_TEXT) {
            // Centred on its place: room on both sides up to the page's edges.
            float centre = p.x + p.width / 2, half = std::min(centre, PAGE_WIDTH - centre);
            c.x = centre - half, c.width = c.label_room = 2 * half;
        }
        float split = p.width * layout.label_share;
        double value, step, min, max;
        if (is_item(w[i])) {
            c.label = widget_caption(w[i]);
            c.value = widget_value(m, s, w[i]);
            if (widget_number(s, w[i], &value, &step, &min, &max)) {
                c.label_room = split - layout.number_width - 3 * WIDGET_FRAME;
                c.value_room = layout.number_width;
            } else {
                c.label_room = split - WIDGET_FRAME;
                c.value_room = p.width - split - WIDGET_FRAME;
            }
        }
        cells.push_back(c);
    }
    return cells;
}

float menu_page_width(const MenuState *m)
{
    set_page_size(m->page);
    return PAGE_WIDTH;
}

void menu_renderer_actions(MenuActions *actions)
{
    actions->gl_vendor = [] { return renderer_info.vendor.c_str(); };
    actions->gl_renderer = [] { return renderer_info.renderer.c_str(); };
    actions->capability = [](int which) {
        switch (which) {
        case CAPABILITY_MULTITEXTURE: return renderer_info.multitexture;
        case CAPABILITY_SHADERS: return renderer_info.vertex_shader && renderer_info.fragment_shader;
        case CAPABILITY_FBO: return renderer_info.framebuffer_object;
        case CAPABILITY_COMPRESSION:
            return has_extension(renderer_info.extensions.c_str(), "GL_ARB_texture_compression");
        default: return false;
        }
    };
}
