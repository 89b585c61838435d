// The standard rides of zorvex-bikelab against the sanity bands.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <map>
#include <string>

namespace {

std::map<std::string, double> run_lab(const std::string &arguments)
{
    std::string command = std::string(ZV_BUILD_DIR) + "/zorvex-bikelab " + arguments;
    std::map<std::string, double> figures;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return figures;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        std::string s = line;
        size_t eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        figures[s.substr(0, eq)] = atof(s.c_str() + eq + 1);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return figures;
}

std::map<std::string, double> ride(const std::string &bike)
{
    return run_lab("--bike '" + bike + "'");
}

TEST(Bikelab, Crf450WithinBands)
{
    auto f = ride("crf450(2013)");
    ASSERT_TRUE(f.count("zero_to_60_mph_s"));
    EXPECT_GE(f["zero_to_60_mph_s"], 3);
    EXPECT_LE(f["zero_to_60_mph_s"], 6);
    EXPECT_NEAR(f["top_speed_mph"], f["predicted_top_speed_mph"], 0.1 * f["predicted_top_speed_mph"]);
    EXPECT_GT(f["brake_60_to_0_s"], 0);
    EXPECT_LT(f["brake_60_to_0_s"], 7);
    EXPECT_GT(f["brake_60_to_0_ft"], 0);
    EXPECT_GT(f["turn_radius_ft_at_30mph"], 0);
    EXPECT_NEAR(f["turn_speed_mph"], 30, 3);
    EXPECT_EQ(f["crashed"], 0);
}

TEST(Bikelab, SmallerBikesRideWithoutCrashing)
{
    for (const char *bike : {"yz250f(2013)", "rs50yz"}) {
        auto f = ride(bike);
        ASSERT_TRUE(f.count("top_speed_mph")) << bike;
        EXPECT_NEAR(f["top_speed_mph"], f["predicted_top_speed_mph"], 0.1 * f["predicted_top_speed_mph"]) << bike;
        EXPECT_GT(f["turn_radius_ft_at_30mph"], 0) << bike;
        EXPECT_EQ(f["crashed"], 0) << bike;
    }
}

// An unknown name is refused rather than measured on a stand-in model.
TEST(Bikelab, RefusesAnUnknownBike)
{
    std::string command = std::string(ZV_BUILD_DIR) + "/zorvex-bikelab --bike nosuchbike 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[256];
    while (fgets(line, sizeof line, pipe))
        output += line;
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(output, "zorvex-bikelab: there is no bike model 'nosuchbike'\n");
}

}  // namespace

// The key-pressing rider, with only keys held at least 1/16 s, rides three
// laps of every shipped track in the default setup.
TEST(Bikelab, KeyRiderRidesThreeLapsOfEveryTrack)
{
    for (const char *track : {"rabbithill", "arenacross", "sanddunes"}) {
        auto f = run_lab(std::string("--stability 100 --ride lap --laps 3 --track ") + track);
        EXPECT_EQ(f["finished"], 1) << track;
        EXPECT_EQ(f["laps_completed"], 3) << track;
        for (const char *lap : {"lap_1_s", "lap_2_s", "lap_3_s"})
            EXPECT_GT(f[lap], 0) << track << " " << lap;
    }
}

// A 125 two-stroke with automatic shifting makes 0-60 mph in under 5 s and
// reaches the top speed its gearing gives at its rev limit.
TEST(Bikelab, EveryOneTwentyFiveMakesSixtyInUnderFiveSeconds)
{
    for (const char *bike : {"cr125", "kx125", "rm125", "yz125", "125sx"}) {
        auto f = run_lab(std::string("--stability 100 --ride accel --bike ") + bike);
        ASSERT_TRUE(f.count("zero_to_60_mph_s")) << bike;
        EXPECT_GT(f["zero_to_60_mph_s"], 0) << bike;
        EXPECT_LT(f["zero_to_60_mph_s"], 5.0) << bike;
        EXPECT_NEAR(f["top_speed_mph"], f["predicted_top_speed_mph"], 0.05 * f["predicted_top_speed_mph"]) << bike;
    }
}

// 0-60 mph under 4.5 s for a 450, under 5 s for a 250; top speed within 5 %
// of the gearing at the rev limit, which for the 350 (whose curve pulls on
// past its redline) lies well above the redline.
TEST(Bikelab, ClassesAccelerateAndTopOutAtTheirRevLimit)
{
    struct Case {
        const char *bike;
        double zero_to_sixty;
    };
    for (const Case &c : {Case{"kx450f(2013)", 4.5}, Case{"350sxf(2013)", 4.5}, Case{"yz250(2012)", 5.0},
                          Case{"crf250(2013)", 5.0}}) {
        auto f = run_lab(std::string("--stability 100 --ride accel --bike '") + c.bike + "'");
        ASSERT_TRUE(f.count("zero_to_60_mph_s")) << c.bike;
        EXPECT_GT(f["zero_to_60_mph_s"], 0) << c.bike;
        EXPECT_LT(f["zero_to_60_mph_s"], c.zero_to_sixty) << c.bike;
        EXPECT_NEAR(f["top_speed_mph"], f["predicted_top_speed_mph"], 0.05 * f["predicted_top_speed_mph"]) << c.bike;
    }
}
