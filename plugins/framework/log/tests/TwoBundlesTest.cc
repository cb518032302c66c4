// Two bundles that link the plug-in log, loaded into one process, keep their
// own logger, core, sinks and files.

#include <dlfcn.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "plugins/framework/log/PluginLog.h"
#include "testing/test_root.h"

using namespace pluginlog_test;

namespace {

void ignoreLeak(void* object) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#else
    (void)object;
#endif
}

struct Bundle {
    explicit Bundle(const char* file, int mode) : handle(dlopen(file, mode)) {
        if (handle == nullptr) return;
        init = reinterpret_cast<decltype(init)>(dlsym(handle, "InitLog"));
        uninit = reinterpret_cast<decltype(uninit)>(dlsym(handle, "UninitLog"));
        trace = reinterpret_cast<decltype(trace)>(dlsym(handle, "TraceToFile"));
        fileName = reinterpret_cast<decltype(fileName)>(dlsym(handle, "GetLogFileName"));
        logger = dlsym(handle, "g_pVornLog");
    }
    ~Bundle() {
        if (handle != nullptr) dlclose(handle);
    }
    bool loaded() const { return handle && init && uninit && trace && fileName && logger; }
    std::string firstFile() {
        char buffer[VORNLOG_PATH_SIZE] = {};
        fileName(buffer);
        return pluginlog_test::firstFile(buffer);
    }

    void* handle;
    decltype(&InitLog) init = nullptr;
    decltype(&UninitLog) uninit = nullptr;
    decltype(&TraceToFile) trace = nullptr;
    decltype(&GetLogFileName) fileName = nullptr;
    void* logger = nullptr;
};

std::vector<std::string> texts(const std::string& file) {
    std::vector<std::string> out;
    for (const std::string& line : readLines(file)) out.push_back(line.substr(line.rfind(' ') + 1));
    return out;
}

class TwoBundlesTest : public ::testing::TestWithParam<int> {};

TEST_P(TwoBundlesTest, EachKeepsItsOwnLogger) {
    Bundle a(PLUGIN_LOG_BUNDLE_A, GetParam());
    Bundle b(PLUGIN_LOG_BUNDLE_B, GetParam());
    ASSERT_TRUE(a.loaded()) << dlerror();
    ASSERT_TRUE(b.loaded()) << dlerror();
    EXPECT_NE(a.logger, b.logger);
    EXPECT_NE(a.logger, static_cast<void*>(&g_pVornLog));

    // The test program links the log too: a third logger in the process.
    std::string folder = logFolder();
    ASSERT_EQ(InitLog(folder.c_str(), "Program", 0.8f, 524288000, LOG_DEFAULT), 1);
    EXPECT_EQ(TraceToFile("PluginView", "p.cc", 1, 0, "%s", "p1"), 1);
    ASSERT_EQ(a.init(folder.c_str(), "BundleA", 0.8f, 524288000, LOG_INFO), 1);
    ASSERT_EQ(b.init(folder.c_str(), "BundleB", 0.8f, 524288000, LOG_DEBUG), 1);
    EXPECT_EQ(a.trace("PluginView", "a.cc", 1, 2, "%s", "a1"), 1);
    EXPECT_EQ(b.trace("PluginView", "b.cc", 1, 2, "%s", "b1"), 1);
    EXPECT_EQ(a.trace("PluginView", "a.cc", 2, 1, "%s", "a-debug"), 1);  // below A's threshold, not B's
    EXPECT_EQ(b.trace("PluginView", "b.cc", 2, 1, "%s", "b-debug"), 1);
    std::string fileA = a.firstFile(), fileB = b.firstFile();
    EXPECT_NE(fileA, fileB);

    EXPECT_EQ(a.uninit(), 1);
    EXPECT_EQ(a.trace("PluginView", "a.cc", 3, 2, "%s", "a-after"), 0);
    EXPECT_EQ(b.trace("PluginView", "b.cc", 3, 2, "%s", "b2"), 1);
    // A logger of its own again in A does not take B's records.
    ASSERT_EQ(a.init(folder.c_str(), "BundleA", 0.8f, 524288000, LOG_INFO), 1);
    EXPECT_EQ(b.trace("PluginView", "b.cc", 4, 2, "%s", "b3"), 1);
    EXPECT_EQ(a.uninit(), 1);
    EXPECT_EQ(b.uninit(), 1);
    EXPECT_EQ(TraceToFile("PluginView", "p.cc", 2, 0, "%s", "p2"), 1);
    std::string fileP = firstFile(storedPath());
    EXPECT_EQ(UninitLog(), 1);

    EXPECT_EQ(texts(fileP), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(texts(fileA), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(texts(fileB), (std::vector<std::string>{"b1", "b-debug", "b2", "b3"}));
}

// A bundle unloaded with its log still open takes its sinks off the core:
// they run its code, which is gone once it is unmapped.
TEST(TwoBundlesUnloadTest, UnloadedBundleLeavesNoSinkBehind) {
    std::string folder = logFolder();
    ASSERT_EQ(InitLog(folder.c_str(), "Program", 0.8f, 524288000, LOG_INFO), 1);
    {
        Bundle a(PLUGIN_LOG_BUNDLE_A, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(a.loaded()) << dlerror();
        ASSERT_EQ(a.init(folder.c_str(), "BundleA", 0.8f, 524288000, LOG_INFO), 1);
        EXPECT_EQ(a.trace("PluginView", "a.cc", 1, 2, "%s", "a1"), 1);
        // The bundle's logger lives until the process ends; unloading it
        // leaves the object behind on purpose.
        ignoreLeak(*static_cast<void**>(a.logger));
    }
    EXPECT_EQ(dlopen(PLUGIN_LOG_BUNDLE_A, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the bundle stayed loaded";
    EXPECT_EQ(TraceToFile("PluginView", "p.cc", 1, 2, "%s", "p1"), 1);
    std::string fileP = firstFile(storedPath());
    EXPECT_EQ(UninitLog(), 1);
    EXPECT_EQ(texts(fileP), (std::vector<std::string>{"p1"}));
}

INSTANTIATE_TEST_SUITE_P(LoadModes, TwoBundlesTest,
                         ::testing::Values(RTLD_NOW | RTLD_LOCAL, RTLD_NOW | RTLD_GLOBAL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return (info.param & RTLD_GLOBAL) ? std::string("Global") : std::string("Local");
                         });

}  // namespace
