// The view of the test bundle: a VornPluginView that records what it is told.

#include "TestPluginView.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "plugins/framework/PluginInterfaces.h"
#include "plugins/framework/PluginModule.h"
#include "plugins/framework/PluginViewRegistration.h"
#include "plugins/framework/VornPluginView.h"

namespace {

std::mutex g_eventsMutex;
std::string g_events;
// Non-owning pointers: onCreate enters a view and its destructor takes it out. No lock guards the
// map.
std::map<PP_Instance, class TestPluginView*> g_views;  // main thread

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats before taking the lock, then appends text and newline under it, so lines from two
// threads never mix. Text beyond 511 characters is cut, but a cut line still gets its newline.
void record(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    g_events += line;
    g_events += '\n';
}

// True when bytes 4 to 7 and 40 to 47 of the event are all zero. The offsets are written by hand,
// so they must follow any change to the layout of MouseEvent.
bool zeroBytes(const MouseEvent& e) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    for (int i = 4; i < 8; ++i)
        if (p[i] != 0) return false;
    for (int i = 40; i < 48; ++i)
        if (p[i] != 0) return false;
    return true;
}

void recordMouse(const char* name, const MouseEvent& e) {
    record("%s type=%d x=%g y=%g dx=%g dy=%g zero=%d", name, e.type, e.x, e.y, e.movementX, e.movementY,
           zeroBytes(e) ? 1 : 0);
}

// Most overrides record first and then call the base, so their line comes before any that the base
// call causes. setDeviceScale, frameDidChange, completeFinishDisplaying and the three right-button
// handlers only record: the base version does not run.
class TestPluginView : public VornPluginView {
public:
    TestPluginView() { setChannelName(TEST_BUNDLE_CHANNEL); }
    ~TestPluginView() override {
        record("destructor");
        // Searches by pointer, not by instance, so an entry that a later view has taken over for
        // the same instance stays. erase returns the next iterator, which keeps the loop valid
        // after a removal.
        for (auto it = g_views.begin(); it != g_views.end();)
            it = it->second == this ? g_views.erase(it) : std::next(it);
    }
    void onCreate() override {
        // Entered before the base call, so the exports can already find the view while that runs.
        g_views[instance()] = this;
        record("onCreate");
        VornPluginView::onCreate();
    }
    void onDestroy() override {
        record("onDestroy");
        VornPluginView::onDestroy();
    }
    void onWindowLoad() override {
        record("onWindowLoad");
        VornPluginView::onWindowLoad();
    }
    void setFrame(const CGRect& f) override {
        record("setFrame %g %g %g %g", f.origin.x, f.origin.y, f.size.width, f.size.height);
        VornPluginView::setFrame(f);
    }
    void setDeviceScale(float scale) override { record("setDeviceScale %g", scale); }
    void frameSizeDidChange(const CGSize& n, const CGSize& o) override {
        record("frameSizeDidChange %g %g from %g %g", n.width, n.height, o.width, o.height);
        VornPluginView::frameSizeDidChange(n, o);
    }
    void frameDidChange(const CGRect& f) override {
        record("frameDidChange %g %g %g %g", f.origin.x, f.origin.y, f.size.width, f.size.height);
    }
    void completeFinishDisplaying(const Image* image) override {
        record("completeFinishDisplaying %d", image != nullptr ? image->id() : -1);
    }
    void mouseDown(const MouseEvent& e) const override {
        recordMouse("mouseDown", e);
        VornPluginView::mouseDown(e);
    }
    void mouseUp(const MouseEvent& e) const override {
        recordMouse("mouseUp", e);
        VornPluginView::mouseUp(e);
    }
    void mouseMove(const MouseEvent& e) const override {
        recordMouse("mouseMove", e);
        VornPluginView::mouseMove(e);
    }
    void mouseDragged(const MouseEvent& e) const override {
        recordMouse("mouseDragged", e);
        VornPluginView::mouseDragged(e);
    }
    void rightMouseDown(const MouseEvent& e) const override { recordMouse("rightMouseDown", e); }
    void rightMouseUp(const MouseEvent& e) const override { recordMouse("rightMouseUp", e); }
    void rightMouseDragged(const MouseEvent& e) const override { recordMouse("rightMouseDragged", e); }
    void mouseEnter(const MouseEvent& e) const override {
        recordMouse("mouseEnter", e);
        VornPluginView::mouseEnter(e);
    }
    void mouseExit(const MouseEvent& e) const override {
        recordMouse("mouseExit", e);
        VornPluginView::mouseExit(e);
    }
    void OnChannelConnected(const Tessel* channel, int peerPid) override {
        // The base goes first here, so "connected" is recorded only once its handling has
        // returned.
        VornPluginView::OnChannelConnected(channel, peerPid);
        record("connected");
    }
    void OnChannelDisconnected(const Tessel* channel) override {
        VornPluginView::OnChannelDisconnected(channel);
        record("disconnected");
    }
    // Whether the frame was taken shows in the image ids: a taken frame made
    // one Image between the two probes.
    void handleData(const void* data, int length, unsigned type) override {
        // With a first probe of id 7, a taken frame gets 8 and the second probe 9, a difference of
        // 2; a dropped frame leaves 8 and a difference of 1. This holds only while nothing else
        // makes an Image in between.
        Image before(nullptr, 0, 0, 0, 0);
        VornPluginView::handleData(data, length, type);
        Image after(nullptr, 0, 0, 0, 0);
        record("handleData type=%08x len=%d %s", type, length,
               after.id() - before.id() == 2 ? "taken" : "dropped");
    }
};

