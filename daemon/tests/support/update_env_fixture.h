#pragma once

// An environment "envA" loaded by a real EnvManager from a test update.ini,
// an install root with release 1, and the local update service serving a
// release folder. The checks run exactly as the agent's requests run them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon/tests/support/update_test_support.h"
#include "daemon/tests/support/wardsvcd_test_support.h"
#include "daemon/update/EnvManager.h"
#include "system_path.h"
#include "testing/test_root.h"

namespace updtest {

class UpdateEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = vorn::testing::root();
        install = system_path("/Library/Application Support/Fenwrel/VornApp");
        store = root + "/store";
        tmp = root + "/tmp/";
        release = root + "/release";
        v1 = {{"/Resources/6/60000/app.js", {"js one"}},
              {"/lib/libcore.dylib", {"core one", true}},
              {"/doc/readme.txt", {"read me"}}};
        v2 = {{"/Resources/6/60000/app.js", {"js two, longer"}},
              {"/lib/libcore.dylib", {"core one", true}},
              {"/bin/tool", {"#!/bin/sh\necho tool\n", true}}};
        writeInstall(install, v1, "1", "6", "60000");
    }
    void TearDown() override { waitIdle(); }

    void startService(const Files& files, const std::string& version,
                      const std::vector<std::string>& args = {}) {
        writeRelease(release, files, version);
        service = std::make_unique<UpdateService>(release, args);
        ASSERT_TRUE(service->started());
    }

    // update.ini for envA pointing at the service; `overrides` replace keys
    // ("General.key" for the General section).
    void load(const std::map<std::string, std::string>& overrides = {}) {
        std::map<std::string, std::string> general = {{"envCount", "1"},
                                                      {"currentEnv", "envA"},
                                                      {"primaryDownloadHost", service ? service->base() : ""},
                                                      {"fallbackDownloadHost", ""}};
        std::map<std::string, std::string> env = {{"dru_p", "envA"},
                                                  {"a", "6"},
                                                  {"site", "60000"},
                                                  {"skin", "blue"},
                                                  {"ct", "mac"},
                                                  {"checkUrl", service ? service->base() + "/check" : ""},
                                                  {"downUrl", service ? service->base() + "/download" : ""},
                                                  {"tmpPath", tmp},
                                                  {"storePath", store}};
        for (const auto& [key, value] : overrides) {
            if (key.rfind("General.", 0) == 0)
                general[key.substr(8)] = value;
            else
                env[key] = value;
        }
        std::ofstream ini(root + "/update.ini");
        ini << "[General]\n";
        for (const auto& [k, v] : general) ini << k << "=" << v << "\n";
        ini << "[env0]\n";
        for (const auto& [k, v] : env) ini << k << "=" << v << "\n";
        ini.close();
        manager.SetCommandProcess(&process);
        manager.getEvninfo(root + "/update.ini");
        envA = manager.getEnvObjByStr("envA");
        ASSERT_NE(envA, nullptr);
    }

    // One requested check; gives every text up to the end of its window.
    std::vector<std::string> check(const std::string& command = "--cmd") {
        manager.checkUpdate("envA", "1001", "42", command);
        EXPECT_TRUE(wardtest::waitUntil(
            [&] {
                for (const std::string& t : process.texts()) {
                    if (t.find("\"status\": 3,") != std::string::npos ||
                        t.find("\"status\": 7,") != std::string::npos || t.rfind("E ", 0) == 0)
                        return true;
                }
                return false;
            },
            std::chrono::seconds(60)));
        waitIdle();
        return process.texts();
    }

    void waitIdle() {
        if (envA != nullptr)
            wardtest::waitUntil([&] { return !envA->isChecking() && !envA->isInstalling(); },
                                std::chrono::seconds(60));
    }

    std::string installed(const std::string& path) { return readAll(install + path); }
    bool exists(const std::string& path) { return std::filesystem::exists(path); }

    std::string root, install, store, tmp, release;
    Files v1, v2;
    std::unique_ptr<UpdateService> service;
    RecordingProcess process;
    EnvManager manager;
    EnvUpdate* envA = nullptr;
};

inline std::string St(int status, int cur, int all) {
    return "{\"status\": " + std::to_string(status) + ",\"curPercent\":" + std::to_string(cur) +
           ",\"allPercent\":" + std::to_string(all) + "}";
}
inline std::string Er(int status, const std::string& message) {
    return "E {\"status\": " + std::to_string(status) + ",\"message\":\"" + message + "\"}";
}

}  // namespace updtest
