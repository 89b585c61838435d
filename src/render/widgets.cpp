// Framed boxes and the menu widgets: labels, buttons, list rows, choice,
// number and text items.
#include "render/widgets.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "render/font.h"
#include "render/text.h"

// Each style is a box colour followed by a text colour. The focused styles invert idle ones into a
// light box with black text.
const WidgetStyle widget_idle = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle widget_focused = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const WidgetStyle widget_row_idle = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle widget_row_current = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle widget_label = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle widget_track_idle = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle widget_track_focused = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const float widget_cursor_colour[3] = {0.5f, 0.5f, 0.5f};

void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    // Texturing stays disabled afterwards; only blending is switched back off.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
    glDisable(GL_BLEND);
}

// Frame and fill of a box whose inside spans x0..x1 and 0..1. The frame is
// covered twice and so shows stronger than the inside.
static void draw_box(const float c[4], float x0, float x1)
{
    // With x0 0 and x1 2, the strips are y 1..1.125 and -0.125..0 across x -0.125..2.125, plus x
    // -0.125..0 and 2..2.125 along y 0..1. The last fill then covers the whole span.
    const float f = WIDGET_FRAME;
    fill_rect(c[0], c[1], c[2], c[3], x0 - f, 1 + f, x1 + f, 1);
    fill_rect(c[0], c[1], c[2], c[3], x0 - f, 0, x1 + f, -f);
    fill_rect(c[0], c[1], c[2], c[3], x0 - f, 1, x0, 0);
    fill_rect(c[0], c[1], c[2], c[3], x1, 1, x1 + f, 0);
    fill_rect(c[0], c[1], c[2], c[3], x0 - f, 1 + f, x1 + f, -f);
}

static void draw_text_at(const float colour[4], float dx, const char *text)
{
    // The push and pop keep the shift from leaking into the caller's model-view.
    glPushMatrix();
    glTranslatef(dx, 0, 0);
    draw_text_colour(colour[0], colour[1], colour[2], colour[3], text);
    glPopMatrix();
}

void draw_text_box(const char *text, const float text_colour[4], const float box_colour[4], float minimum_width,
                   float alignment)
{
    if (!text)
        text = "";
    float width = text_width(text);
    // The box widens to fit text longer than minimum_width. Alignment places the text in the spare
    // room: inside 4, text 3 and alignment 0.5 give an offset of 0.5.
    float inside = minimum_width > width ? minimum_width : width;
    draw_box(box_colour, 0, inside);
    draw_text_at(text_colour, (inside - width) * alignment, text);
}

std::string fit_text_in(const Font *font, const char *text, float width)
{
    if (!text)
        return "";
    if (text_width_in(font, text) <= width)
        return text;
    static const char dots[] = "...";
    std::string out;
    float dots_width = text_width_in(font, dots);
    if (dots_width > width) {
        // Up to three dots, as many as fit; the result is empty when even one dot is too wide.
        while (out.size() < 3 && text_width_in(font, (out + ".").c_str()) <= width)
            out += '.';
        return out;
    }
    // Per-byte advances are summed until the total exceeds the room left after the dots. keep
    // counts how many leading bytes stayed within it.
    const float room = width - dots_width;
    float x = 0;
    size_t keep = 0;
    for (size_t i = 0; text[i]; i++) {
        x += text_width_in(font, text + i, 1);
        if (x > room)
            break;
        keep = i + 1;
    }
    // The sum above and the measure of the result may round apart: measure.
    for (;; keep--) {
        out.assign(text, keep);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        // Spaces before the cut are trimmed before the dots are added. At keep 0 the result is
        // bare "...", which fits because dots_width is at most width here, so the loop always
        // returns.
        out += dots;
        if (keep == 0 || text_width_in(font, out.c_str()) <= width)
            return out;
    }
}

std::string fit_text(const char *text, float width)
{
    return fit_text_in(&main_font, text, width);
}

