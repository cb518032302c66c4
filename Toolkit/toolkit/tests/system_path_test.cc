#include "system_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/test_root.h"

TEST(SystemPath, PutsTheRootInFront) {
    std::string root = vorn::testing::root();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(system_path("/Library/Application Support/Fenwrel/VornApp"),
              root + "/Library/Application Support/Fenwrel/VornApp");
    EXPECT_EQ(system_path("Applications"), root + "/Applications");

    struct Case {
        const char* root;
        const char* expected;
    } cases[] = {
        {"/tmp/r", "/tmp/r/Applications"},
        {"/tmp/r/", "/tmp/r/Applications"},
        {"/tmp/r//", "/tmp/r/Applications"},
        {"/", "/Applications"},
    };
    for (const Case& c : cases) {
        setenv("VORN_ROOT", c.root, 1);
        EXPECT_EQ(system_path("/Applications"), c.expected) << c.root;
    }
    setenv("VORN_ROOT", root.c_str(), 1);
}

TEST(SystemPath, RefusesTheRealRootUnderTheGuard) {
    // The test main sets the guard; a process without a root must not get a path.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("VORN_ROOT");
        system_path("/Applications");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}
