// Module entry, instances and input, in the host with the test bundle.

#include <algorithm>
#include <fstream>

#include "host_fixture.h"
#include "plugins/framework/PluginModule.h"
#include "plugins/framework/PluginView.h"
#include "plugins/framework/PluginViewManager.h"

namespace framework_test {
namespace {

// Names must match exactly, version included: a trailing space, another case, a neighbouring
// version or a missing version is refused.
TEST_F(HostTest, InterfaceNameTable) {
    const struct {
        const char* name;
        bool answered;
    } cases[] = {{"PPP_Instance;1.1", true},   {"PPP_InputEvent;0.1", true}, {"PPP_Messaging;1.0", true},
                 {"PPP_Instance;1.0", false},  {"PPP_Instance;1.2", false},  {"PPP_Instance;1.1 ", false},
                 {"ppp_instance;1.1", false},  {"PPP_Instance", false},      {"PPP_InputEvent;0.2", false},
                 {"PPP_Messaging;1.1", false}, {"PPB_Core;1.0", false},      {"", false}};
    for (const auto& c : cases) EXPECT_EQ(host->pluginInterface(c.name) != nullptr, c.answered) << c.name;

    // The instance table holds the five callbacks in their order.
    auto* instance = static_cast<const PPP_Instance*>(host->pluginInterface("PPP_Instance;1.1"));
    // Each slot is compared with the exported function of the matching name, so two swapped
    // callbacks with the same signature would be caught, which the compiler would not do.
    EXPECT_EQ(reinterpret_cast<void*>(instance->DidCreate), dlsym(library, "Instance_DidCreate"));
    EXPECT_EQ(reinterpret_cast<void*>(instance->DidDestroy), dlsym(library, "Instance_DidDestroy"));
    EXPECT_EQ(reinterpret_cast<void*>(instance->DidChangeView), dlsym(library, "Instance_DidChangeView"));
    EXPECT_EQ(reinterpret_cast<void*>(instance->DidChangeFocus), dlsym(library, "Instance_DidChangeFocus"));
    EXPECT_EQ(reinterpret_cast<void*>(instance->HandleDocumentLoad),
              dlsym(library, "Instance_HandleDocumentLoad"));
    auto* input = static_cast<const PPP_InputEvent*>(host->pluginInterface("PPP_InputEvent;0.1"));
    EXPECT_EQ(reinterpret_cast<void*>(input->HandleInputEvent),
              dlsym(library, "InputEvent_HandleInputEvent"));
    // Only the entry names leave the bundle.
    EXPECT_EQ(dlsym(library, "g_core_interface"), nullptr);
    // The mangled name of PluginViewManager::sharedInstance(). It must stay hidden because bundles
    // in one process each carry their own framework; see SecondBundleSharesNoStatics.
    EXPECT_EQ(dlsym(library, "_ZN18PluginViewManager14sharedInstanceEv"), nullptr);
}

TEST_F(HostTest, InputTable) {
    const PP_Instance instance = createTestView();
    EXPECT_EQ(host->inputFilter(instance), 3u);
    // Scale 2 makes the conversion of input coordinates visible; at 1 a missing multiplication
    // would pass. The lines recorded by this resize are then dropped, so each case below sees only
    // its own.
    resize(instance, 0, 0, 100, 50, 2.0f);
    events();
    using B = PP_InputEvent_MouseButton;
    // A handler being called does not mean the event is consumed: each mouse case returns false.
    // Only key codes 37 to 40 are consumed, and only as KEYDOWN; 36 and 41 check both ends of that
    // range. A move with the left or right button held arrives as a drag with type 3, and the
    // middle button reaches no handler.
    const struct {
        PP_InputEvent_Type type;
        B button;
        uint32_t key;
        bool consumed;
        const char* handler;  // null: no view handler
    } cases[] = {
        {PP_INPUTEVENT_TYPE_MOUSEDOWN, PP_INPUTEVENT_MOUSEBUTTON_LEFT, 0, false, "mouseDown type=0"},
        {PP_INPUTEVENT_TYPE_MOUSEDOWN, PP_INPUTEVENT_MOUSEBUTTON_RIGHT, 0, false, "rightMouseDown type=0"},
        {PP_INPUTEVENT_TYPE_MOUSEDOWN, PP_INPUTEVENT_MOUSEBUTTON_MIDDLE, 0, false, nullptr},
        {PP_INPUTEVENT_TYPE_MOUSEUP, PP_INPUTEVENT_MOUSEBUTTON_LEFT, 0, false, "mouseUp type=1"},
        {PP_INPUTEVENT_TYPE_MOUSEUP, PP_INPUTEVENT_MOUSEBUTTON_RIGHT, 0, false, "rightMouseUp type=1"},
        {PP_INPUTEVENT_TYPE_MOUSEUP, PP_INPUTEVENT_MOUSEBUTTON_MIDDLE, 0, false, nullptr},
        {PP_INPUTEVENT_TYPE_MOUSEMOVE, PP_INPUTEVENT_MOUSEBUTTON_NONE, 0, false, "mouseMove type=2"},
        {PP_INPUTEVENT_TYPE_MOUSEMOVE, PP_INPUTEVENT_MOUSEBUTTON_LEFT, 0, false, "mouseDragged type=3"},
        {PP_INPUTEVENT_TYPE_MOUSEMOVE, PP_INPUTEVENT_MOUSEBUTTON_RIGHT, 0, false, "rightMouseDragged type=3"},
        {PP_INPUTEVENT_TYPE_MOUSEMOVE, PP_INPUTEVENT_MOUSEBUTTON_MIDDLE, 0, false, nullptr},
        {PP_INPUTEVENT_TYPE_MOUSEENTER, PP_INPUTEVENT_MOUSEBUTTON_NONE, 0, false, "mouseEnter type=4"},
        {PP_INPUTEVENT_TYPE_MOUSELEAVE, PP_INPUTEVENT_MOUSEBUTTON_NONE, 0, false, "mouseExit type=5"},
        {PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 36, false, nullptr},
        {PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 37, true, nullptr},
        {PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 38, true, nullptr},
        {PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 39, true, nullptr},
        {PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 40, true, nullptr},
        {PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 41, false, nullptr},
        {PP_INPUTEVENT_TYPE_RAWKEYDOWN, PP_INPUTEVENT_MOUSEBUTTON_NONE, 37, false, nullptr},
        {PP_INPUTEVENT_TYPE_KEYUP, PP_INPUTEVENT_MOUSEBUTTON_NONE, 37, false, nullptr},
        {PP_INPUTEVENT_TYPE_CHAR, PP_INPUTEVENT_MOUSEBUTTON_NONE, 37, false, nullptr},
        {PP_INPUTEVENT_TYPE_WHEEL, PP_INPUTEVENT_MOUSEBUTTON_NONE, 0, false, nullptr},
        {PP_INPUTEVENT_TYPE_CONTEXTMENU, PP_INPUTEVENT_MOUSEBUTTON_NONE, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        plugin_host::InputEventSpec input;
        input.type = c.type;
        input.button = c.button;
        input.keyCode = c.key;
        // A negative y checks that the sign survives scaling: position 7, -3 becomes 14, -6 and
        // movement 1, 2 becomes 2, 4.
        input.position = {7, -3};
        input.movement = {1, 2};
        EXPECT_EQ(host->sendInput(instance, input), c.consumed) << c.type << " " << c.button << " " << c.key;
        const std::vector<std::string> seen = events();
        if (c.handler == nullptr) {
            EXPECT_TRUE(seen.empty()) << c.type << " " << c.button << ": " << (seen.empty() ? "" : seen[0]);
        } else {
            // Fatal, because the next check reads seen[0].
            ASSERT_EQ(seen.size(), 1u) << c.handler;
            // Device pixels at scale 2; padding and reserved bytes zero.
            EXPECT_EQ(seen[0], std::string(c.handler) + " x=14 y=-6 dx=2 dy=4 zero=1");
        }
    }
    // An instance without a view consumes nothing.
    const PP_Instance bare = create({{"type", "application/x-unknown"}});
    plugin_host::InputEventSpec key;
    key.type = PP_INPUTEVENT_TYPE_KEYDOWN;
    // Key 37 is consumed when a view is present, as the table above shows, so a false result here
    // comes from the missing view.
    key.keyCode = 37;
    EXPECT_FALSE(host->sendInput(bare, key));
}

TEST_F(HostTest, ViewChangeAtDeviceScaleTwo) {
    const PP_Instance instance = createTestView();
    resize(instance, 10, 20, 300, 200, 2.0f);
    // Only the size is multiplied by the scale: 300 x 200 becomes 600 x 400, while the origin
    // stays 10, 20. The order is part of the check: the window loads after the frame is set but
    // before the scale is, and the size change is reported last together with the new frame.
    EXPECT_EQ(events(), (std::vector<std::string>{"setFrame 10 20 600 400", "onWindowLoad",
                                                  "setDeviceScale 2", "frameSizeDidChange 600 400 from 0 0",
                                                  "frameDidChange 10 20 600 400"}));
    // A move keeps the size: frame and scale, no size change.
    resize(instance, 30, 40, 300, 200, 2.0f);
    EXPECT_EQ(events(), (std::vector<std::string>{"setFrame 30 40 600 400", "setDeviceScale 2"}));
    // The first non-empty frame loads the window once.
    resize(instance, 30, 40, 310, 200, 1.0f);
    // This resize does change the size. countSeen() covers the whole history, including lines
    // events() has already returned, so the 1 is the load from the first resize.
    EXPECT_EQ(countSeen("onWindowLoad"), 1u);
}

TEST_F(HostTest, EmptyFrameLoadsNoWindow) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 0, 0);
    resize(instance, 0, 0, 10, 0);
    // A third frame, this time with both sides above zero, must not load the window again.
    resize(instance, 0, 0, 20, 5);
    const std::vector<std::string> seen = events();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "onWindowLoad"), 1);
    const auto load = std::find(seen.begin(), seen.end(), "onWindowLoad");
    // Guards the step back to load - 1, which would leave the vector if the load were its first
    // line.
    ASSERT_NE(load, seen.begin());
    // The load follows the 10 x 0 frame, so one non-zero side is enough to count as non-empty;
    // only 0 x 0 does not load.
    EXPECT_EQ(*(load - 1), "setFrame 0 0 10 0");
}

