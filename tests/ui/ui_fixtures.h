// Shared fixtures of the user-interface tests: a private home directory and
// settings at their defaults.
#pragma once
#include <cstring>
#include <string>

#include "data/file_index.h"
#include "data/search_path.h"
#include "platform/message_log.h"
#include "test_util.h"
#include "ui/menu_items.h"

// A home directory of our own (and an empty data directory) for the test's
// life; "@" names are written there.
struct UiHome {
    TempDir temp;
    std::string home;  // ends in "/"
    UiHome()
    {
        home = temp.path + "/xdg/Zorvex/";
        temp.write("xdg/Zorvex/.keep", "");
        temp.write("data/.keep", "");
        set_env("XDG_DATA_HOME", (temp.path + "/xdg").c_str());
        set_env("ZV_HOME", (temp.path + "/data").c_str());
        data_search_path_reset();
        file_index_reset();
    }
    ~UiHome()
    {
        file_index_reset();
        data_search_path_reset();
    }
};

inline Settings default_settings()
{
    Settings s;
    settings_defaults(&s);
    return s;
}

// How many lines of the message log equal `text`.
inline int messages_posted(const char *text)
{
    int n = 0;
    for (int i = 0; message_log_line(i); i++)
        if (!strcmp(message_log_line(i), text))
            n++;
    return n;
}

// The newest line of the message log, "" when there is none.
inline std::string last_message()
{
    const char *line = message_log_line(0);
    return line ? line : "";
}
