// post_message: the log file copy and the on-screen ring of lines.
#include "platform/message_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "log_test_util.h"
#include "platform/clock.h"
#include "test_util.h"

class MessageLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_to(dir.file("log.txt"));
        clear_message_log();
        message_lines = 5;
    }
    void TearDown() override
    {
        fresh_log();
        clear_message_log();
        message_lines = 5;
    }
    std::vector<std::string> logged()
    {
        std::vector<std::string> lines = log_messages(read_file_bytes(dir.file("log.txt")));
        return std::vector<std::string>(lines.begin() + 2, lines.end());
    }
    TempDir dir;
};

TEST_F(MessageLogTest, LogCopyEndsInOneNewlineAndResetsColours)
{
    post_message("plain");
    post_message("with newline\n");
    post_message("\x1b[31mred");
    post_message("");
    EXPECT_EQ(logged(), (std::vector<std::string>{"plain\n", "with newline\n", "\x1b[31mred\x1b[0m\n", "\n"}));
}

TEST_F(MessageLogTest, RingKeepsTheNewestThousandLines)
{
    EXPECT_EQ(message_log_line(0), nullptr);
    post_message("only");
    EXPECT_STREQ(message_log_line(0), "only");
    EXPECT_EQ(message_log_line(1), nullptr);
    EXPECT_EQ(message_log_line(-1), nullptr);

    clear_message_log();
    vark_log("\x13NOFLUSH");
    for (int i = 0; i < 1005; i++)
        post_message(("line " + std::to_string(i)).c_str());
    EXPECT_STREQ(message_log_line(0), "line 1004");
    EXPECT_STREQ(message_log_line(1), "line 1003");
    EXPECT_STREQ(message_log_line(999), "line 5");
    EXPECT_EQ(message_log_line(1000), nullptr);
}

TEST_F(MessageLogTest, LinesAreCutTo127Characters)
{
    std::string text(300, 'a');
    text[126] = 'b';
    text[127] = 'c';
    post_message(text.c_str());
    EXPECT_EQ(std::string(message_log_line(0)), text.substr(0, 127));
    EXPECT_EQ(logged(), std::vector<std::string>{text + "\n"});  // the log keeps it whole
}

TEST_F(MessageLogTest, ShownCountGrowsUpToMessageLines)
{
    for (int i = 1; i <= 7; i++) {
        post_message("x");
        EXPECT_EQ(message_log.shown, std::min(i, 5));
    }
    clear_message_log();
    message_lines = 2;
    for (int i = 0; i < 4; i++)
        post_message("x");
    EXPECT_EQ(message_log.shown, 2);
}

TEST_F(MessageLogTest, VisibleForTwoSecondsFromNow)
{
    long s = 0, us = 0;
    vark_time(&s, &us);
    double before = s + us / 1e6;
    post_message("hello");
    vark_time(&s, &us);
    double after = s + us / 1e6;
    EXPECT_GE(message_log.visible_until, before + 2.0);
    EXPECT_LE(message_log.visible_until, after + 2.0);
}

// What the HUD's message lines show over time, from posts at given clock times.
TEST_F(MessageLogTest, VisibleLinesOverTime)
{
    const int capacity = 8;
    auto visible = [](double now, int limit) {
        const char *lines[capacity];
        int n = visible_messages(message_log, now, limit, lines, capacity);
        return std::vector<std::string>(lines, lines + n);
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(visible(100, 5), Lines{});  // nothing posted

    post_message_at("first", 100);
    post_message_at("second", 100.5);
    post_message_at("third", 101);
    struct Case {
        double now;
        int limit;
        Lines lines;
    } cases[] = {
        {101, 5, {"first", "second", "third"}},  // oldest at the top, newest last
        {102.99, 5, {"first", "second", "third"}},  // two seconds from the last post
        {103, 5, {}},                             // ... and then gone, all of them
        {250, 5, {}},
        {101, 2, {"second", "third"}},            // the configured count keeps the newest
        {101, 0, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(visible(c.now, c.limit), c.lines) << c.now << " limit " << c.limit;

    // A post after the screen cleared shows alone: the old lines stay gone.
    post_message_at("fourth", 104);
    EXPECT_EQ(visible(104.5, 5), Lines{"fourth"});
    EXPECT_EQ(message_log.shown, 1);
    EXPECT_DOUBLE_EQ(message_log.visible_until, 106);
    // A burst within the two seconds shows at most message_lines of the newest.
    for (int i = 0; i < 7; i++)
        post_message_at(("burst " + std::to_string(i)).c_str(), 104.5 + 0.1 * i);
    EXPECT_EQ(visible(105.5, message_lines),
              (Lines{"burst 2", "burst 3", "burst 4", "burst 5", "burst 6"}));
    EXPECT_EQ(visible(105.5, 100).size(), 5u);  // a larger limit shows no more than were counted
    EXPECT_EQ(visible(NAN, 5), Lines{});
}

// Wrapping the ring keeps the order of the newest lines.
TEST_F(MessageLogTest, VisibleLinesAcrossTheRingsEnd)
{
    vark_log("\x13NOFLUSH");
    for (int i = 0; i < MESSAGE_LOG_LINES + 2; i++)
        post_message_at(("line " + std::to_string(i)).c_str(), 10);
    const char *lines[5];
    ASSERT_EQ(visible_messages(message_log, 11, 5, lines, 5), 5);
    EXPECT_STREQ(lines[0], "line 997");
    EXPECT_STREQ(lines[4], "line 1001");
}
