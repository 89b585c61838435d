// The game binary from the outside: exit codes and messages of start-up,
// and the fixed-file digest agreeing between the build tool and the game.
#include "core/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/data_digest.h"
#include "data/archive.h"
#include "data/file_index.h"
#include "data/search_path.h"
#include "data/data_test_util.h"
#include "data/sha1.h"
#include "game_run.h"
#include "sim/bike_state.h"
#include "test_util.h"

namespace {

struct ProgramRun {
    int status;
    std::string err;
};

// Runs `program` with the arguments and the data and home directories given.
// A game that gets as far as its window gets the close event instead of running on.
ProgramRun run(const char *program, const std::vector<std::string> &args, const std::string &data_dir,
        const std::string &home)
{
    GameRunOptions options;
    options.data_dir = data_dir;
    options.home = home;
    options.close_after_log = "GL_EXTENSIONS: ";
    GameRun result = run_game_binary(program, args, options);
    return {result.timed_out ? -1 : result.status, result.err};
}

ProgramRun run_game(const std::vector<std::string> &args, const std::string &data_dir)
{
    TempDir home;
    return run(ZV_GAME, args, data_dir, home.path);
}

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// A command line the game cannot take ends it with code 1 and says why on
// standard error, before any window opens.
TEST(GameBinary, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    const Case cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
        {{"--lock-fps=fast"}, "Bad arg for --lock-fps\n"},
        {{"--nosound", "--width"}, "Bad arg for --width\n"},
        {{"first.zvdemo", "second.zvdemo"}, "Too many files!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramRun result = run_game(c.args, ZV_BUILD_DIR);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(contains(result.err, c.err)) << result.err;
    }
}

TEST(GameBinary, MissingGameData)
{
    TempDir empty;
    ProgramRun result = run_game({}, empty.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "Can't find game data")) << result.err;
}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// What a new user may run into: each case is the game started in a bad
// environment, with its exit status and what standard error says (once).
// The log cases end at a bad option, right after the log has been chosen.
TEST(GameBinary, NewUserTroubleIsSaidAndFailuresFail)
{
    TempDir scratch, tmp;
    std::string data = scratch.file("data"), not_a_directory = scratch.file("plain-file");
    scratch.write("data/.keep", "");
    scratch.write("plain-file", "a file where the home directory would be");
    ASSERT_EQ(symlink((std::string(ZV_BUILD_DIR) + "/zzzz.saf").c_str(), (data + "/zzzz.saf").c_str()), 0);
    struct Case {
        const char *what;
        std::string data_dir;
        std::vector<std::string> args, env;
        int status;
        std::string said;        // once on standard error
        const char *logged;      // in the log at home, or null
    } cases[] = {
        {"no data set", scratch.path, {"--nosound"}, {}, 1, "Can't find game data", nullptr},
        {"unknown track", data, {"--nosound", "--track", "nosuchtrack"}, {}, 0,
         "Track 'nosuchtrack' not found\n", "Track 'nosuchtrack' not found\n"},
        {"no home directory", data, {"--bogus"}, {"XDG_DATA_HOME", "HOME", "TMPDIR=" + tmp.path}, 1,
         "this run's log is " + tmp.path + "/zorvex-", nullptr},
        {"home cannot be made", data, {"--bogus"}, {"XDG_DATA_HOME=" + not_a_directory}, 1,
         "can't open the log file \"" + not_a_directory + "/Zorvex/lastlog.txt\"", nullptr},
        {"log on a full disk", data, {"--bogus"}, {"VARK_LOGFILE=/dev/full"}, 1,
         "can't write the log file \"/dev/full\"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        GameRunOptions options;
        options.data_dir = c.data_dir;
        options.home = home.path;
        options.env = c.env;
        options.close_after_log = "GL_EXTENSIONS: ";
        GameRun result = run_game_binary(ZV_GAME, c.args, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(count(result.err, c.said), 1u) << result.err;
        if (c.logged) {
            EXPECT_TRUE(contains(result.log, c.logged)) << result.log;
        }
        EXPECT_FALSE(file_exists(data + "/lastlog.txt")) << "the log went into the data directory";
    }
    // The run without a home directory kept its log in a private directory of its own.
    int logs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path)) {
        std::string log = read_file_bytes(entry.path().string() + "/lastlog.txt");
        EXPECT_TRUE(contains(log, "VARK 0.31\n")) << log;
        logs++;
    }
    EXPECT_EQ(logs, 1);
}