TEST_F(HostTest, TwoElementsOfOneType) {
    const PP_Instance first = createTestView(), second = createTestView();
    resize(first, 0, 0, 8, 8);
    resize(second, 0, 0, 8, 8);
    const uint8_t red[4] = {255, 0, 0, 255};
    // Made before the first view is destroyed and shown in the second afterwards, so neither the
    // image nor the drawing may depend on the first view. The test holds its own reference until
    // the end.
    void* image = makeImage(0, 1, 1, red, 4);
    host->destroyInstance(first);
    EXPECT_EQ(countSeen("destructor"), 1u);
    EXPECT_EQ(viewRefs(first), 0);
    ASSERT_TRUE(showImage(second, image));
    // Drawing may leave work on the host's queue, so the queue is emptied before the frame is
    // read.
    host->drain();
    const plugin_host::Frame frame = host->lastFrame(second);
    ASSERT_EQ(frame.width, 8);
    // The single red pixel has to reach the middle of the 8 x 8 view, so the image is stretched to
    // fill it.
    EXPECT_EQ(frame.at(4, 4)[0], 255);
    releaseImage(image);
}

TEST_F(HostTest, MessagesPrintTheirNumber) {
    const PP_Instance instance = createTestView();
    // Printed output is the only trace these messages leave. A line appears only for an object
    // with a non-empty method; the number is cut to an int, so 2.9 prints 2, and a missing number
    // prints 0.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(host->sendMessage(instance, R"({"method":"x","data":5})"));
    EXPECT_TRUE(host->sendMessage(instance, R"({"method":"y","data":2.9})"));
    EXPECT_TRUE(host->sendMessage(instance, R"({"method":"","data":7})"));  // empty method: ignored
    EXPECT_TRUE(host->sendMessage(instance, R"({"data":8})"));
    // sendMessage() returns true for any text that parses, even if the module ignores it. False is
    // kept for text that is not JSON.
    EXPECT_TRUE(host->sendMessage(instance, R"([1,2])"));
    EXPECT_TRUE(host->sendMessage(instance, R"({"method":"z"})"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "data: 5\ndata: 2\ndata: 0\n");
    EXPECT_FALSE(host->sendMessage(instance, "{not json"));
}

TEST_F(HostTest, DestroyReportsHeldResources) {
    const PP_Instance instance = createTestView();
    resize(instance, 0, 0, 4, 4);
    const PP_Resource leaked = leakImageData(instance);
    ASSERT_NE(leaked, 0);
    // destroyInstance() reports what the instance still held. Exactly one entry means that the
    // view gave back everything else it had created.
    const std::vector<plugin_host::LeakedResource> held = host->destroyInstance(instance);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].resource, leaked);
    EXPECT_EQ(held[0].kind, "ImageData");
}

