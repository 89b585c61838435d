// The log file: choosing it once per run, open modes, time stamps, flush
// control and closing for good; the last-error text.
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "log_test_util.h"
#include "test_util.h"

// Length of the "[h:mm:ss.hh] " time stamp at the start of `line`, or 0.
static size_t stamp_length(const std::string &line)
{
    // Walks a cursor `i` shared by both lambdas through "[h:mm:ss.hh] ". For example,
    // "[5:03:07.25] x" returns 13, the index of 'x'. Any mismatch ends the && chain and gives 0.
    size_t i = 0;
    // Takes at most `most` digits and succeeds only when at least `least` were taken. Hours allow
    // 1 to 20 digits, so "[1000:" passes. Minutes, seconds and hundredths must be exactly two
    // digits.
    auto digits = [&](size_t least, size_t most) {
        size_t n = 0;
        while (i < line.size() && isdigit((unsigned char)line[i]) && n < most) {
            i++;
            n++;
        }
        return n >= least;
    };
    // The cursor moves past the character even when it does not match, but a mismatch returns
    // false, so the whole stamp is rejected anyway.
    auto literal = [&](char c) { return i < line.size() && line[i++] == c; };
    if (literal('[') && digits(1, 20) && literal(':') && digits(2, 2) && literal(':') && digits(2, 2) &&
        literal('.') && digits(2, 2) && literal(']') && literal(' '))
        return i;
    return 0;
}

// Splits the text into lines, each keeping its '\n', and strips the time stamp from the start of
// each. A final piece without '\n' is kept as it is, and a line with no stamp is kept whole. For
// example, "[0:00:00.00] a\nb" gives {"a\n", "b"}, and empty text gives no messages.
std::vector<std::string> log_messages(const std::string &text)
{
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        messages.push_back(line.substr(stamp_length(line)));
        start = end;
    }
    return messages;
}