WidgetRect widget_rect(const float position[2], const float scale[2], float width)
{
    WidgetRect rect;
    // Each edge is scaled and then truncated by the int cast. The vertical edges come from y and y
    // + 1 of the one-line widget.
    rect.left = (int)(position[0] * scale[0]);
    rect.top = (int)((position[1] + 1) * scale[1]);
    rect.right = (int)((position[0] + width) * scale[0]);
    rect.bottom = (int)(position[1] * scale[1]);
    return rect;
}

double number_fraction(const NumberItem *item)
{
    double range = item->maximum - item->minimum;
    // An empty range is full from its one value on (also keeps NaN out).
    if (!(range > 0))
        return item->value >= item->maximum ? 1 : 0;
    // With minimum 0 and maximum 10, a value of 2.5 gives 0.25 and 12 gives 1. A NaN value gives
    // 0, since !(NaN > 0) holds.
    double fraction = (item->value - item->minimum) / range;
    return !(fraction > 0) ? 0 : fraction > 1 ? 1 : fraction;
}

void draw_label(ButtonItem *item, const float position[2], const float scale[2], float width, float alignment,
                const float text_colour[4], const float box_colour[4])
{
    item->rect = widget_rect(position, scale, width);
    // Cutting the label to width keeps the box exactly width wide, because the fitted text is
    // never wider.
    draw_text_box(fit_text(item->label, width).c_str(), text_colour, box_colour, width, alignment);
}

void draw_button(ButtonItem *item, bool focused, const float position[2], const float scale[2], float width,
                 float alignment)
{
    const WidgetStyle &style = focused ? widget_focused : widget_idle;
    draw_label(item, position, scale, width, alignment, style.text, style.box);
}

void draw_list_row(ButtonItem *item, bool focused, const float position[2], const float scale[2], float width,
                   float alignment, int row_flags)
{
    // Focus takes precedence over the current-row flag.
    const WidgetStyle &style = focused                          ? widget_focused
                               : (row_flags & LIST_ROW_CURRENT) ? widget_row_current
                                                                : widget_row_idle;
    draw_label(item, position, scale, width, alignment, style.text, style.box);
}

// The label part of an item, `width` wide; a label too long for it is cut short.
static void draw_item_label(const char *label, float width, float alignment)
{
    draw_text_box(fit_text(label, width).c_str(), widget_label.text, widget_label.box, width, alignment);
}

void draw_choice_item(ChoiceItem *item, bool focused, const float position[2], const float scale[2], float width,
                      float alignment, float label_share)
{
    item->rect = widget_rect(position, scale, width);
    // With width 10 and share 0.4, the label box ends at 3.875 and the option box runs from 4.125
    // for 5.875 units. The two frames meet at 4.0.
    float split = width * label_share;
    draw_item_label(item->label, split - WIDGET_FRAME, alignment);
    const char *option = "";
    // A null option list, an index outside 0..option_count-1 or a null entry all show an empty
    // box.
    if (item->options && item->index >= 0 && item->index < item->option_count && item->options[item->index])
        option = item->options[item->index];
    const WidgetStyle &style = focused ? widget_focused : widget_idle;
    glPushMatrix();
    glTranslatef(split + WIDGET_FRAME, 0, 0);
    float room = width * (1 - label_share) - WIDGET_FRAME;
    draw_text_box(fit_text(option, room).c_str(), style.text, style.box, room, alignment);
    glPopMatrix();
}