// Null before onCreate and after the destructor; the exports turn that into false or 0. The
// pointer carries no reference.
TestPluginView* viewOf(PP_Instance instance) {
    auto it = g_views.find(instance);
    return it == g_views.end() ? nullptr : it->second;
}

PluginView* createTestPluginView() { return new (std::nothrow) TestPluginView(); }
const PluginViewRegistration g_registration(TEST_BUNDLE_MIME, createTestPluginView);

}  // namespace

char* TestBundle_TakeEvents() {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    // Copy and clear share one lock, so a line recorded meanwhile lands in the next take. With
    // nothing recorded the result is an empty string.
    char* copy = strdup(g_events.c_str());
    g_events.clear();
    return copy;
}

void* TestBundle_MakeImage(int format, int width, int height, const uint8_t* data, int size) {
    // Image takes the data and size first and the format last, unlike this export; swapped ints
    // would still compile.
    return new Image(data, size, width, height, format);
}
int TestBundle_ImageId(void* image) { return static_cast<Image*>(image)->id(); }
long TestBundle_ImageRefs(void* image) {
    return static_cast<long>(static_cast<Image*>(image)->m_referCount.load());
}
void TestBundle_ReleaseImage(void* image) { ReferRelease(static_cast<Image*>(image)); }

bool TestBundle_ShowImage(PP_Instance instance, void* image) {
    TestPluginView* view = viewOf(instance);
    if (view == nullptr) return false;
    // This reference is for the view, so the caller keeps its own and must still release it. It is
    // taken after the lookup, so a missing view leaves the count unchanged.
    ReferRetain(static_cast<Image*>(image));
    view->setImage(static_cast<Image*>(image));
    view->setNeedsDisplay();
    return true;
}

bool TestBundle_SetStretchMode(PP_Instance instance, int mode) {
    TestPluginView* view = viewOf(instance);
    if (view == nullptr) return false;
    view->setStretchMode(static_cast<StretchMode>(mode));
    return true;
}

bool TestBundle_Stop(PP_Instance instance) {
    TestPluginView* view = viewOf(instance);
    if (view == nullptr) return false;
    view->onSop();
    return true;
}

long TestBundle_ViewRefs(PP_Instance instance) {
    TestPluginView* view = viewOf(instance);
    // 0 means that no view is registered for the instance, as after its destruction.
    return view == nullptr ? 0 : static_cast<long>(view->m_referCount.load());
}

PP_Resource TestBundle_LeakImageData(PP_Instance instance) {
    const PP_Size size = {2, 2};
    // PP_TRUE asks for zeroed pixels. The caller gets the only record of the resource id.
    return g_image_data_interface->Create(instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL, &size, PP_TRUE);
}