TEST_F(HostTest, BundleNameFromPlugInsFolder) {
    // The mangled form of GetBundleName() as libstdc++ tags functions returning its C++11
    // std::string. It is called in the bundle's copy, which finds its own name; the copy linked
    // into this process is tested below.
    auto name = reinterpret_cast<std::string (*)()>(dlsym(library, "_Z13GetBundleNameB5cxx11v"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name(), "VornTestView");
}

// The bundle name in this process's own copy of the framework: bundles
// without the key, or whose first MIME type is not registered, are skipped.
class LocalView : public PluginView {
    // The handlers do nothing, since the test only needs a view type that can be registered.
    void mouseDown(const MouseEvent&) const override {}
    void mouseUp(const MouseEvent&) const override {}
    void mouseMove(const MouseEvent&) const override {}
    void mouseDragged(const MouseEvent&) const override {}
};

TEST(BundleName, SkipsUnsupportedBundles) {
    // The first %s takes the executable name and the second an optional block of further keys. The
    // text is used as a printf format, so a literal percent sign added here would have to be
    // doubled.
    const std::string plist =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>%s</string>%s</dict></plist>";
    auto write = [&](const std::string& name, const std::string& mime) {
        char text[1024];
        std::snprintf(text, sizeof text, plist.c_str(), name.c_str(), mime.c_str());
        vorn::testing::writeFile("app/PlugIns/" + name + ".plugin/Contents/Info.plist", text);
    };
    write("NoTypes", "");
    write("Other", "<key>WebPluginMIMETypes</key><dict><key>application/x-other</key><dict/></dict>");
    write("Empty", "<key>WebPluginMIMETypes</key><dict/>");
    write("Mine", "<key>WebPluginMIMETypes</key><dict><key>application/x-local</key><dict/></dict>");
    // PlugIns lies beside Frameworks under app, so the lookup has to climb from the main bundle's
    // folder to reach the four bundles.
    setenv("VORN_MAIN_BUNDLE", vorn::testing::makeDir("app/Frameworks/Host.app").c_str(), 1);
    // Asked before anything is registered, so even Mine is skipped. The second call finds it,
    // which means the empty answer must not be remembered. The registration itself stays in the
    // shared manager for the rest of the process.
    EXPECT_EQ(GetBundleName(), "");
    PluginViewManager::sharedInstance()->registerPluginView<LocalView>("application/x-local");
    EXPECT_EQ(GetBundleName(), "Mine");
    EXPECT_FALSE(PluginViewManager::sharedInstance()->supports("application/x-other"));
}

TEST(BundleLoad, MissingBundleOrExportIsAnError) {
    plugin_host::PluginHost host;
    std::string error;
    // Each failure must return false and also name its cause in error, which is what the text
    // searches check.
    EXPECT_FALSE(host.load(vorn::testing::root() + "/None.plugin", error));
    EXPECT_NE(error.find("no bundle"), std::string::npos) << error;
    vorn::testing::writeFile(
        "NoEntry.plugin/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
        "<string>NoEntry</string></dict></plist>");
    vorn::testing::makeDir("NoEntry.plugin/Contents/MacOS");
    // The link's name has to equal CFBundleExecutable in the plist above, otherwise the load would
    // fail on a missing file and never reach the check for the entry function. An existing link of
    // that name makes symlink() fail.
    ASSERT_EQ(symlink(VORN_NO_ENTRY_MODULE,
                      (vorn::testing::root() + "/NoEntry.plugin/Contents/MacOS/NoEntry").c_str()),
              0);
    EXPECT_FALSE(host.load(vorn::testing::root() + "/NoEntry.plugin", error));
    EXPECT_NE(error.find("does not export PPP_InitializeModule"), std::string::npos) << error;
}

}  // namespace
}  // namespace framework_test