void draw_number_item(NumberItem *item, bool focused, const float position[2], const float scale[2], float width,
                      float alignment, float label_share)
{
    item->rect = widget_rect(position, scale, width);
    // Room for the widest value the item can show (at least four digits),
    // unless the caller measured its own.
    char text[400];
    // The width is measured on max(maximum, 1000) in "%.2f"; a maximum of 250 measures "1000.00".
    snprintf(text, sizeof text, "%.2f", item->maximum > 1000 ? item->maximum : 1000.0);
    float number_width = item->value_width > 0 ? item->value_width : text_width(text);
    // A value_text is shown verbatim, even if it is wider than number_width.
    if (item->value_text)
        snprintf(text, sizeof text, "%s", item->value_text);
    else
        snprintf(text, sizeof text, "%.2f", item->value);
    float split = width * label_share;

    // Left to right come the label, the value box ending at split minus one frame, and the track
    // from split plus one frame to width. The 3 frames keep the label's outer edge on the value
    // box's outer edge.
    draw_item_label(item->label, split - number_width - 3 * WIDGET_FRAME, alignment);
    glPushMatrix();
    glTranslatef(split - number_width - WIDGET_FRAME, 0, 0);
    draw_text_box(text, widget_label.text, widget_label.box, number_width, 1);
    glPopMatrix();

    float track = split + WIDGET_FRAME;
    // The pixel x range of the track is stored so that input handling can map a pointer position
    // to a value.
    item->track_left = (int)((position[0] + track) * scale[0]);
    item->track_right = (int)((position[0] + width) * scale[0]);
    const WidgetStyle &style = focused ? widget_track_focused : widget_track_idle;
    draw_box(style.box, track, width);
    // The bar fills the track in proportion to number_fraction, from track to bar.
    float bar = track + (width - track) * (float)number_fraction(item);
    fill_rect(style.text[0], style.text[1], style.text[2], style.text[3], track, 1, bar, 0);
}

void draw_cursor(const TextItem *item, float r, float g, float b, int position)
{
    // strnlen stays within the buffer, and a position outside 0..length draws nothing.
    int length = (int)strnlen(item->text, sizeof item->text);
    if (position < 0 || position > length)
        return;
    float x0 = text_width_in(&main_font, item->text, position);
    float width = position < length ? text_width_in(&main_font, item->text + position, 1) : text_width(" ");
    // Opaque: blending and texturing are off, and both stay off afterwards.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex2f(x0, 0);
    glVertex2f(x0, 1);
    glVertex2f(x0 + width, 1);
    glVertex2f(x0 + width, 0);
    glEnd();
}

int text_item_scroll(const TextItem *item, float room)
{
    int length = (int)strnlen(item->text, sizeof item->text);
    // The cursor is clamped to 0..length before measuring.
    int cursor = item->cursor < 0 ? 0 : item->cursor > length ? length : item->cursor;
    // The cursor block: the character under it, or a space at the end.
    float block = cursor < length ? text_width_in(&main_font, item->text + cursor, 1) : text_width(" ");
    int start = 0;
    // The start moves one character at a time until the text from start to the cursor, plus the
    // cursor block, fits in room. A cursor at 0 always gives 0.
    while (start < cursor && text_width_in(&main_font, item->text + start, cursor - start) + block > room)
        start++;
    return start;
}

void draw_text_item(TextItem *item, bool focused, const float position[2], const float scale[2], float width,
                    float alignment, float label_share)
{
    item->rect = widget_rect(position, scale, width);
    float split = width * label_share;
    draw_item_label(item->label, split - WIDGET_FRAME, alignment);
    const WidgetStyle &style = focused ? widget_focused : widget_idle;
    float room = width * (1 - label_share) - WIDGET_FRAME;
    glPushMatrix();
    glTranslatef(split + WIDGET_FRAME, 0, 0);
    draw_box(style.box, 0, room);
    // The part of the text the box shows: from the start, or, when the
    // cursor would lie beyond the box, scrolled so that it stays inside.
    TextItem shown = *item;
    int start = text_item_scroll(item, room);
    size_t length = strnlen(item->text + start, sizeof item->text - (size_t)start);
    if (length >= sizeof shown.text)
        length = sizeof shown.text - 1;  // a buffer full to its last byte has no terminator
    // The visible text is shortened from its end until it fits in room.
    while (length > 0 && text_width_in(&main_font, item->text + start, (int)length) > room)
        length--;
    memcpy(shown.text, item->text + start, length);
    shown.text[length] = 0;
    if (focused)
        draw_cursor(&shown, widget_cursor_colour[0], widget_cursor_colour[1], widget_cursor_colour[2],
                    item->cursor - start);
    draw_text_colour(style.text[0], style.text[1], style.text[2], style.text[3], shown.text);
    glPopMatrix();
}
