// Checks that the process's working directory is the same after a test as before it.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace zoktest {

/** Fixture base: fails the test when the working directory moved. */
class CwdGuard : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(stat(".", &before), 0); }
    void TearDown() override {
        struct stat after;
        ASSERT_EQ(stat(".", &after), 0);
        EXPECT_EQ(after.st_dev, before.st_dev);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the working directory changed";
    }
    struct stat before;
};

}  // namespace zoktest
