// The number and word scanner shared by the track's text files.
#include "track/text_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case feeds a string to one scanner through a char pointer that moves past what was read,
// then checks the result, the value and, for reals, how far the pointer moved. The cases fix the
// grammar: leading whitespace is skipped, digits may sit on either side of the point, an exponent
// counts only when digits follow it, and a failed scan leaves the pointer where it started.
TEST(TextScan, Reals)
{
    struct {
        const char *text;
        bool ok;
        float value;
        int used;  // characters consumed
    } const cases[] = {
        {" 1.5 x", true, 1.5f, 4},   {"-2", true, -2, 2},       {"+.25", true, 0.25f, 4},
        {"3.", true, 3, 2},          {"1e3", true, 1000, 3},    {"2e+", true, 2, 1},
        {"7E-1]", true, 0.7f, 4},    {".", false, 0, 0},        {"inf", false, 0, 0},
        {"nan", false, 0, 0},        {"0x10", true, 0, 1},      {"", false, 0, 0},
        {"\n\t 4", true, 4, 4},      {"-", false, 0, 0},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        float value = -99;
        EXPECT_EQ(scan_real(&p, &value), c.ok) << c.text;
        EXPECT_EQ(p - c.text, c.used) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(TextScan, IntsWordsAndBrackets)
{
    struct {
        const char *text;
        bool ok;
        int value;
    } const ints[] = {{"12 3", true, 12}, {" -7", true, -7}, {"+4", true, 4}, {"4.5", true, 4},
                      {"x", false, 0},    {"-", false, 0},   {"4294967297", true, 1}};
    for (const auto &c : ints) {
        const char *p = c.text;
        int value = -99;
        // "4294967297" is 2^32 + 1 and reads as 1, and "4.5" stops at the point, giving 4.
        EXPECT_EQ(scan_int(&p, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    const char *p = "  firstlap:\t0 1";
    std::string word;
    ASSERT_TRUE(scan_word(&p, &word));
    EXPECT_EQ(word, "firstlap:");
    std::string long_word(1500, 'a');
    p = long_word.c_str();
    ASSERT_TRUE(scan_word(&p, &word));
    // A 1500-character word keeps only its first 1023 characters, yet the pointer still ends past
    // all 1500.
    EXPECT_EQ(word.size(), 1023u);
    EXPECT_EQ(*p, '\0');
    p = "   ";
    EXPECT_FALSE(scan_word(&p, &word));

    float v[3];
    p = " [ 1 2\n3 ]  next";
    ASSERT_TRUE(scan_bracket(&p, v, 3));
    EXPECT_EQ(v[2], 3);
    // The closing bracket and the whitespace after it are consumed too.
    EXPECT_STREQ(p, "next");
    for (const char *bad : {"[1 2]", "1 2 3]", "[1 2 3", "[1 x 3]"}) {
        p = bad;
        EXPECT_FALSE(scan_bracket(&p, v, 3)) << bad;
    }
}

} // namespace