namespace framework_test {
namespace {

// Records results in the order the callbacks run. The vector behind user must outlive every
// pending callback, which the test ensures by draining the host before the vector goes out of
// scope.
void countCall(void* user, int32_t result) {
    auto* calls = static_cast<std::vector<int32_t>*>(user);
    calls->push_back(result);
}

// The host's contract as the framework relies on it: a released or unknown
// context leaves no context current, and every required callback runs, also
// when the operation fails.
TEST_F(HostTest, ContextsAndCallbacksOnFailure) {
    const PP_Instance instance = createTestView();
    PPB_GetInterface get = plugin_host::PluginHost::interfaces();
    auto* g3d = static_cast<const PPB_Graphics3D*>(get(PPB_GRAPHICS_3D_INTERFACE_1_0));
    auto* g2d = static_cast<const PPB_Graphics2D*>(get(PPB_GRAPHICS_2D_INTERFACE_1_2));
    auto* core = static_cast<const PPB_Core*>(get(PPB_CORE_INTERFACE_1_0));
    auto* loop = static_cast<const PPB_MessageLoop*>(get(PPB_MESSAGELOOP_INTERFACE_1_0));
    auto* binding = static_cast<const PPB_VornGLBinding*>(get(PPB_VORN_GLBINDING_INTERFACE));
    // Name and value pairs, closed by PP_GRAPHICS3DATTRIB_NONE; the reader relies on that end mark
    // because no length is passed.
    const int32_t attributes[] = {PP_GRAPHICS3DATTRIB_WIDTH, 4, PP_GRAPHICS3DATTRIB_HEIGHT, 4,
                                  PP_GRAPHICS3DATTRIB_NONE};
    const PP_Resource context = g3d->Create(instance, 0, attributes);
    ASSERT_NE(context, 0);
    EXPECT_EQ(g3d->Create(999, 0, attributes), 0);  // no such instance

    binding->SetCurrentContext(context);
    EXPECT_EQ(binding->GetCurrentContext(), context);
    // Setting an unknown id does not keep the previous context: the current one becomes 0.
    binding->SetCurrentContext(12345);
    EXPECT_EQ(binding->GetCurrentContext(), 0);
    binding->SetCurrentContext(context);
    // Drops the only reference, so the context is gone even though it was current. Setting the
    // same id again must then behave like any unknown id.
    core->ReleaseResource(context);
    EXPECT_EQ(binding->GetCurrentContext(), 0);
    binding->SetCurrentContext(context);
    EXPECT_EQ(binding->GetCurrentContext(), 0);

    std::vector<int32_t> calls;
    // The context was released above, yet the call reports pending and delivers the error through
    // the callback. Code that waits for its callback would hang if a failing call skipped it.
    EXPECT_EQ(g3d->SwapBuffers(context, PP_MakeCompletionCallback(countCall, &calls)),
              PP_OK_COMPLETIONPENDING);
    EXPECT_EQ(g2d->Flush(777, PP_MakeCompletionCallback(countCall, &calls)), PP_OK_COMPLETIONPENDING);
    // PostWork() answers PP_OK even for an unknown loop; the bad id shows up only as the
    // callback's result.
    EXPECT_EQ(loop->PostWork(888, PP_MakeCompletionCallback(countCall, &calls), 0), PP_OK);
    // The one valid request. Its delay of 5 ms puts it behind the three failures, which is why
    // PP_OK comes last in the expected list.
    EXPECT_EQ(loop->PostWork(loop->GetForMainThread(), PP_MakeCompletionCallback(countCall, &calls), 5),
              PP_OK);
    // A callback running inside the call could re-enter a caller that is not ready for it, so
    // nothing may have run before the drain.
    EXPECT_TRUE(calls.empty());  // never inside the call
    host->drain();
    EXPECT_EQ(calls, (std::vector<int32_t>{PP_ERROR_BADRESOURCE, PP_ERROR_BADRESOURCE, PP_ERROR_BADRESOURCE,
                                           PP_OK}));
}

}  // namespace
}  // namespace framework_test

