// The track's timing_gates file: reading, cleaning, limits and writing.
#include "track/timing_gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/message_log.h"
#include "race/gates.h"
#include "track/track.h"
#include "test_util.h"

namespace {

// Each test hands text straight to parse_timing_gates, which fills the global track.gates, then
// checks the starts, checkpoints, lap counts and sequence it built, or the gate-history queries
// that read them. A file lacking any required part leaves no checkpoints, and every timing query
// then returns 0. The writer test saves track.gates, compares the bytes, and reads them back with
// read_timing_gates.
void parse(const std::string &text)
{
    parse_timing_gates(&track.gates, text.data(), text.size());
}

TEST(TimingGates, ReadsStartsCheckpointsAndLaps)
{
    parse("startinggate:\n"
          "[1 2 3] 0.5\n"
          "\n"
          "[4 5 6] 4.0 @gate.qm @gate.png null\n"
          "checkpoints:\n"
          "5 [1 2 3] [0 0 1]\n"
          "6.5 [4 5 6] [1 0 0]\n"
          "firstlap: 0 100001\n"
          "normallap: 1 0\n");
    ASSERT_EQ(track.gates.starts.size(), 2u);
    const StartPosition &a = track.gates.starts[0];
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.z, 3);
    EXPECT_FLOAT_EQ(a.heading, 0.5f);
    // A start line without names takes the default model, texture and shape; a name of null, as in
    // the second start, is stored empty.
    EXPECT_EQ(a.model, START_GATE_MODEL);
    EXPECT_EQ(a.texture, START_GATE_TEXTURE);
    EXPECT_EQ(a.shape, START_GATE_SHAPE);
    const StartPosition &b = track.gates.starts[1];
    // 4.0 is above pi, so it is stored as 4.0 - 2pi, about -2.28.
    EXPECT_NEAR(b.heading, 4.0 - 2 * M_PI, 1e-5);
    EXPECT_EQ(b.model, "@gate.qm");
    EXPECT_EQ(b.shape, "");
    ASSERT_EQ(track.gates.checkpoints.size(), 2u);
    EXPECT_EQ(track.gates.checkpoints[1].radius, 6.5f);
    EXPECT_EQ(track.gates.checkpoints[0].dz, 1);
    // "0 100001" holds two entries but only 0 counts as plain; an entry of 100000 plus g still
    // names gate g, so position 1 of the sequence 0 100001 1 0 gives gate 1.
    EXPECT_EQ(track.gates.first_lap, 2);
    EXPECT_EQ(track.gates.normal_lap, 2);
    EXPECT_EQ(track.gates.first_lap_plain, 1);
    EXPECT_EQ(track.gates.normal_lap_plain, 2);
    EXPECT_EQ(gate_at_position(1), 1);
}

TEST(TimingGates, CleansSequenceEntries)
{
    parse("checkpoints:\n"
          "1 [0 0 0] [1 0 0]\n1 [0 0 0] [1 0 0]\n1 [0 0 0] [1 0 0]\n1 [0 0 0] [1 0 0]\n1 [0 0 0] [1 0 0]\n"
          "firstlap: 100003 7 -4 2\nnormallap: 1 200001\n");
    ASSERT_EQ(track.gates.checkpoints.size(), 5u);
    // Lap entries form one sequence, first lap then normal lap; 7 becomes the last gate 4, -4
    // becomes 0, and 200001 becomes 100001.
    std::vector<int> expected = {100003, 4, 0, 2, 1, 100001};
    EXPECT_EQ(track.gates.sequence, expected);
    // Position 0 holds 100003, which names gate 3.
    EXPECT_EQ(gate_at_position(0), 3);
}

TEST(TimingGates, UnusableFilesHaveNoTiming)
{
    const char *const cases[] = {
        "",
        "gates:\n",
        "checkpoints:\n1 [0 0 0] [1 0 0]\nnormallap: 0\n",                    // no first lap
        "checkpoints:\n1 [0 0 0] [1 0 0]\nfirstlap: 0\n",                     // no normal lap
        "checkpoints:\nfirstlap: 0\nnormallap: 0\n",                          // no checkpoint
        "checkpoints:\n1 [0 0 0] [1 0 0]\nfirstlap: 100000\nnormallap: 0\n",  // no plain first-lap entry
        "startinggate:\n[1 2] 0\ncheckpoints:\n1 [0 0 0] [1 0 0]\nfirstlap: 0\nnormallap: 0\n",
    };
    for (const char *text : cases) {
        parse(text);
        // A malformed start such as [1 2], an unknown heading or a first lap with no plain entry
        // discards the checkpoints too.
        EXPECT_TRUE(track.gates.checkpoints.empty()) << text;
        GateHistory h;
        reset_gate_history(&h);
        h.passed = 5;
        EXPECT_EQ(lap_of(&h, nullptr), 0) << text;
        EXPECT_EQ(check_gates(&h, 0, 0, 0, 1), 0) << text;
        EXPECT_EQ(plain_gates_passed(5), 0) << text;
    }
}

TEST(TimingGates, LimitsTableSizes)
{
    std::string text = "startinggate:\n";
    for (int k = 0; k < 170; k++)
        text += "[0 0 0] 0\n";
    text += "checkpoints:\n";
    for (int k = 0; k < 300; k++)
        text += "1 [0 0 0] [1 0 0]\n";
    text += "firstlap:";
    for (int k = 0; k < 300; k++)
        text += " 1";
    text += "\nnormallap: 2 3\n";
    parse(text);
    // Starts past 160 and checkpoints past 256 are dropped, the first lap stops at 256 entries,
    // and the normal lap after it is still read.
    EXPECT_EQ(track.gates.starts.size(), 160u);
    EXPECT_EQ(track.gates.checkpoints.size(), 256u);
    EXPECT_EQ(track.gates.first_lap, 256);
    EXPECT_EQ(track.gates.normal_lap, 2);
}

TEST(TimingGates, WriterRoundTrip)
{
    parse("startinggate:\n[1 2 3] 0.25\n[4 5 6] -1 @a.qm null @a.shp\n"
          "checkpoints:\n2 [1 2 3] [0 0 1]\n"
          "firstlap: 0 100000\nnormallap: 0\n");
    TempDir dir;
    std::string path = dir.file("timing_gates");
    ASSERT_EQ(write_timing_gates(path.c_str()), 1);
    std::string written = read_file_bytes(path);
    // Numbers are written with six decimals, each lap entry is followed by a space, and a null
    // name is written back as null.
    EXPECT_EQ(written,
              "startinggate:\n"
              "[1.000000 2.000000 3.000000] 0.250000\n"
              "[4.000000 5.000000 6.000000] -1.000000 @a.qm null @a.shp\n"
              "checkpoints:\n"
              "2.000000 [1.000000 2.000000 3.000000] [0.000000 0.000000 1.000000]\n"
              "firstlap:\n0 100000 \n"
              "normallap:\n0 \n");
    read_timing_gates(path.c_str());
    ASSERT_EQ(track.gates.starts.size(), 2u);
    EXPECT_EQ(track.gates.starts[1].texture, "");
    // Two first-lap entries and one normal-lap entry give a sequence of 3.
    EXPECT_EQ(track.gates.sequence.size(), 3u);
    dir.write("plain", "x");  // a file where a directory would have to be
    EXPECT_EQ(write_timing_gates((dir.path + "/plain/timing_gates").c_str()), 0);
    // The logged message names only the file, not the full path.
    EXPECT_STREQ(message_log_line(0), "Can't open 'timing_gates'\n");
}

} // namespace
