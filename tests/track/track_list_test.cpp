// The track list: which data names make a track, display names, order.
#include "track/track.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "track_test_util.h"

namespace {

// build_track_list turns a null-terminated list of data file names into track ids and display
// names, asking a callback for each id's desc line; fake_desc answers from descs, which each test
// sets first. Only names ending in /terrain.hf, bare or with .gz, .scram or .gz.scram, make an
// entry, with the directory as id, and entries sort by display name ignoring case. read_track_desc
// is tested against real desc files written by TrackDirs.
std::map<std::string, std::string> descs;

// Returns false, leaving line untouched, when descs has no entry for id.
bool fake_desc(const char *id, std::string *line)
{
    auto found = descs.find(id);
    if (found == descs.end())
        return false;
    *line = found->second;
    return true;
}

TEST(TrackList, SortedByDisplayNameWithoutCase)
{
    descs = {{"mx1", "Zebra Hills"}, {"mx2", "alpine run"}, {"mx3", "Bog"}};
    const char *names[] = {"config", "mx1/desc", "mx1/terrain.hf", "mx2/terrain.hf.gz", "mx3/terrain.hf.scram",
                           "mx4/terrain.png", "terrain.hf", nullptr};
    build_track_list(names, fake_desc, &track_list);
    EXPECT_EQ(track_list.ids, (std::vector<std::string>{"mx2", "mx3", "mx1"}));
    EXPECT_EQ(track_list.names, (std::vector<std::string>{"alpine run", "Bog", "Zebra Hills"}));
    // find_track gives the index in sorted order, and -1 for an id not listed; mx4 only has a png.
    EXPECT_EQ(find_track("mx1"), 2);
    EXPECT_EQ(find_track("mx4"), -1);
    EXPECT_EQ(track_count(), 3);
}

TEST(TrackList, WithoutDescTheDirectoryNamesTheTrack)
{
    descs.clear();
    const char *names[] = {"woods/terrain.hf.gz.scram", "Canyon/terrain.hf", "beach/terrain.hf", nullptr};
    TrackList list;
    build_track_list(names, fake_desc, &list);
    EXPECT_EQ(list.names, (std::vector<std::string>{"beach", "Canyon", "woods"}));
    // With no desc the id doubles as the name, still sorted without case: beach, Canyon, woods.
    EXPECT_EQ(list.ids, list.names);
}

// One rule for every caller: each terrain file is one entry, even when a
// directory holds several variants.
TEST(TrackList, OneEntryPerTerrainFile)
{
    descs.clear();
    struct {
        std::vector<const char *> names;
        std::vector<std::string> ids;
    } const cases[] = {
        {{"a/terrain.hf"}, {"a"}},
        {{"a/terrain.hf", "a/terrain.hf.gz"}, {"a", "a"}},
        {{"a/terrain.hf", "a/terrain.hf.gz", "a/terrain.hf.gz.scram", "a/terrain.hf.scram"}, {"a", "a", "a", "a"}},
        {{"a/b/terrain.hf"}, {"a/b"}},
        {{"/terrain.hf"}, {""}},
        {{"terrain.hf", "a/terrain.hfx", "a/terrain.hf.bz2", "a/xterrain.hf"}, {}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        std::vector<const char *> names = c.names;
        names.push_back(nullptr);
        TrackList list;
        build_track_list(names.data(), fake_desc, &list);
        // A directory with four terrain variants gives four equal ids; a bare terrain.hf at the
        // root, a .bz2 suffix or any other ending gives none.
        EXPECT_EQ(list.ids, c.ids) << (c.names.empty() ? "" : c.names[0]);
        EXPECT_EQ(list.names.size(), list.ids.size());
    }
    TrackList list;
    // A null list yields an empty list.
    build_track_list(nullptr, fake_desc, &list);
    EXPECT_TRUE(list.ids.empty());
}

// Display names from the desc file: its first line, cut at the limit.
TEST(TrackList, DisplayNameFromDescAndItsLimit)
{
    std::string longest(MAX_TRACK_NAME, 'n');
    struct {
        std::string desc;
        std::string name;
    } const cases[] = {
        {"", ""},
        {"Short", "Short"},
        {"Two\r\nlines", "Two"},
        {"\nsecond", ""},
        {std::string("Nul\0after", 9), "Nul"},
        {std::string(256, 'n'), std::string(256, 'n')},
        {longest, longest},
        {longest + "tail", longest},
    };
    for (const auto &c : cases) {
        TrackDirs dirs;
        dirs.write("t/desc", c.desc);
        std::string name = "unchanged";
        // A desc whose first line is empty still succeeds, naming the track ""; the name stops at
        // CR, LF or NUL and at MAX_TRACK_NAME characters.
        ASSERT_TRUE(read_track_desc("t", &name));
        EXPECT_EQ(name, c.name) << c.desc.size();
    }
    TrackDirs dirs;
    std::string name = "unchanged";
    // With no desc file the call fails and leaves the name as it was.
    EXPECT_FALSE(read_track_desc("none", &name));
    EXPECT_EQ(name, "unchanged");
}

} // namespace