namespace framework_test {
namespace {

// Two bundles in one process keep their own statics: a second copy of the
// test bundle starts its own image ids and answers with its own tables.
TEST_F(HostTest, SecondBundleSharesNoStatics) {
    // Two images from the first bundle move its counter on, so a counter shared with the second
    // copy could not give 0 below.
    void* mine = makeImage(0, 1, 1, nullptr, 4);
    void* next = makeImage(0, 1, 1, nullptr, 4);
    EXPECT_EQ(imageId(next), imageId(mine) + 1);
    // A real copy under another name is needed, because dlopen() of a file that is already loaded
    // returns the existing library with its existing statics.
    const std::string copy = vorn::testing::root() + "/Second";
    {
        // The inner block closes both streams before dlopen(), so all bytes have been written when
        // the copy is mapped.
        std::ifstream in(VORN_TEST_BUNDLE "/Contents/MacOS/VornTestView", std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // RTLD_LOCAL keeps the copy's symbols from being used to resolve those of libraries loaded
    // later.
    void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(second, nullptr) << dlerror();
    EXPECT_NE(dlsym(second, "PPP_GetInterface"), dlsym(library, "PPP_GetInterface"));
    auto make = reinterpret_cast<void* (*)(int, int, int, const uint8_t*, int)>(
        dlsym(second, "TestBundle_MakeImage"));
    auto id = reinterpret_cast<int (*)(void*)>(dlsym(second, "TestBundle_ImageId"));
    auto release = reinterpret_cast<void (*)(void*)>(dlsym(second, "TestBundle_ReleaseImage"));
    ASSERT_TRUE(make && id && release);
    void* theirs = make(0, 1, 1, nullptr, 4);
    // A fresh counter starts at 0, whatever the first bundle has handed out.
    EXPECT_EQ(id(theirs), 0);
    // Released through the copy that made it, so creation and release run in the same framework.
    release(theirs);
    void* after = makeImage(0, 1, 1, nullptr, 4);
    // The first bundle's counter goes on from its own last id, untouched by the image made in the
    // copy.
    EXPECT_EQ(imageId(after), imageId(next) + 1);
    for (void* image : {mine, next, after}) releaseImage(image);
    // The copy stays loaded, as bundles do for the life of the process.
}

}  // namespace
}  // namespace framework_test