// The two lines every opened log starts with, followed by `rest`, in the same shape log_messages
// returns.
static std::vector<std::string> header_then(const std::string &name, std::vector<std::string> rest)
{
    std::vector<std::string> lines = {"Logfile \"" + name + "\" opened\n", "VARK 0.31\n"};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// Calls fresh_log before and after each test, because a run picks its log file only once and that
// choice would otherwise carry into the next test.
class Log : public ::testing::Test {
protected:
    void SetUp() override { fresh_log(); }
    void TearDown() override { fresh_log(); }
    TempDir dir;
};

TEST(LogTimeStamp, HoursMinutesSecondsHundredths)
{
    struct Case {
        unsigned long long ms;
        const char *text;
    };
    // Worked examples: 5 h 3 min 7 s plus 250 ms prints as 5:03:07.25. The 9 ms in 1009 are below
    // one hundredth, so it prints as .00.
    const Case cases[] = {
        {0, "[0:00:00.00] "},
        {(5 * 3600 + 3 * 60 + 7) * 1000ull + 250, "[5:03:07.25] "},
        {59 * 60000ull + 59999, "[0:59:59.99] "},
        {1009, "[0:00:01.00] "},               // hundredths are cut, not rounded
        {1000ull * 3600 * 1000 + 10, "[1000:00:00.01] "},  // hours have no limit
    };
    for (const Case &c : cases) {
        char text[64];
        format_log_time_stamp(c.ms, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.ms;
    }
}

TEST_F(Log, EveryLineCarriesATimeStamp)
{
    std::string path = dir.file("log.txt");
    log_to(path);
    vark_log("first %d\n", 1);
    vark_log("second\n");
    std::string text = read_file_bytes(path);
    size_t stamps = 0;
    // Checks for a stamp at every position that starts a line. The expected 4 stamps are the two
    // header lines plus the two messages.
    for (size_t at = 0; at < text.size(); at++) {
        if (at == 0 || text[at - 1] == '\n') {
            EXPECT_GT(stamp_length(text.substr(at)), 0u) << text.substr(at);
            stamps++;
        }
    }
    EXPECT_EQ(stamps, 4u);
    EXPECT_EQ(log_messages(text), header_then(path, {"first 1\n", "second\n"}));
}

// Which file a run logs to and how it opens it, decided once by the first
// message. "$LOG" stands for log.txt in the test's directory, "$OTHER" for
// other.txt there, which no case may create; "$HEADER" in the expected lines
// for the two lines that open $LOG; a null message closes the log.
TEST_F(Log, FirstMessageChoosesTheFileOnce)
{
    struct Case {
        const char *title;
        const char *before;     // contents of $LOG before the run, or null
        const char *variable;   // VARK_LOGFILE, or null
        const char *flags;      // VARK_LOGFILE_FLAGS, or null
        std::vector<const char *> messages;
        bool written;           // whether $LOG exists afterwards
        std::vector<std::string> lines;
    };
    const std::string long_line = std::string(5000, 'x') + "\n";
    const Case cases[] = {
        {"a request opens for writing", nullptr, nullptr, nullptr, {"VARK_LOGFILE=$LOG", "first 1\n", "second\n"},
         true, {"$HEADER", "first 1\n", "second\n"}},
        {"one angle opens for writing", "old contents\n", nullptr, nullptr, {"VARK_LOGFILE=>$LOG", "new\n"},
         true, {"$HEADER", "new\n"}},
        {"two angles append", "old contents\n", nullptr, nullptr, {"VARK_LOGFILE=>>$LOG", "new\n"},
         true, {"old contents\n", "$HEADER", "new\n"}},
        {"the variable wins over what the program asks", "kept\n", ">>$LOG", nullptr,
         {"VARK_LOGFILE=$OTHER", "hello\n"}, true, {"kept\n", "$HEADER", "hello\n"}},
        {"the flags variable replaces the open mode", "kept\n", nullptr, "a", {"VARK_LOGFILE=$LOG", "more\n"},
         true, {"kept\n", "$HEADER", "more\n"}},
        {"an ordinary first message uses the variable and is written", nullptr, "$LOG", nullptr,
         {"starting up\n"}, true, {"$HEADER", "starting up\n"}},
        {"an ordinary first message without the variable means no log", nullptr, nullptr, nullptr,
         {"nobody reads this\n", "VARK_LOGFILE=$LOG", "nor this\n"}, false, {}},
        {"later requests are ordinary text", nullptr, nullptr, nullptr,
         {"VARK_LOGFILE=$LOG", "VARK_LOGFILE=$OTHER"}, true, {"$HEADER", "VARK_LOGFILE=$OTHER"}},
        {"a null message closes for good", nullptr, nullptr, nullptr,
         {"VARK_LOGFILE=$LOG", "\x13NOFLUSH", "last\n", nullptr, "dropped\n", "VARK_LOGFILE=$OTHER", "dropped too\n"},
         true, {"$HEADER", "last\n"}},
        {"long messages are written whole", nullptr, nullptr, nullptr, {"VARK_LOGFILE=$LOG", long_line.c_str()},
         true, {"$HEADER", long_line}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir run;
        const std::string log = run.file("log.txt"), other = run.file("other.txt");
        // Replaces every occurrence of $LOG and $OTHER with this case's own paths inside its
        // TempDir.
        auto expand = [&](std::string text) {
            for (const auto &[name, path] : {std::pair{"$LOG", log}, std::pair{"$OTHER", other}})
                for (size_t at; (at = text.find(name)) != std::string::npos;)
                    text.replace(at, strlen(name), path);
            return text;
        };
        // Reset for each case, because the first message of a run fixes the file and mode.
        fresh_log();
        if (c.before)
            run.write("log.txt", c.before);
        if (c.variable)
            set_env("VARK_LOGFILE", expand(c.variable).c_str());
        if (c.flags)
            set_env("VARK_LOGFILE_FLAGS", c.flags);
        // A null entry calls vark_log(nullptr), which the cases expect to close the log so that
        // every later message is dropped.
        for (const char *message : c.messages) {
            if (message)
                vark_log("%s", expand(message).c_str());
            else
                vark_log(nullptr);
        }
        // No case may create other.txt, whether it is named by an overridden request or by a later
        // request treated as ordinary text.
        EXPECT_FALSE(file_exists(other));
        ASSERT_EQ(file_exists(log), c.written);
        if (!c.written)
            continue;
        std::vector<std::string> expected;
        // "$HEADER" expands into the two opening lines. Every other entry only has its
        // placeholders expanded.
        for (const std::string &line : c.lines) {
            if (line == "$HEADER") {
                for (const std::string &opening : header_then(log, {}))
                    expected.push_back(opening);
            } else {
                expected.push_back(expand(line));
            }
        }
        EXPECT_EQ(log_messages(read_file_bytes(log)), expected);
    }
}

TEST_F(Log, FlushControlsAreNotWrittenAndGovernCommits)
{
    std::string path = dir.file("log.txt");
    log_to(path);
    // After NOFLUSH, messages stay in the stream's buffer, so the file holds only the header until
    // a flush.
    vark_log("\x13NOFLUSH");
    vark_log("buffered\n");
    // Without flushing the message waits in the stream's buffer.
    EXPECT_EQ(log_messages(read_file_bytes(path)), header_then(path, {}));
    // The literal is split in two because "\x13F" would read the F as part of the hex escape. The
    // control text itself is never written, and the next message commits both buffered lines.
    vark_log("\x13" "FLUSH");
    vark_log("committed\n");
    EXPECT_EQ(log_messages(read_file_bytes(path)), header_then(path, {"buffered\n", "committed\n"}));
}

TEST_F(Log, UnopenableFileDropsMessagesQuietly)
{
    // The directory does not exist, so the file cannot open. Messages are dropped, but the error
    // text is still stored.
    std::string path = dir.file("missing/dir/log.txt");
    vark_log("VARK_LOGFILE=%s", path.c_str());
    vark_log("dropped\n");
    vark_error("still remembered");
    EXPECT_FALSE(file_exists(path));
    EXPECT_STREQ(vark_last_error(), "still remembered");
}

TEST_F(Log, ErrorIsLoggedAndRemembered)
{
    // Before any error is reported, the last-error text is "Unknown".
    EXPECT_STREQ(vark_last_error(), "Unknown");
    std::string path = dir.file("log.txt");
    log_to(path);
    static const char text[] = "Can't open the window";
    vark_error(text);
    // EXPECT_EQ on two char pointers compares addresses, so this expects vark_last_error to return
    // the very pointer passed to vark_error.
    EXPECT_EQ(vark_last_error(), text);
    EXPECT_EQ(log_messages(read_file_bytes(path)), header_then(path, {"Error: Can't open the window\n"}));
}