// "make run" without any display says how to run headless and stops with a
// failure instead of starting a game nobody can see or end.
TEST(RunScript, WithoutADisplayGivesTheHintAndFails)
{
    TempDir build;
    std::string marker = build.file("started");
    build.write("zorvex", "#!/bin/sh\ntouch '" + marker + "'\n");
    ASSERT_EQ(chmod(build.file("zorvex").c_str(), 0755), 0);
    const std::string script = ZV_RUN_SCRIPT;
    const struct {
        std::vector<std::string> env;
        int status;
        bool started;
    } cases[] = {
        {{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, 1, false},
        {{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"}, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env.back());
        remove(marker.c_str());
        TempDir home;
        GameRunOptions options;
        options.home = home.path;
        options.env = c.env;
        GameRun run = run_game_binary("/bin/bash", {script, build.path}, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(file_exists(marker), c.started);
        EXPECT_EQ(contains(run.err, ("SDL_VIDEODRIVER=offscreen " + build.path + "/zorvex").c_str()), !c.started) << run.err;
    }
}

// The bike graphics list follows the model's own texture name: the prefix
// is that name without "@" and ".png", which may differ from the model stem.
TEST(StartUp, BikeGraphicsPrefixAndSkinLists)
{
    bool fell_back = true;
    const BikeModel *se = lookup_bike_model("yz250f_se(2006)", &fell_back);
    ASSERT_FALSE(fell_back);
    EXPECT_EQ(bike_graphics_prefix(se), "yz250f_se");
    EXPECT_EQ(bike_graphics_prefix(&bike_models[0]), "crf450v2013");
    EXPECT_EQ(bike_graphics_prefix(nullptr), "");

    set_env("ZV_HOME", ZV_BUILD_DIR);
    TempDir home;
    set_env("XDG_DATA_HOME", home.path.c_str());
    data_search_path_reset();
    file_index_reset();
    SkinLists lists;
    build_skin_lists(&bike_models[0], &lists);
    for (const SkinVariants *list : {&lists.riding_gear, &lists.helmets, &lists.bike_graphics, &lists.wheel_graphics}) {
        ASSERT_FALSE(list->display_names.empty());
        EXPECT_EQ(list->display_names[0], "default");
        EXPECT_EQ(list->data_names.size(), list->display_names.size());
    }
    for (const std::string &name : lists.bike_graphics.data_names)
        EXPECT_TRUE(name.empty() || name.rfind("@crf450v2013", 0) == 0) << name;
    data_search_path_reset();
    file_index_reset();
}

// The shipped data set always has tracks, so this start-up runs in a child
// process over a base archive of its own without any.
TEST(StartUp, NoTracks)
{
    TempDir data, home, scratch;
    std::vector<ArchiveInput> members = {{"readme.txt", {'h', 'i', '\n'}}, {"demos/a.zvdemo", {'x'}}};
    ASSERT_TRUE(archive_write(data.file("zzzz.saf").c_str(), members));
    std::string digest = sha1_text(read_file_bytes(data.file("zzzz.saf")));
    std::string err_path = scratch.file("stderr");

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("ZV_HOME", data.path.c_str(), 1);
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        unsetenv("VARK_LOGFILE");
        data_search_path_reset();
        file_index_reset();
        game_data_digest = digest.c_str();
        FILE *err = fopen(err_path.c_str(), "w");
        char program[] = "zorvex";
        char *argv[] = {program, nullptr};
        int status = start_up(1, argv, err);
        fclose(err);
        // The state records' mark is the build mark from the first step on.
        static const uint8_t zero[20] = {};
        if (memcmp(state_mark, build_mark, sizeof build_mark) || !memcmp(build_mark, zero, sizeof zero))
            _exit(98);
        _exit(status == STARTUP_CONTINUE ? 99 : status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file_bytes(err_path), "No tracks found\n");
}

TEST(GameBinary, FindsALooseTrackBesideTheDataSet)
{
    TempDir data, home;
    data.write("zzzz.saf", read_file_bytes(std::string(ZV_BUILD_DIR) + "/zzzz.saf"));
    data.write("rabbithill/terrain.hf", "not read at start-up");
    data.write("rabbithill/desc", "Rabbit Hill\r\nmore\n");
    // With a track the game goes on to its window and main loop; the close event ends it.
    GameRunOptions options;
    options.data_dir = data.path;
    options.home = home.path;
    options.close_after_log = "GL_EXTENSIONS: ";
    GameRun result = run_game_binary(ZV_GAME, {"--nosound", "--debug"}, options);
    EXPECT_FALSE(contains(result.err, "No tracks found")) << result.err;
    EXPECT_FALSE(contains(result.err, "Can't find game data")) << result.err;
    EXPECT_TRUE(contains(result.log, "rabbithill -> Rabbit Hill\n")) << result.log;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
}

// The built game takes exactly the data set built with it: the archive as
// generated starts, a copy with one byte changed does not.
TEST(GameBinary, AcceptsItsDataSetAndRejectsAChangedByte)
{
    const std::string archive = read_file_bytes(std::string(ZV_BUILD_DIR) + "/zzzz.saf");
    ASSERT_GT(archive.size(), (size_t)(1 << 20));
    struct Case {
        const char *what;
        long offset;  // byte flipped, -1 for none
    };
    const Case cases[] = {{"as built", -1}, {"member index", 40}, {"member data", 700000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data, home;
        std::string bytes = archive;
        if (c.offset >= 0)
            bytes[(size_t)c.offset] = (char)(bytes[(size_t)c.offset] ^ 0x01);
        data.write("zzzz.saf", bytes);
        GameRunOptions options;
        options.data_dir = data.path;
        options.home = home.path;
        options.close_after_log = "GL_EXTENSIONS: ";
        GameRun result = run_game_binary(ZV_GAME, {"--nosound"}, options);
        EXPECT_FALSE(result.timed_out);
        if (c.offset < 0) {
            EXPECT_FALSE(contains(result.err, "Can't find game data")) << result.err;
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_TRUE(contains(result.err, "Can't find game data")) << result.err;
            EXPECT_FALSE(contains(result.log, "GL_EXTENSIONS: ")) << result.log;
        }
    }
}

TEST(FixedFiles, ToolAndGameAgree)
{
    TempDir data, home;
    // Two shapes packed, one loose (which wins over a packed copy), the rest missing.
    std::vector<ArchiveInput> members = {
        {"front_wheel.shp", {'w', 'h', 'e', 'e', 'l'}},
        {"generic_frame.shp", {'f', 'r', 'a', 'm', 'e'}},
        {"generic_rider.shp", {'p', 'a', 'c', 'k', 'e', 'd'}},
    };
    ASSERT_TRUE(archive_write(data.file("zzzz.saf").c_str(), members));
    data.write("generic_rider.shp", "loose rider");
    std::string generated = data.file("digest.cpp");
    ProgramRun tool = run(ZV_DIGEST_TOOL, {data.path, generated}, data.path, home.path);
    ASSERT_EQ(tool.status, 0) << tool.err;

    std::string expected = sha1_text("frame" "wheel" "loose rider");
    std::string source = read_file_bytes(generated);
    EXPECT_TRUE(contains(source, ("fixed_file_digest[41] = \"" + expected + "\"").c_str())) << source;
    std::string archive = read_file_bytes(data.file("zzzz.saf"));
    EXPECT_TRUE(contains(source, ("data_set_digest[41] = \"" + sha1_text(archive) + "\"").c_str())) << source;

    set_env("ZV_HOME", data.path.c_str());
    set_env("XDG_DATA_HOME", home.path.c_str());
    data_search_path_reset();
    file_index_reset();
    char game_hex[41];
    compute_fixed_file_digest(game_hex);
    EXPECT_EQ(std::string(game_hex), expected);
    data_search_path_reset();
    file_index_reset();
}

TEST(DataSet, BuiltDigestMatchesTheArchive)
{
    std::string archive = read_file_bytes(std::string(ZV_BUILD_DIR) + "/zzzz.saf");
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(sha1_text(archive.substr(0, 1 << 20)), data_set_digest);
}

} // namespace
