// Demo discovery from the list of known data files.
#include "core/game_lists.h"

#include <cstring>

#include "data/file_index.h"

namespace {

// Suffix test. A suffix longer than the text is refused before the subtraction, so the pointer
// never lands before the start of the text.
bool ends_with(const char *text, const char *suffix)
{
    size_t length = strlen(text), suffix_length = strlen(suffix);
    return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

} // namespace

void build_demo_list(const char *const *names, DemoList *list)
{
    list->files.clear();
    list->names.clear();
    list->page = 0;
    for (; names && *names; names++) {
        const char *name = *names;
        if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, ".zvdemo"))
            continue;
        // The name keeps only the part after the last slash, so "demos/a/run1.zvdemo" gives
        // "run1". The ".zvdemo" dot is the last dot and comes after every slash, so the guard only
        // has to cover "demos/.zvdemo", which gives an empty name.
        const char *start = strrchr(name, '/') + 1;
        const char *end = strrchr(name, '.');
        list->files.push_back(name);
        list->names.push_back(std::string(start, end > start ? end - start : 0));
    }
}

void list_current_demos(std::vector<std::string> *files, std::vector<std::string> *names)
{
    file_index_reset();
    DemoList list;
    build_demo_list(data_file_names(), &list);
    files->swap(list.files);
    names->swap(list.names);
}
