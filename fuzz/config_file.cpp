// Fuzzes the configuration reader: any bytes as the file, then the settings
// written back must read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/config.h"
#include "ui/menu_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Settings *defaults = [] {
        Settings *s = new Settings;
        settings_defaults(s);
        s->track_dirs = {"rabbithill", "hill"};
        s->track_names = {"Rabbit Hill", "Hill"};
        s->video_modes = {"Default Fullscreen", "Windowed", "800x600"};
        return s;
    }();
    Settings s = *defaults;
    read_config_text(&s, std::string((const char *)data, size));
    for (int i = 0; i < MENU_ITEM_COUNT; i++) {
        const MenuItemDef &d = menu_item_defs[i];
        if (d.kind == MENU_ITEM_NUMBER && !(s.numbers[i] >= d.min && s.numbers[i] <= d.max))
            abort();
        if (d.kind == MENU_ITEM_CHOICE && menu_option_count(&s, i) > 0 &&
            (s.choices[i] < 0 || s.choices[i] >= menu_option_count(&s, i)))
            abort();
        if (d.kind == MENU_ITEM_TEXT && (int)s.texts[i].size() > d.max_length)
            abort();
    }
    if (!(s.map_scale >= 0.125 && s.map_scale <= 8))
        abort();
    std::string text = config_text(&s);
    Settings t = *defaults;
    read_config_text(&t, text);
    // Bindings without a key or axis write no line and come back as defaults.
    for (int b = 0; b < BINDING_COUNT; b++)
        if (s.bindings[b].key.empty() && s.bindings[b].axis.empty())
            s.bindings[b] = default_binding(b);
    if (config_text(&t) != config_text(&s))
        abort();
    return 0;
}
