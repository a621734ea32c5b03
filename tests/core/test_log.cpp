/*
 * Exercises a logger whose level, target and stream are process-wide, so each test has to put back
 * what it changes. Tests that set a level hold a LevelGuard, and the target tests finish by
 * returning to target 0, standard output. Printed text is checked through CaptureLog, which takes
 * a lambda that logs and returns its output as a string.
 */
#include <cstring>
#include <string>

#include "../testutil.h"
#include "ZOKLog.h"

namespace {

using zoktest::CaptureLog;

// Reads the level when constructed, so declare it before the first SetLogLevel; the destructor
// restores it on every exit from the test.
struct LevelGuard {
    unsigned saved = ZOK::GetLogLevel();
    ~LevelGuard() { ZOK::SetLogLevel(saved); }
};

}  // namespace

TEST(Log, Version) {
    const unsigned char* v = ZOK::Versionv();
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(ZOK::Versioni(), 2000u);
    EXPECT_STREQ(ZOK::Versiont(), "0.20.0");
}

TEST(Log, LevelIsClampedTo255) {
    LevelGuard g;
    ZOK::SetLogLevel(1000);
    EXPECT_EQ(ZOK::GetLogLevel(), 255u);
    EXPECT_EQ(ZOK::log_level, 255u);
    ZOK::SetLogLevel(7);
    EXPECT_EQ(ZOK::GetLogLevel(), 7u);
}

TEST(Log, LevelGates) {
    LevelGuard g;
    struct Case {
        unsigned level;
        const char* expected;
    } cases[] = {
        {0, ""}, {1, "E"}, {9, "E"}, {10, "EW"}, {99, "EW"}, {100, "EWL"}, {199, "EWL"}, {200, "EWLD"}, {255, "EWLD"},
    };
    // The levels sit on both sides of each threshold: 9 still prints only E, while 10 adds W.
    for (const Case& c : cases) {
        ZOK::SetLogLevel(c.level);
        std::string out = CaptureLog([] {
            ZOK::ERR("E");
            ZOK::WARN("W");
            ZOK::LOG("L");
            ZOK::DBG("D");
        });
        EXPECT_EQ(out, c.expected) << "level " << c.level;
    }
}

TEST(Log, ExplicitLevel) {
    LevelGuard g;
    ZOK::SetLogLevel(255);
    EXPECT_EQ(CaptureLog([] {
                  // Level 0 is dropped even with the filter wide open, while 255 needs the filter
                  // at exactly 255.
                  ZOK::LOGL(0, "zero");
                  ZOK::LOGL(255, "top");
              }),
              "top");
    ZOK::SetLogLevel(254);
    EXPECT_EQ(CaptureLog([] { ZOK::LOGL(255, "top"); }), "");
    EXPECT_EQ(CaptureLog([] { ZOK::LOGL(254, "n=%d %s\n", 3, "x"); }), "n=3 x\n");
}

TEST(Log, NullFormatPrintsNothing) {
    EXPECT_EQ(CaptureLog([] { ZOK::LOG(nullptr); }), "");
}

TEST(Log, Targets) {
    EXPECT_FALSE(ZOK::SetLogTarget(2, nullptr));
    EXPECT_EQ(ZOK::GetLogTarget(), 0u);
    EXPECT_EQ(ZOK::log_file, stdout);

    EXPECT_FALSE(ZOK::SetLogTarget(2, "/nonexistent-dir/log.txt"));
    EXPECT_EQ(ZOK::GetLogTarget(), 0u);
    EXPECT_EQ(ZOK::log_file, stdout);

    // An unknown target number counts as success and selects standard output.
    EXPECT_TRUE(ZOK::SetLogTarget(7, nullptr));
    EXPECT_EQ(ZOK::GetLogTarget(), 0u);
    EXPECT_EQ(ZOK::log_file, stdout);

    EXPECT_TRUE(ZOK::SetLogTarget(1, nullptr));
    EXPECT_EQ(ZOK::GetLogTarget(), 1u);
    EXPECT_EQ(ZOK::log_file, stderr);
    EXPECT_TRUE(ZOK::SetLogTarget(0, nullptr));
    EXPECT_EQ(ZOK::log_file, stdout);
}

TEST(Log, FileIsEmptiedAndClosedWhenTargetChanges) {
    zoktest::TempDir dir;
    std::string path = dir / "log.txt";
    ASSERT_TRUE(zoktest::WriteAll(path, std::string("old contents")));
    ASSERT_TRUE(ZOK::SetLogTarget(2, path.c_str()));
    EXPECT_EQ(ZOK::GetLogTarget(), 2u);
    // LOG needs a level of at least 100, and this test relies on the level already in force.
    ZOK::LOG("new\n");
    // Switching to standard error closes (and so completes) the file first.
    ASSERT_TRUE(ZOK::SetLogTarget(1, nullptr));
    EXPECT_EQ(ZOK::log_file, stderr);
    auto bytes = zoktest::ReadAll(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new\n");
    ZOK::SetLogTarget(0, nullptr);
}

TEST(Log, CloseLogOutsideFileTargetDoesNothing) {
    ASSERT_TRUE(ZOK::SetLogTarget(1, nullptr));
    ZOK::CloseLog();
    EXPECT_EQ(ZOK::GetLogTarget(), 1u);
    EXPECT_EQ(ZOK::log_file, stderr);
    ZOK::SetLogTarget(0, nullptr);
}
