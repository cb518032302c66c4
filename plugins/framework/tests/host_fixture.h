/*
 * Loads the test bundle into a PluginHost and resolves its exported probes by name, so a test can
 * drive instances through the host and look inside the bundle's own copy of the framework. Views
 * record text lines inside the bundle; events() drains them and also appends them to a history
 * that waitEvent(), seenWith() and countSeen() search. Calls such as resize() go through the host,
 * while showImage and the other function pointers enter the bundle directly. SetUp() must have
 * resolved the pointers before a helper uses them, and a peer process exists only after
 * startPeer() or connectPeer().
 */
#pragma once

// A plug-in host in the test process with the test bundle loaded, the
// bundle's probes, and a libTessel peer tool in another process.

#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin_host/PluginHost.h"
#include "test_bundle/TestPluginView.h"
#include "testing/peer_messages.h"
#include "testing/peer_process.h"
#include "testing/test_root.h"

namespace framework_test {

using Attributes = std::vector<std::pair<std::string, std::string>>;

using vorn::testing::framePayload;
using vorn::testing::hexOf;
using vorn::testing::receivedHexLine;
using vorn::testing::sendHexCommand;

class HostTest : public ::testing::Test {
protected:
    // The test home and the private channel folder are chosen before the host exists, so nothing
    // the bundle does on load sees the earlier settings. A failed ASSERT here keeps the test body
    // from running, but TearDown() still runs, which is why it checks library for null.
    void SetUp() override {
        home = vorn::testing::useTestHome();
        channels = vorn::testing::usePrivateChannelFolder();
        host = std::make_unique<plugin_host::PluginHost>();
        std::string error;
        ASSERT_TRUE(host->load(VORN_TEST_BUNDLE, error)) << error;
        // RTLD_NOLOAD gives a handle only if the host has already mapped this file. The probes
        // therefore reach the same statics as the host's copy, and a wrong path fails here instead
        // of loading a second one. The handle adds a reference that TearDown() drops.
        library = dlopen(VORN_TEST_BUNDLE "/Contents/MacOS/VornTestView", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        takeEvents = reinterpret_cast<char* (*)()>(dlsym(library, "TestBundle_TakeEvents"));
        makeImage = reinterpret_cast<void* (*)(int, int, int, const uint8_t*, int)>(
            dlsym(library, "TestBundle_MakeImage"));
        imageId = reinterpret_cast<int (*)(void*)>(dlsym(library, "TestBundle_ImageId"));
        imageRefs = reinterpret_cast<long (*)(void*)>(dlsym(library, "TestBundle_ImageRefs"));
        releaseImage = reinterpret_cast<void (*)(void*)>(dlsym(library, "TestBundle_ReleaseImage"));
        showImage = reinterpret_cast<bool (*)(PP_Instance, void*)>(dlsym(library, "TestBundle_ShowImage"));
        setStretchMode =
            reinterpret_cast<bool (*)(PP_Instance, int)>(dlsym(library, "TestBundle_SetStretchMode"));
        stop = reinterpret_cast<bool (*)(PP_Instance)>(dlsym(library, "TestBundle_Stop"));
        viewRefs = reinterpret_cast<long (*)(PP_Instance)>(dlsym(library, "TestBundle_ViewRefs"));
        leakImageData =
            reinterpret_cast<PP_Resource (*)(PP_Instance)>(dlsym(library, "TestBundle_LeakImageData"));
        ASSERT_TRUE(takeEvents && makeImage && imageId && imageRefs && releaseImage && showImage &&
                    setStretchMode && stop && viewRefs && leakImageData);
        events();  // what earlier tests in this process left
    }

    // The host is destroyed while the handle still holds the library, so the bundle's code stays
    // mapped during its teardown.
    void TearDown() override {
        peer.reset();
        host.reset();
        if (library != nullptr) dlclose(library);
    }

    PP_Instance create(const Attributes& attributes) {
        PP_Instance instance = host->createInstance(attributes);
        EXPECT_NE(instance, 0);
        return instance;
    }
    // Takes the onCreate line off the queue, so a test's next events() starts after creation. Any
    // other line still pending at this point fails the check.
    PP_Instance createTestView(const std::string& id = "") {
        Attributes attributes = {{"type", TEST_BUNDLE_MIME}};
        if (!id.empty()) attributes.push_back({"id", id});
        const PP_Instance instance = create(attributes);
        EXPECT_EQ(events(), std::vector<std::string>{"onCreate"});
        return instance;
    }
    void resize(PP_Instance instance, int x, int y, int w, int h, float scale = 1.0f) {
        host->changeView(instance, PP_Rect{{x, y}, {w, h}}, scale);
    }

    // The texture limit of the instance's 3D context; 0 before it has one.
    int maxTextureSize(PP_Instance instance) {
        // glGetIntegerv answers for the current context only, so the instance's context is made
        // current for the query and the previous one is put back.
        auto* binding = static_cast<const PPB_VornGLBinding*>(
            plugin_host::PluginHost::interfaces()(PPB_VORN_GLBINDING_INTERFACE));
        GLint limit = 0;
        for (const auto& r : host->resourcesOf(instance)) {
            if (r.kind != "Graphics3D") continue;
            const PP_Resource previous = binding->GetCurrentContext();
            binding->SetCurrentContext(r.resource);
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
            binding->SetCurrentContext(previous);
        }
        return limit;
    }

    // The view's recorded lines since the last call.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        // The returned text belongs to the caller and is freed with free().
        char* text = takeEvents();
        std::string all = text;
        std::free(text);
        // Only text ended by a newline counts as a line: "a\nb\n" gives a and b, and a tail
        // without a newline would be dropped.
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(all.substr(start, end - start));
        m_seen.insert(m_seen.end(), out.begin(), out.end());
        return out;
    }

