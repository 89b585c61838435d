// Layering: headless programs load no SDL, GL or (outside the simulation)
// ODE, and the headers of those libraries, of the renderer and of the window
// library are included only where they belong.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum { SDL = 1, GL = 2, ODE = 4 };

struct LibraryFamily {
    int bit;
    const char *name;
    std::vector<const char *> prefixes;  // of the shared objects' file names
};

const LibraryFamily families[] = {
    {SDL, "SDL", {"libSDL2"}},
    {GL, "GL", {"libGL", "libOpenGL", "libEGL"}},  // libGL covers libGLX and libGLdispatch
    {ODE, "ODE", {"libode"}},
};

struct LinkCase {
    const char *program;  // in the build directory
    int must_not;         // families it must not load
    int must;             // families it must load
};

const LinkCase link_cases[] = {
    {"zorvex-bikelab", SDL | GL, ODE},
    {"zorvex-race", SDL | GL, ODE},
    {"zorvex-data", SDL | GL, 0},
    {"sim_tests", SDL | GL, ODE},
    {"track_tests", SDL | GL, 0},  // its whole-track test rides the gates through the race
    {"race_tests", SDL | GL, ODE},  // the race sits on the simulated bikes
    {"data_tests", SDL | GL | ODE, 0},
    {"image_tests", SDL | GL | ODE, 0},
    {"model_tests", SDL | GL | ODE, 0},
    {"platform_tests", SDL | GL | ODE, 0},
    {"datagen_tests", SDL | GL, 0},
    // The game shows that ldd is read right: it loads both.
    {"zorvex", 0, SDL | GL},
};

// File names of the shared objects ldd lists for `path`; empty when it fails.
std::vector<std::string> shared_objects(const std::string &path)
{
    std::vector<std::string> names;
    std::string command = "ldd '" + path + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        char token[4096];
        if (sscanf(line, " %4095s", token) == 1)
            names.push_back(fs::path(token).filename().string());
    }
    if (pclose(pipe) != 0)
        names.clear();
    return names;
}

bool loads(const std::vector<std::string> &objects, const LibraryFamily &family, std::string *which)
{
    for (const std::string &object : objects)
        for (const char *prefix : family.prefixes)
            if (object.rfind(prefix, 0) == 0) {
                *which = object;
                return true;
            }
    return false;
}

TEST(Layers, HeadlessProgramsLoadNoWindowOrGlLibrary)
{
    for (const LinkCase &c : link_cases) {
        std::string path = std::string(ZV_BUILD_DIR) + "/" + c.program;
        std::vector<std::string> objects = shared_objects(path);
        bool has_libc = false;
        for (const std::string &object : objects)
            has_libc = has_libc || object.rfind("libc.so", 0) == 0;
        ASSERT_TRUE(has_libc) << "ldd did not list the libraries of " << path;
        for (const LibraryFamily &family : families) {
            std::string which;
            bool found = loads(objects, family, &which);
            if (c.must_not & family.bit) {
                EXPECT_FALSE(found) << c.program << " loads " << which;
            }
            if (c.must & family.bit) {
                EXPECT_TRUE(found) << c.program << " does not load " << family.name;
            }
        }
    }
}

struct Include {
    std::string file;  // relative to the source tree
    int line;
    std::string name;  // between the <> or ""
};

// Every #include of the sources under the project's code folders.
const std::vector<Include> &all_includes()
{
    static const std::vector<Include> includes = [] {
        std::vector<Include> found;
        const fs::path root = ZV_SOURCE_DIR;
        for (const char *top : {"src", "tests", "tools", "bench", "fuzz"}) {
            for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root / top)) {
                std::string ext = entry.path().extension().string();
                if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c"))
                    continue;
                std::string file = fs::relative(entry.path(), root).generic_string();
                std::ifstream in(entry.path());
                std::string text;
                for (int number = 1; std::getline(in, text); number++) {
                    size_t at = text.find_first_not_of(" \t");
                    if (at == std::string::npos || text[at] != '#')
                        continue;
                    at = text.find_first_not_of(" \t", at + 1);
                    if (at == std::string::npos || text.compare(at, 7, "include") != 0)
                        continue;
                    size_t open = text.find_first_of("<\"", at + 7);
                    if (open == std::string::npos)
                        continue;
                    size_t close = text.find_first_of(">\"", open + 1);
                    if (close == std::string::npos)
                        continue;
                    found.push_back(Include{file, number, text.substr(open + 1, close - open - 1)});
                }
            }
        }
        return found;
    }();
    return includes;
}

bool starts_with_any(const std::string &text, const std::vector<const char *> &prefixes)
{
    for (const char *prefix : prefixes)
        if (text.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A folder given without a trailing "/" covers everything under it.
bool in_folders(const std::string &file, const std::vector<const char *> &folders)
{
    for (const char *folder : folders) {
        std::string f = folder;
        if (file == f || file.rfind(f + "/", 0) == 0)
            return true;
    }
    return false;
}

struct HeaderRule {
    const char *what;
    std::vector<const char *> headers;  // prefixes of the included names
    std::vector<const char *> allowed;  // the only folders that may include them
};

const HeaderRule library_rules[] = {
    {"SDL", {"SDL.h", "SDL_", "SDL2/"}, {"src/platform"}},
    {"OpenGL", {"GL/", "EGL/", "KHR/"}, {"src/render", "tests/render"}},
    {"ODE", {"ode/"}, {"src/sim"}},
};

TEST(Layers, LibraryHeadersStayInTheirFolders)
{
    for (const HeaderRule &rule : library_rules) {
        int allowed_uses = 0;
        for (const Include &inc : all_includes()) {
            if (!starts_with_any(inc.name, rule.headers))
                continue;
            if (in_folders(inc.file, rule.allowed))
                allowed_uses++;
            else
                ADD_FAILURE() << inc.file << ":" << inc.line << ": " << rule.what << " header <" << inc.name
                              << "> outside its folders";
        }
        // The scan found the library where it is used, so it reads the tree at all.
        EXPECT_GT(allowed_uses, 0) << rule.what;
    }
}

// Folders of code that runs headless, and the headers it must not include:
// the renderer's and the window library's.
const std::vector<const char *> headless_folders = {
    "src/data",  "src/track",  "src/sim",  "src/race",  "src/robot",  "src/net",  "src/sound",
    "tests/data", "tests/track", "tests/sim", "tests/race", "tests/sound", "tools/datagen",
    "tools/zorvex-bikelab.cpp", "tools/zorvex-race.cpp", "tools/race_wav.cpp",
};
const std::vector<const char *> windowed_headers = {
    "render/",           "platform/window.h",           "platform/input.h", "platform/keys.h",
    "platform/gl_proc.h", "platform/virtual_joystick.h",
};

TEST(Layers, HeadlessCodeIncludesNoRendererOrWindowHeader)
{
    int headless_includes = 0;
    for (const Include &inc : all_includes()) {
        if (!in_folders(inc.file, headless_folders))
            continue;
        headless_includes++;
        EXPECT_FALSE(starts_with_any(inc.name, windowed_headers))
            << inc.file << ":" << inc.line << ": includes \"" << inc.name << "\"";
    }
    EXPECT_GT(headless_includes, 0);
}

}  // namespace