    // Runs the host's queue until the view recorded a line containing
    // `text` (the channel thread records without waking the queue, so the
    // wait looks again every few milliseconds).
    bool waitEvent(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The search resumes after the last match, so two waits for the same text need two
            // separate lines. Lines passed over on the way to a match can't satisfy a later wait.
            for (size_t i = m_matched; i < m_seen.size(); ++i)
                if (m_seen[i].find(text) != std::string::npos) {
                    m_matched = i + 1;
                    return true;
                }
            if (std::chrono::steady_clock::now() >= end) return false;
            // The condition is never true, so this runs the queue for the full 2 ms slice.
            host->runUntil([] { return false; }, std::chrono::milliseconds(2));
            events();
        }
    }
    // Searches the whole history, including lines already returned by events() or passed by
    // waitEvent(), and leaves the wait position alone.
    std::vector<std::string> seenWith(const std::string& text) {
        events();
        std::vector<std::string> out;
        for (const std::string& line : m_seen)
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
    size_t countSeen(const std::string& text) {
        events();
        size_t n = 0;
        for (const std::string& line : m_seen)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    // The peer tool as the meeting side of this view's channel.
    void startPeer(const std::string& id) {
        // The peer gets the channel folder that SetUp() made, which is how both sides meet without
        // touching other channels on the machine.
        peer = std::make_unique<vorn::testing::PeerProcess>(
            std::vector<std::string>{VORN_TESSEL_PEER, TEST_BUNDLE_CHANNEL, id},
            std::vector<std::string>{"TESSEL_RUNTIME_DIR=" + channels});
        ASSERT_TRUE(peer->started());
    }
    // Peer and view connected, both sides.
    void connectPeer(const std::string& id) {
        startPeer(id);
        ASSERT_FALSE(peer->waitForPrefix("CONNECTED").empty());
        ASSERT_TRUE(waitEvent("connected"));
    }

    std::string home, channels;
    std::unique_ptr<plugin_host::PluginHost> host;
    std::unique_ptr<vorn::testing::PeerProcess> peer;
    void* library = nullptr;
    // dlsym() can't check types, so these signatures must match the bundle's exports by hand.
    char* (*takeEvents)() = nullptr;
    void* (*makeImage)(int, int, int, const uint8_t*, int) = nullptr;
    int (*imageId)(void*) = nullptr;
    long (*imageRefs)(void*) = nullptr;
    void (*releaseImage)(void*) = nullptr;
    bool (*showImage)(PP_Instance, void*) = nullptr;
    bool (*setStretchMode)(PP_Instance, int) = nullptr;
    bool (*stop)(PP_Instance) = nullptr;
    long (*viewRefs)(PP_Instance) = nullptr;
    PP_Resource (*leakImageData)(PP_Instance) = nullptr;

private:
    std::vector<std::string> m_seen;
    // Index into m_seen of the first line waitEvent() has not yet passed.
    size_t m_matched = 0;
};

}  // namespace framework_test
