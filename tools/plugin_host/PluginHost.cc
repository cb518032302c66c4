/*
 * Loads a plugin bundle as a shared library, hands it a table of host functions through
 * GetInterface, and drives its instances with views, input and JSON messages. The plugin refers to
 * resources and vars by number; both live in maps in Impl, are reference counted, and share one
 * recursive mutex with the instance records. A flush or swap of a 2D or 3D device puts its picture
 * into the record of the instance it is bound to, where lastFrame() and snapshot() read it.
 * Completion callbacks run later, from the message loop. The order of use is construct, load(),
 * createInstance(), events, destroyInstance().
 */
#include "plugin_host/PluginHost.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <dlfcn.h>
#include <json/json.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "CoreFoundation/CoreFoundation.h"

#ifndef GL_PACK_REVERSE_ROW_ORDER_ANGLE
#define GL_PACK_REVERSE_ROW_ORDER_ANGLE 0x93A4
#endif

// Under AddressSanitizer, in every process that runs the host (and so Mesa):
// the sanitizer's tracking of dynamic TLS blocks (its __tls_get_addr
// interceptor) misreads some of the blocks of the libraries Mesa loads, and
// the leak check at exit then scans a range that is no memory and crashes,
// depending on where those blocks happen to lie. ASAN_OPTIONS still decides.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace plugin_host {

namespace {

// The interface functions are plain C function pointers with no host argument, so they reach the
// host through these two. The constructor sets them and the destructor clears them, which allows
// for one host at a time: a second one would take over the calls meant for the first.
PluginHost* g_host = nullptr;
PluginHost::Impl* g_impl = nullptr;

// --- EGL: one surfaceless display per process, never terminated ---------
// (terminating it unloads the driver under the leak checker's feet).

struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    // Set at a swap rather than when the display is opened: the GL extension list can only be read
    // with a context current, and there is none yet at that point.
    bool reverseRows = false;
    // Set last, once a display and a config have been found. While it is false, Graphics3D_Create
    // returns 0 and makeCurrent() leaves EGL alone.
    bool ok = false;
};

// The static initializer runs once, even if two threads arrive together. A failure is kept too:
// later calls get the same Display with `ok` false instead of a new attempt.
Display& eglDisplay() {
    static Display d = [] {
        Display out;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return out;
        // The surfaceless platform needs no window system, so contexts draw into pbuffers and
        // pictures leave through glReadPixels.
        out.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (out.display == EGL_NO_DISPLAY || !eglInitialize(out.display, nullptr, nullptr)) return out;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig can succeed and still match nothing, so the count has to be tested as
        // well as the return value.
        if (!eglChooseConfig(out.display, attributes, &out.config, 1, &count) || count < 1) return out;
        out.ok = true;
        return out;
    }();
    return d;
}

// --- Resources -------------------------------------------------------------

struct Resource {
    // The resource map owns its objects through this base type. Without a virtual destructor,
    // erasing a 3D device would not free its EGL context and surface.
    virtual ~Resource() = default;
    // Type tag that Impl::get() compares before it casts. It must name the real derived type, so
    // whoever creates a resource sets it before calling add().
    std::string kind;
    // The owner, by which resourcesOf() finds what an instance still holds. It stays 0 for the
    // host's own message loop.
    PP_Instance instance = 0;
    // The first reference belongs to whoever receives the id from add().
    int refs = 1;
};

struct ViewResource : Resource {
    PP_Rect rect;
    float scale;
};

struct InputResource : Resource {
    InputEventSpec input;
};

struct ImageDataResource : Resource {
    PP_ImageDataFormat format;
    PP_Size size;
    std::vector<uint8_t> pixels;  // stride 4 x width
};

struct Graphics2DResource : Resource {
    PP_Size size;
    // In RGBA byte order, whatever the order of the image it was filled from.
    std::vector<uint8_t> rgba;
};

struct Graphics3DResource : Resource {
    // Also runs for a device whose creation failed halfway, hence the tests for missing handles.
    // release() takes the context out of use before it gets here.
    ~Graphics3DResource() override {
        Display& d = eglDisplay();
        if (surface != EGL_NO_SURFACE) eglDestroySurface(d.display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(d.display, context);
    }
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // The size after clamping in makeSurface(), which is the size a swap reads back; it can differ
    // from what the plugin asked for.
    int width = 1;
    int height = 1;
    // The buffer of the frame shown before the last one: the next read-back
    // goes into it, so a swap neither allocates nor clears a frame.
    std::vector<uint8_t> spare;
};

struct MessageLoopResource : Resource {};

// --- Vars ------------------------------------------------------------------

struct VarObject {
    PP_VarType type = PP_VARTYPE_UNDEFINED;
    std::string text;
    // The object owns one reference to each var stored here and in `elements`; varRelease() gives
    // them back when the object goes.
    std::vector<std::pair<std::string, PP_Var>> entries;  // dictionary, in insertion order
    std::vector<PP_Var> elements;                         // array
    int refs = 1;
};

// For these types a PP_Var holds an id into Impl::vars. Other types carry their value in the
// PP_Var itself, so adding or releasing a reference to them does nothing.
bool isRefType(PP_VarType t) {
    return t == PP_VARTYPE_STRING || t == PP_VARTYPE_ARRAY || t == PP_VARTYPE_DICTIONARY;
}

struct InstanceRecord {
    // Attribute strings are kept here because createInstance() passes the plugin pointers into
    // them, which then stay good for as long as the record does.
    std::vector<std::string> names, values;
    // The device whose flushes and swaps become this instance's frames, or 0 for none. It holds no
    // reference; release() resets it when the device goes.
    PP_Resource bound = 0;
    Frame frame;
    uint64_t frames = 0;
    std::vector<std::string> posted;
    int cursor = 0;
    uint32_t filter = 0;
    // False once the plugin has refused or the host has destroyed the instance. The record itself
    // stays in the map, so its frames and messages can still be read.
    bool alive = true;
};

}  // namespace

struct PluginHost::Impl {
    PluginHost* host;
    void* library = nullptr;
    PP_InitializeModule_Func initialize = nullptr;
    PP_GetInterface_Func getInterface = nullptr;
    // Null also tells the destructor that there is no initialized module to shut down; load()
    // clears it when a symbol is missing or initialization fails.
    PP_ShutdownModule_Func shutdown = nullptr;

    // Recursive because interface functions hold it while they call get(), varAddRef() or
    // makeCurrent(), which lock it again. It is not held while the plugin's own entry points are
    // called.
    mutable std::recursive_mutex mutex;  // resources, vars, instances
    std::map<PP_Resource, std::unique_ptr<Resource>> resources;
    // Ids count up from 1, so 0 can stand for "no resource" throughout. The same holds for vars
    // and instances below.
    PP_Resource nextResource = 1;
    std::map<int64_t, VarObject> vars;
    int64_t nextVar = 1;
    std::map<PP_Instance, InstanceRecord> instances;
    PP_Instance nextInstance = 1;
    PP_Resource mainLoop = 0;
    // The id last made current by makeCurrent(), or 0. EGL knows its own handles but not these
    // ids, which are what the plugin asks for.
    PP_Resource currentContext = 0;
    // Counts flush, swap, resize and set-current calls that named a device which is gone or of
    // another kind. Context 0 is a valid request and is not counted.
    uint64_t staleDeviceCalls = 0;

    template <typename T>
    T* get(PP_Resource id, const char* kind) {
        // Null for an unknown id and for a resource of another kind; the comparison of kinds is
        // what makes the static_cast valid. The pointer carries no reference, so it is good only
        // until the resource is released.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = resources.find(id);
        if (it == resources.end() || it->second->kind != kind) return nullptr;
        return static_cast<T*>(it->second.get());
    }

    PP_Resource add(std::unique_ptr<Resource> resource) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        PP_Resource id = nextResource++;
        resources[id] = std::move(resource);
        return id;
    }

    void addRef(PP_Resource id) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = resources.find(id);
        if (it != resources.end()) ++it->second->refs;
    }

    void release(PP_Resource id) {
        // Declared outside the locked block so that the resource is destroyed after the lock taken
        // here has been given up.
        std::unique_ptr<Resource> gone;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            auto it = resources.find(id);
            // An unknown id is ignored. With refs at 2 the first release leaves 1 and returns
            // here; the second reaches 0 and goes on to remove the resource.
            if (it == resources.end() || --it->second->refs > 0) return;
            gone = std::move(it->second);
            resources.erase(it);
            // The context has to stop being current before `gone` is destroyed, because EGL puts
            // off destroying a context or surface that is still in use.
            if (currentContext == id) makeCurrent(0);
            // Clears the bindings to the dead id, so no record goes on naming a device that no
            // longer exists.
            for (auto& entry : instances)
                if (entry.second.bound == id) entry.second.bound = 0;
        }
    }

    // Null for an unknown, refused or destroyed instance. It takes no lock, so the caller must
    // hold the mutex. The pointer stays good when other instances are added, as map nodes do not
    // move.
    InstanceRecord* instance(PP_Instance id) {
        auto it = instances.find(id);
        return it == instances.end() || !it->second.alive ? nullptr : &it->second;
    }

    // A released or unknown context leaves no context current.
    void makeCurrent(PP_Resource id) {
        Display& d = eglDisplay();
        auto* g = get<Graphics3DResource>(id, "Graphics3D");
        // Id 0 lands here too, since no resource has that number; makeCurrent(0) is therefore the
        // way to unbind.
        if (g == nullptr) {
            if (d.ok) eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            currentContext = 0;
            return;
        }
        // Making the current context current again would only cost a flush.
        if (id == currentContext && eglGetCurrentContext() == g->context &&
            eglGetCurrentSurface(EGL_DRAW) == g->surface)
            return;
        // EGL keeps a current context per thread, while currentContext is one per host. That is
        // why the test above also asks EGL about the calling thread, and about the surface, which
        // a resize replaces.
        eglMakeCurrent(d.display, g->surface, g->surface, g->context);
        currentContext = id;
    }

    // Vars.
    PP_Var makeRefVar(PP_VarType type, VarObject object) {
        // Stores the object under a new id and returns a PP_Var naming it. The object's single
        // reference goes to the caller, who must release it or hand it on to a containing array or
        // dictionary.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        object.type = type;
        const int64_t id = nextVar++;
        vars.emplace(id, std::move(object));
        PP_Var v;
        v.type = type;
        v.padding = 0;
        v.value.as_id = id;
        return v;
    }
    // Null for types without an id, for ids that are gone, and for a PP_Var whose type differs
    // from that of the stored object. It takes no lock, so call it with the mutex held.
    VarObject* var(PP_Var v) {
        if (!isRefType(v.type)) return nullptr;
        auto it = vars.find(v.value.as_id);
        return it == vars.end() || it->second.type != v.type ? nullptr : &it->second;
    }
    void varAddRef(PP_Var v) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (VarObject* o = var(v)) ++o->refs;
    }
    // Drops one reference and, at zero, also the references the object held. Releasing an array
    // that is the sole owner of two strings erases the array first, then each string in the
    // recursive calls.
    void varRelease(PP_Var v) {
        std::vector<PP_Var> children;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            VarObject* o = var(v);
            if (o == nullptr || --o->refs > 0) return;
            // The children are copied out because erasing the object destroys the lists that name
            // them.
            for (auto& e : o->entries) children.push_back(e.second);
            for (auto& e : o->elements) children.push_back(e);
            vars.erase(v.value.as_id);
        }
        for (PP_Var c : children) varRelease(c);
    }

    // Builds a var tree whose root reference belongs to the caller. Releasing the root is enough
    // to free the tree, unless the plugin took references of its own.
    PP_Var fromJson(const Json::Value& value) {
        switch (value.type()) {
            case Json::nullValue: {
                PP_Var v = PP_MakeUndefined();
                v.type = PP_VARTYPE_NULL;
                return v;
            }
            case Json::booleanValue:
                return PP_MakeBool(value.asBool() ? PP_TRUE : PP_FALSE);
            case Json::intValue:
            case Json::uintValue:
                // A number outside the int32 range becomes a double: 7 arrives as an int32,
                // 3000000000 as the double 3000000000.0.
                if (value.isInt()) return PP_MakeInt32(value.asInt());
                return PP_MakeDouble(value.asDouble());
            case Json::realValue:
                return PP_MakeDouble(value.asDouble());
            case Json::stringValue: {
                VarObject o;
                o.text = value.asString();
                return makeRefVar(PP_VARTYPE_STRING, std::move(o));
            }
            case Json::arrayValue: {
                VarObject o;
                // A new child starts with one reference, and that one passes to the array, so no
                // varAddRef() is needed. Dictionary entries below work the same way.
                for (const auto& element : value) o.elements.push_back(fromJson(element));
                return makeRefVar(PP_VARTYPE_ARRAY, std::move(o));
            }
            case Json::objectValue: {
                VarObject o;
                for (const auto& name : value.getMemberNames())
                    o.entries.emplace_back(name, fromJson(value[name]));
                return makeRefVar(PP_VARTYPE_DICTIONARY, std::move(o));
            }
        }
        return PP_MakeUndefined();
    }

    // The mutex stays held through the recursion, so other threads cannot change the tree halfway.
    // Undefined and null vars, and strings whose id is gone, come out as JSON null; an array or
    // dictionary whose id is gone comes out empty.
    Json::Value toJson(PP_Var v) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        switch (v.type) {
            case PP_VARTYPE_BOOL:
                return Json::Value(v.value.as_bool == PP_TRUE);
            case PP_VARTYPE_INT32:
                return Json::Value(v.value.as_int);
            case PP_VARTYPE_DOUBLE:
                return Json::Value(v.value.as_double);
            case PP_VARTYPE_STRING:
                if (VarObject* o = var(v)) return Json::Value(o->text);
                break;
            case PP_VARTYPE_ARRAY: {
                Json::Value out(Json::arrayValue);
                if (VarObject* o = var(v))
                    for (PP_Var e : o->elements) out.append(toJson(e));
                return out;
            }
            case PP_VARTYPE_DICTIONARY: {
                Json::Value out(Json::objectValue);
                if (VarObject* o = var(v))
                    for (auto& e : o->entries) out[e.first] = toJson(e.second);
                return out;
            }
            default:
                break;
        }
        return Json::Value();
    }

    // Keeps a copy of a frame for the instance the device is bound to.
    // Keeps `frame` as the instance's last frame when `device` is bound to
    // it; `frame` then holds the frame it replaced.
    void showFrame(PP_Instance id, PP_Resource device, Frame& frame) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        InstanceRecord* record = instance(id);
        // A device that is not bound may still flush or swap: the picture is then not kept and not
        // counted, and `frame` is left as it was.
        if (record == nullptr || record->bound != device) return;
        // Swapping instead of copying hands the old pixel buffer back to the caller, which lets a
        // 3D swap use it again.
        std::swap(record->frame, frame);
        ++record->frames;
    }
};

// --- Interface functions -----------------------------------------------------

namespace {

// Dereferences g_impl without a test, so the interface functions may run only while a PluginHost
// exists.
PluginHost::Impl& impl();

// Core
void Core_AddRefResource(PP_Resource r) { impl().addRef(r); }
void Core_ReleaseResource(PP_Resource r) { impl().release(r); }
PP_TimeTicks Core_GetTimeTicks() {
    // Seconds as a double from a clock that does not jump when the system time is set. The
    // starting point is arbitrary, so only differences between two readings mean something.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
void Core_CallOnMainThread(int32_t delay, PP_CompletionCallback cb, int32_t result) {
    if (cb.func == nullptr) return;
    // The callback struct is captured by value, since the plugin's own copy may be gone by the
    // time the loop runs the task.
    g_host->loop().post([cb, result] { cb.func(cb.user_data, result); }, delay);
}
PP_Bool Core_IsMainThread() { return g_host->loop().isMainThread() ? PP_TRUE : PP_FALSE; }
const PPB_Core kCore = {Core_AddRefResource, Core_ReleaseResource, Core_GetTimeTicks, Core_CallOnMainThread,
                        Core_IsMainThread};

// Runs a required callback later on the main thread.
void complete(PP_CompletionCallback cb, int32_t result) {
    // Posting rather than calling keeps the plugin from being re-entered inside its own flush or
    // swap call.
    if (cb.func != nullptr) g_host->loop().post([cb, result] { cb.func(cb.user_data, result); });
}

// Instance
PP_Bool Instance_BindGraphics(PP_Instance instance, PP_Resource device) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    InstanceRecord* record = i.instance(instance);
    // Looked up in the map directly, not through get(), because two kinds of device are acceptable
    // here.
    auto it = i.resources.find(device);
    if (record == nullptr) return PP_FALSE;
    if (device == 0) {
        record->bound = 0;
        return PP_TRUE;
    }
    // A device can be bound only to the instance it was created for. A refused call leaves the
    // earlier binding in place.
    if (it == i.resources.end() || it->second->instance != instance ||
        (it->second->kind != "Graphics3D" && it->second->kind != "Graphics2D"))
        return PP_FALSE;
    record->bound = device;
    return PP_TRUE;
}
const PPB_Instance kInstance = {Instance_BindGraphics};

// ImageData
PP_Resource ImageData_Create(PP_Instance instance, PP_ImageDataFormat format, const PP_Size* size, PP_Bool) {
    auto& i = impl();
    // The limit bounds the allocation below: the largest image, 16384 x 16384 at 4 bytes a pixel,
    // takes 1 GiB.
    if (size == nullptr || size->width <= 0 || size->height <= 0 || size->width > 16384 ||
        size->height > 16384)
        return 0;
    if (format != PP_IMAGEDATAFORMAT_BGRA_PREMUL && format != PP_IMAGEDATAFORMAT_RGBA_PREMUL) return 0;
    {
        // Locked just for the check. The pixel buffer is allocated without the lock, and add()
        // takes it again.
        std::lock_guard<std::recursive_mutex> lock(i.mutex);
        if (i.instance(instance) == nullptr) return 0;
    }
    auto r = std::make_unique<ImageDataResource>();
    r->kind = "ImageData";
    r->instance = instance;
    r->format = format;
    r->size = *size;
    // Pixels start out as zero whatever the last argument says; that argument is not used.
    r->pixels.assign(static_cast<size_t>(size->width) * size->height * 4, 0);
    return i.add(std::move(r));
}
PP_Bool ImageData_Describe(PP_Resource image, PP_ImageDataDesc* desc) {
    auto* r = impl().get<ImageDataResource>(image, "ImageData");
    if (r == nullptr || desc == nullptr) return PP_FALSE;
    desc->format = r->format;
    desc->size = r->size;
    desc->stride = r->size.width * 4;
    return PP_TRUE;
}
void* ImageData_Map(PP_Resource image) {
    auto* r = impl().get<ImageDataResource>(image, "ImageData");
    // Points straight at the stored pixels, so writes take effect at once and Unmap has nothing to
    // do. The buffer is not resized after creation, so the pointer lasts until the image is
    // released.
    return r == nullptr ? nullptr : r->pixels.data();
}
void ImageData_Unmap(PP_Resource) {}
const PPB_ImageData kImageData = {ImageData_Create, ImageData_Describe, ImageData_Map, ImageData_Unmap};

// Graphics2D
PP_Resource Graphics2D_Create(PP_Instance instance, const PP_Size* size, PP_Bool) {
    auto& i = impl();
    if (size == nullptr || size->width <= 0 || size->height <= 0 || size->width > 16384 ||
        size->height > 16384)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(i.mutex);
        if (i.instance(instance) == nullptr) return 0;
    }
    auto r = std::make_unique<Graphics2DResource>();
    r->kind = "Graphics2D";
    r->instance = instance;
    r->size = *size;
    r->rgba.assign(static_cast<size_t>(size->width) * size->height * 4, 0);
    return i.add(std::move(r));
}
void Graphics2D_ReplaceContents(PP_Resource graphics, PP_Resource image) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    auto* g = i.get<Graphics2DResource>(graphics, "Graphics2D");
    auto* d = i.get<ImageDataResource>(image, "ImageData");
    // Sizes must match exactly; otherwise the call does nothing and the plugin is not told.
    if (g == nullptr || d == nullptr || d->size.width != g->size.width || d->size.height != g->size.height)
        return;
    // Changes the device's own picture only. Nothing reaches the instance until the next
    // Graphics2D_Flush.
    g->rgba = d->pixels;
    // Exchanges the first and third byte of each pixel: B, G, R, A = 10, 20, 30, 255 becomes R, G,
    // B, A = 30, 20, 10, 255. The image keeps its own order, as this works on the copy.
    if (d->format == PP_IMAGEDATAFORMAT_BGRA_PREMUL)
        for (size_t p = 0; p < g->rgba.size(); p += 4) std::swap(g->rgba[p], g->rgba[p + 2]);
}
// Flush and SwapBuffers: `show` puts the device's frame on its instance
// under the host's lock; the callback completes later in every case, with
// PP_ERROR_BADRESOURCE for a device that is not of that kind.
template <typename Device, typename Show>
int32_t showAndComplete(PP_Resource device, const char* kind, PP_CompletionCallback cb, Show show) {
    auto& i = impl();
    int32_t result = PP_OK;
    {
        std::lock_guard<std::recursive_mutex> lock(i.mutex);
        auto* d = i.get<Device>(device, kind);
        if (d == nullptr) {
            result = PP_ERROR_BADRESOURCE;
            ++i.staleDeviceCalls;
        } else
            show(i, *d);
    }
    // Posted after the lock is released. The return value says "pending" even for a bad device, so
    // the plugin learns of the error from the callback's result.
    complete(cb, result);
    return PP_OK_COMPLETIONPENDING;
}

int32_t Graphics2D_Flush(PP_Resource graphics, PP_CompletionCallback cb) {
    return showAndComplete<Graphics2DResource>(graphics, "Graphics2D", cb,
                                               [graphics](PluginHost::Impl& i, Graphics2DResource& g) {
                                                   Frame frame;
                                                   frame.width = g.size.width;
                                                   frame.height = g.size.height;
                                                   // A copy, because the device keeps its contents
                                                   // after a flush and the plugin may replace them
                                                   // again later.
                                                   frame.rgba = g.rgba;
                                                   i.showFrame(g.instance, graphics, frame);
                                               });
}
const PPB_Graphics2D kGraphics2D = {Graphics2D_Create, Graphics2D_ReplaceContents, Graphics2D_Flush};

// Graphics3D
bool makeSurface(Graphics3DResource* g, int width, int height) {
    Display& d = eglDisplay();
    // Clamps each side to 1..8192, so a request for 0 x 9000 gives 1 x 8192. Negative sizes from a
    // creation attribute end up as 1 as well.
    g->width = std::max(1, std::min(width, 8192));
    g->height = std::max(1, std::min(height, 8192));
    const EGLint attributes[] = {EGL_WIDTH, g->width, EGL_HEIGHT, g->height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(d.display, d.config, attributes);
    if (surface == EGL_NO_SURFACE) return false;
    if (g->surface != EGL_NO_SURFACE) eglDestroySurface(d.display, g->surface);
    g->surface = surface;
    return true;
}

PP_Resource Graphics3D_Create(PP_Instance instance, PP_Resource, const int32_t attributes[]) {
    auto& i = impl();
    Display& d = eglDisplay();
    if (!d.ok) return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(i.mutex);
        if (i.instance(instance) == nullptr) return 0;
    }
    int width = 1, height = 1;
    // The list holds key and value pairs, hence the step of two: {WIDTH, 640, HEIGHT, 480, NONE}
    // gives 640 x 480. Other keys are skipped, and a null list leaves the size at 1 x 1.
    for (int n = 0; attributes != nullptr && attributes[n] != PP_GRAPHICS3DATTRIB_NONE && n < 64; n += 2) {
        if (attributes[n] == PP_GRAPHICS3DATTRIB_WIDTH) width = attributes[n + 1];
        if (attributes[n] == PP_GRAPHICS3DATTRIB_HEIGHT) height = attributes[n + 1];
    }
    auto g = std::make_unique<Graphics3DResource>();
    g->kind = "Graphics3D";
    g->instance = instance;
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    g->context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, contextAttributes);
    // Returning here destroys `g`, and its destructor frees the context if that much had been
    // created.
    if (g->context == EGL_NO_CONTEXT || !makeSurface(g.get(), width, height)) return 0;
    return i.add(std::move(g));
}

int32_t Graphics3D_ResizeBuffers(PP_Resource context, int32_t width, int32_t height) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    auto* g = i.get<Graphics3DResource>(context, "Graphics3D");
    if (g == nullptr) {
        ++i.staleDeviceCalls;
        return PP_ERROR_BADRESOURCE;
    }
    if (width < 0 || height < 0) return PP_ERROR_BADARGUMENT;
    const bool wasCurrent = i.currentContext == context;
    // The old surface must not be current when makeSurface() destroys it. Unbinding also sets
    // currentContext to 0, so the makeCurrent() below really binds the new surface instead of
    // taking its shortcut.
    if (wasCurrent) i.makeCurrent(0);
    const bool ok = makeSurface(g, width, height);
    if (wasCurrent) i.makeCurrent(context);
    return ok ? PP_OK : PP_ERROR_NOMEMORY;
}

int32_t Graphics3D_SwapBuffers(PP_Resource context, PP_CompletionCallback cb) {
    return showAndComplete<Graphics3DResource>(
        context, "Graphics3D", cb, [context](PluginHost::Impl& i, Graphics3DResource& g) {
            // The plugin may swap one context while another is current. The one it had is
            // remembered and put back after the read-back, or nothing is made current if it had
            // none.
            const PP_Resource previous = i.currentContext;
            if (previous != context) i.makeCurrent(context);
            // Asked once per process, and only after makeCurrent() above, since glGetString gives
            // no answer without a current context.
            static const bool reverseRows = [] {
                const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
                return extensions != nullptr &&
                       std::strstr(extensions, "GL_ANGLE_pack_reverse_row_order") != nullptr;
            }();
            eglDisplay().reverseRows = reverseRows;
            Frame frame;
            frame.width = g.width;
            frame.height = g.height;
            // Two buffers per device go round. At a steady size with the device bound, the first
            // swap and the second each allocate one; the second gets the first's buffer back from
            // showFrame(), and the third reads into it. resize() does nothing when the size is
            // unchanged.
            frame.rgba.swap(g.spare);
            frame.rgba.resize(static_cast<size_t>(g.width) * g.height * 4);
            // Rows must follow each other without padding to fit the buffer. Had the plugin set an
            // alignment of 8, a row of 3 pixels would take 16 bytes instead of 12 and the read
            // would run past the end.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            if (eglDisplay().reverseRows) {
                glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, 1);
                glReadPixels(0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
                // Switched off again so that the plugin's own glReadPixels calls keep the usual
                // row order.
                glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, 0);
            } else {
                // GL delivers the bottom row first, while a Frame has its top row first. The rows
                // are therefore copied in reverse: at height 3, row 0 of the frame comes from row
                // 2 of the read-back.
                std::vector<uint8_t> rows(frame.rgba.size());
                glReadPixels(0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
                const size_t stride = static_cast<size_t>(g.width) * 4;
                for (int y = 0; y < g.height; ++y)
                    std::memcpy(&frame.rgba[y * stride], &rows[(g.height - 1 - y) * stride], stride);
            }
            if (previous != context) i.makeCurrent(previous);
            i.showFrame(g.instance, context, frame);
            // After showFrame() this is the buffer of the replaced frame, or this frame's own
            // buffer if the device was not bound. Either one serves for the next swap.
            g.spare.swap(frame.rgba);
        });
}
const PPB_Graphics3D kGraphics3D = {Graphics3D_Create, Graphics3D_ResizeBuffers, Graphics3D_SwapBuffers};

// View
PP_Bool View_GetRect(PP_Resource view, PP_Rect* rect) {
    auto* r = impl().get<ViewResource>(view, "View");
    if (r == nullptr || rect == nullptr) return PP_FALSE;
    *rect = r->rect;
    return PP_TRUE;
}
float View_GetDeviceScale(PP_Resource view) {
    auto* r = impl().get<ViewResource>(view, "View");
    // An unknown view reports a scale of 1, so a plugin that multiplies by it keeps its size.
    return r == nullptr ? 1.0f : r->scale;
}
const PPB_View kView = {View_GetRect, View_GetDeviceScale};

// Input
int32_t Input_RequestFiltering(PP_Instance instance, uint32_t classes) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    InstanceRecord* record = i.instance(instance);
    if (record == nullptr) return PP_ERROR_BADARGUMENT;
    // The mask is recorded for inputFilter() and nothing more: sendInput() delivers events
    // whatever it says.
    record->filter = classes;
    return PP_OK;
}
PP_InputEvent_Type Input_GetType(PP_Resource event) {
    auto* r = impl().get<InputResource>(event, "InputEvent");
    return r == nullptr ? PP_INPUTEVENT_TYPE_UNDEFINED : r->input.type;
}
const PPB_InputEvent kInput = {Input_RequestFiltering, Input_GetType};

// The mouse and keyboard getters accept any InputEvent resource and read the matching field of its
// spec, without looking at the event's type. An unknown id gives none, zero or (0, 0).
PP_InputEvent_MouseButton Mouse_GetButton(PP_Resource event) {
    auto* r = impl().get<InputResource>(event, "InputEvent");
    return r == nullptr ? PP_INPUTEVENT_MOUSEBUTTON_NONE : r->input.button;
}
PP_Point Mouse_GetPosition(PP_Resource event) {
    auto* r = impl().get<InputResource>(event, "InputEvent");
    return r == nullptr ? PP_Point{0, 0} : r->input.position;
}
PP_Point Mouse_GetMovement(PP_Resource event) {
    auto* r = impl().get<InputResource>(event, "InputEvent");
    return r == nullptr ? PP_Point{0, 0} : r->input.movement;
}
const PPB_MouseInputEvent kMouse = {Mouse_GetButton, Mouse_GetPosition, Mouse_GetMovement};

PP_Bool Cursor_SetCursor(PP_Instance instance, PP_MouseCursor_Type type, PP_Resource, const PP_Point*) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    InstanceRecord* record = i.instance(instance);
    if (record == nullptr) return PP_FALSE;
    // Only the type is kept, for lastCursorType(); the custom image and hot spot are ignored.
    record->cursor = type;
    return PP_TRUE;
}
const PPB_MouseCursor kCursor = {Cursor_SetCursor};

uint32_t Keyboard_GetKeyCode(PP_Resource event) {
    auto* r = impl().get<InputResource>(event, "InputEvent");
    return r == nullptr ? 0 : r->input.keyCode;
}
const PPB_KeyboardInputEvent kKeyboard = {Keyboard_GetKeyCode};

// Var
void Var_AddRef(PP_Var v) { impl().varAddRef(v); }
void Var_Release(PP_Var v) { impl().varRelease(v); }
PP_Var Var_FromUtf8(const char* data, uint32_t length) {
    VarObject o;
    // The text is taken by length, so it may contain zero bytes. Null data gives an empty string
    // whatever the length says.
    if (data != nullptr) o.text.assign(data, length);
    return impl().makeRefVar(PP_VARTYPE_STRING, std::move(o));
}
const char* Var_ToUtf8(PP_Var v, uint32_t* length) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    VarObject* o = v.type == PP_VARTYPE_STRING ? i.var(v) : nullptr;
    if (length != nullptr) *length = o == nullptr ? 0 : static_cast<uint32_t>(o->text.size());
    // Points into the stored text, which does not change after creation, so it is good until the
    // var's last reference goes. The length leaves out the terminating zero.
    return o == nullptr ? nullptr : o->text.c_str();
}
const PPB_Var kVar = {Var_AddRef, Var_Release, Var_FromUtf8, Var_ToUtf8};

PP_Var Dictionary_Create() { return impl().makeRefVar(PP_VARTYPE_DICTIONARY, VarObject()); }
PP_Var Dictionary_Get(PP_Var dict, PP_Var key) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    VarObject* d = dict.type == PP_VARTYPE_DICTIONARY ? i.var(dict) : nullptr;
    VarObject* k = key.type == PP_VARTYPE_STRING ? i.var(key) : nullptr;
    if (d == nullptr || k == nullptr) return PP_MakeUndefined();
    for (auto& e : d->entries)
        if (e.first == k->text) {
            // The caller gets a reference of its own and must release it; the dictionary keeps its
            // own, so the value survives a later Dictionary_Set on the same key.
            i.varAddRef(e.second);
            return e.second;
        }
    return PP_MakeUndefined();
}
PP_Bool Dictionary_Set(PP_Var dict, PP_Var key, PP_Var value) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    VarObject* d = dict.type == PP_VARTYPE_DICTIONARY ? i.var(dict) : nullptr;
    VarObject* k = key.type == PP_VARTYPE_STRING ? i.var(key) : nullptr;
    if (d == nullptr || k == nullptr) return PP_FALSE;
    // Taken before the old value is released. If the same var is set again and the dictionary is
    // its only owner, the other order would free it first.
    i.varAddRef(value);
    for (auto& e : d->entries)
        if (e.first == k->text) {
            i.varRelease(e.second);
            e.second = value;
            return PP_TRUE;
        }
    // Only the key's text is stored; the key var gets no extra reference and can be released right
    // away.
    d->entries.emplace_back(k->text, value);
    return PP_TRUE;
}
const PPB_VarDictionary kDictionary = {Dictionary_Create, Dictionary_Get, Dictionary_Set};

PP_Var Array_Create() { return impl().makeRefVar(PP_VARTYPE_ARRAY, VarObject()); }
PP_Var Array_Get(PP_Var array, uint32_t index) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    VarObject* a = array.type == PP_VARTYPE_ARRAY ? i.var(array) : nullptr;
    if (a == nullptr || index >= a->elements.size()) return PP_MakeUndefined();
    i.varAddRef(a->elements[index]);
    return a->elements[index];
}
PP_Bool Array_Set(PP_Var array, uint32_t index, PP_Var value) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    VarObject* a = array.type == PP_VARTYPE_ARRAY ? i.var(array) : nullptr;
    // The highest index accepted is 1048576, which bounds how far a single call can grow the
    // array.
    if (a == nullptr || index > 1u << 20) return PP_FALSE;
    // Fills the gap with undefined vars: setting index 3 in an array of length 1 gives length 4,
    // with 1 and 2 undefined. The release below then meets either an old value or an undefined
    // one, for which it does nothing.
    if (index >= a->elements.size()) a->elements.resize(index + 1, PP_MakeUndefined());
    i.varAddRef(value);
    i.varRelease(a->elements[index]);
    a->elements[index] = value;
    return PP_TRUE;
}
uint32_t Array_GetLength(PP_Var array) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    VarObject* a = array.type == PP_VARTYPE_ARRAY ? i.var(array) : nullptr;
    return a == nullptr ? 0 : static_cast<uint32_t>(a->elements.size());
}
const PPB_VarArray kArray = {Array_Create, Array_Get, Array_Set, Array_GetLength};

void Messaging_PostMessage(PP_Instance instance, PP_Var message) {
    auto& i = impl();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Turned into text at once, so the record needs no reference to the message and the plugin can
    // release it as soon as the call returns.
    const std::string text = Json::writeString(builder, i.toJson(message));
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    if (InstanceRecord* record = i.instance(instance)) {
        record->posted.push_back(text);
        std::printf("POST %s\n", text.c_str());
        // Flushed after each message so that a process reading the output through a pipe sees it
        // without delay.
        std::fflush(stdout);
    }
}
const PPB_Messaging kMessaging = {Messaging_PostMessage};

PP_Resource Loop_GetForMainThread() { return impl().mainLoop; }
int32_t Loop_PostWork(PP_Resource loop, PP_CompletionCallback cb, int64_t delay) {
    // The work always runs: on an unknown loop with PP_ERROR_BADRESOURCE.
    const int32_t result = loop == impl().mainLoop ? PP_OK : PP_ERROR_BADRESOURCE;
    if (cb.func != nullptr) g_host->loop().post([cb, result] { cb.func(cb.user_data, result); }, delay);
    return PP_OK;
}
const PPB_MessageLoop kMessageLoop = {Loop_GetForMainThread, Loop_PostWork};

void GL_SetCurrentContext(PP_Resource context) {
    auto& i = impl();
    std::lock_guard<std::recursive_mutex> lock(i.mutex);
    // Context 0 is a plain request to unbind. Another id that names no 3D device is counted, and
    // makeCurrent() then unbinds for it too.
    if (context != 0 && i.get<Graphics3DResource>(context, "Graphics3D") == nullptr) ++i.staleDeviceCalls;
    i.makeCurrent(context);
}
PP_Resource GL_GetCurrentContext() { return impl().currentContext; }
const PPB_VornGLBinding kGLBinding = {GL_SetCurrentContext, GL_GetCurrentContext};

const void* GetInterface(const char* name) {
    if (name == nullptr) return nullptr;
    // Names must match exactly, version included; for others the plugin gets null and has to do
    // without. The tables are constants with static lifetime, so the plugin may keep the pointers.
    static const std::map<std::string, const void*> table = {
        {PPB_CORE_INTERFACE_1_0, &kCore},
        {PPB_INSTANCE_INTERFACE_1_0, &kInstance},
        {PPB_IMAGEDATA_INTERFACE_1_0, &kImageData},
        {PPB_GRAPHICS_2D_INTERFACE_1_2, &kGraphics2D},
        {PPB_GRAPHICS_3D_INTERFACE_1_0, &kGraphics3D},
        {PPB_VIEW_INTERFACE_1_2, &kView},
        {PPB_INPUT_EVENT_INTERFACE_1_0, &kInput},
        {PPB_MOUSE_INPUT_EVENT_INTERFACE_1_1, &kMouse},
        {PPB_MOUSECURSOR_INTERFACE_1_0, &kCursor},
        {PPB_KEYBOARD_INPUT_EVENT_INTERFACE_1_2, &kKeyboard},
        {PPB_VAR_INTERFACE_1_2, &kVar},
        {PPB_VAR_DICTIONARY_INTERFACE_1_0, &kDictionary},
        {PPB_VAR_ARRAY_INTERFACE_1_0, &kArray},
        {PPB_MESSAGING_INTERFACE_1_2, &kMessaging},
        {PPB_MESSAGELOOP_INTERFACE_1_0, &kMessageLoop},
        {PPB_VORN_GLBINDING_INTERFACE, &kGLBinding},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

PluginHost::Impl& impl() { return *g_impl; }

}  // namespace

// --- The host ------------------------------------------------------------------

PluginHost::PluginHost() : m_impl(new Impl()) {
    m_impl->host = this;
    g_host = this;
    g_impl = m_impl.get();
    // Makes the constructing thread the main thread, the one for which Core_IsMainThread answers
    // true.
    m_loop.bindToCurrentThread();
    auto loop = std::make_unique<MessageLoopResource>();
    loop->kind = "MessageLoop";
    // Keeps instance 0, so it does not appear among the resources an instance holds. The host
    // keeps the first reference and does not release it.
    m_impl->mainLoop = m_impl->add(std::move(loop));
}

PluginHost::~PluginHost() {
    // Ids are collected first because destroyInstance() runs plugin code, which should not happen
    // in the middle of a walk over the map.
    std::vector<PP_Instance> live;
    for (auto& entry : m_impl->instances)
        if (entry.second.alive) live.push_back(entry.first);
    for (PP_Instance instance : live) destroyInstance(instance);
    // Callbacks left by the instances must run while the module is still initialized and g_host
    // and g_impl are still set, hence before the steps below.
    m_loop.drain(std::chrono::milliseconds(5000));
    if (m_impl->shutdown != nullptr) m_impl->shutdown();
    m_impl->makeCurrent(0);
    // The bundle stays loaded: its registry and log live until the process ends.
    g_host = nullptr;
    g_impl = nullptr;
}

PluginHost* PluginHost::current() { return g_host; }

bool PluginHost::load(const std::string& bundlePath, std::string& error) {
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The bundle gets an absolute path, which also goes into the environment below. In /work,
    // "build/My.plugin/" becomes "/work/build/My.plugin": the slash is cut first, then the
    // directory is put in front.
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            error = "cannot resolve the bundle path";
            return false;
        }
        path = std::string(cwd) + "/" + path;
    }
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true);
    CFBundleRef bundle = url != nullptr ? CFBundleCreate(nullptr, url) : nullptr;
    // What a Create or Copy function returns is owned here and must be released once; CFRelease
    // does not accept null, hence the test.
    if (url != nullptr) CFRelease(url);
    if (bundle == nullptr) {
        error = "no bundle at " + path;
        return false;
    }
    CFURLRef exe = CFBundleCopyExecutableURL(bundle);
    CFRelease(bundle);
    if (exe == nullptr) {
        error = "bundle " + path + " names no executable (Contents/Info.plist, CFBundleExecutable)";
        return false;
    }
    char exePath[4096];
    const bool ok =
        CFURLGetFileSystemRepresentation(exe, true, reinterpret_cast<UInt8*>(exePath), sizeof exePath);
    CFRelease(exe);
    if (!ok) {
        error = "bundle executable path too long";
        return false;
    }
    // The bundle finds its PlugIns folder as "<main bundle>/../../PlugIns";
    // a bundle inside that folder stands for the main bundle.
    setenv("VORN_MAIN_BUNDLE", path.c_str(), 1);
    // RTLD_NOW makes an unresolved function fail here with a message instead of at its first call,
    // and RTLD_LOCAL keeps the bundle's symbols out of other libraries' lookups. The variable
    // above is set first because the library's static initializers run inside this call.
    m_impl->library = dlopen(exePath, RTLD_NOW | RTLD_LOCAL);
    if (m_impl->library == nullptr) {
        const char* why = dlerror();
        error = std::string("cannot load ") + exePath + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }
    m_impl->initialize =
        reinterpret_cast<PP_InitializeModule_Func>(dlsym(m_impl->library, "PPP_InitializeModule"));
    m_impl->getInterface = reinterpret_cast<PP_GetInterface_Func>(dlsym(m_impl->library, "PPP_GetInterface"));
    m_impl->shutdown = reinterpret_cast<PP_ShutdownModule_Func>(dlsym(m_impl->library, "PPP_ShutdownModule"));
    for (auto [symbol, name] :
         {std::pair<void*, const char*>{reinterpret_cast<void*>(m_impl->initialize), "PPP_InitializeModule"},
          {reinterpret_cast<void*>(m_impl->getInterface), "PPP_GetInterface"},
          {reinterpret_cast<void*>(m_impl->shutdown), "PPP_ShutdownModule"}}) {
        if (symbol == nullptr) {
            error = std::string(exePath) + " does not export " + name;
            // The three are cleared together, so pluginInterface() answers null and the destructor
            // does not call into a half-usable module.
            m_impl->initialize = nullptr;
            m_impl->getInterface = nullptr;
            m_impl->shutdown = nullptr;
            return false;
        }
    }
    const int32_t result = m_impl->initialize(1, GetInterface);
    if (result != PP_OK) {
        error = "PPP_InitializeModule failed with " + std::to_string(result);
        // A module that did not initialize must not be shut down by the destructor. In the next
        // check the pointer stays set, because by then initialization has succeeded.
        m_impl->shutdown = nullptr;
        return false;
    }
    if (pluginInterface(PPP_INSTANCE_INTERFACE_1_1) == nullptr) {
        error = "the bundle answers no " PPP_INSTANCE_INTERFACE_1_1;
        return false;
    }
    return true;
}

const void* PluginHost::pluginInterface(const char* name) const {
    // Null before a successful symbol lookup in load(), which is why the callers below test the
    // result before using it.
    return m_impl->getInterface != nullptr ? m_impl->getInterface(name) : nullptr;
}

PP_Instance PluginHost::createInstance(const std::vector<std::pair<std::string, std::string>>& attributes) {
    auto* ppp = static_cast<const PPP_Instance*>(pluginInterface(PPP_INSTANCE_INTERFACE_1_1));
    if (ppp == nullptr) return 0;
    PP_Instance id;
    InstanceRecord* record;
    {
        std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
        id = m_impl->nextInstance++;
        // Registered before DidCreate, because the plugin may already create devices and bind them
        // during that call, and those functions look the instance up. Nothing erases records, so
        // the pointer stays good after the lock is released.
        record = &m_impl->instances[id];
        for (auto& a : attributes) {
            record->names.push_back(a.first);
            record->values.push_back(a.second);
        }
    }
    std::vector<const char*> argn, argv;
    for (size_t n = 0; n < record->names.size(); ++n) {
        argn.push_back(record->names[n].c_str());
        argv.push_back(record->values[n].c_str());
    }
    if (!ppp->DidCreate(id, static_cast<uint32_t>(argn.size()), argn.data(), argv.data())) {
        std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
        // A refused instance keeps its id and record but counts as gone, so later calls that name
        // it fail and the id is not given out again.
        record->alive = false;
        return 0;
    }
    return id;
}

void PluginHost::changeView(PP_Instance instance, PP_Rect rect, float deviceScale) {
    auto* ppp = static_cast<const PPP_Instance*>(pluginInterface(PPP_INSTANCE_INTERFACE_1_1));
    if (ppp == nullptr) return;
    auto view = std::make_unique<ViewResource>();
    view->kind = "View";
    view->instance = instance;
    view->rect = rect;
    view->scale = deviceScale;
    const PP_Resource id = m_impl->add(std::move(view));
    // The host's reference covers just this call. A plugin that wants to read the view later has
    // to add its own before it returns.
    ppp->DidChangeView(instance, id);
    m_impl->release(id);
}

bool PluginHost::sendInput(PP_Instance instance, const InputEventSpec& event) {
    auto* ppp = static_cast<const PPP_InputEvent*>(pluginInterface(PPP_INPUT_EVENT_INTERFACE_0_1));
    if (ppp == nullptr) return false;
    auto resource = std::make_unique<InputResource>();
    resource->kind = "InputEvent";
    resource->instance = instance;
    resource->input = event;
    const PP_Resource id = m_impl->add(std::move(resource));
    // False means that the plugin did not consume the event; the earlier return gives the same
    // answer when it has no input interface.
    const bool consumed = ppp->HandleInputEvent(instance, id) == PP_TRUE;
    m_impl->release(id);
    return consumed;
}

bool PluginHost::sendMessage(PP_Instance instance, const std::string& json) {
    auto* ppp = static_cast<const PPP_Messaging*>(pluginInterface(PPP_MESSAGING_INTERFACE_1_0));
    if (ppp == nullptr) return false;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Invalid JSON gives false and the plugin is not called. True says that the message was
    // delivered, not that the plugin understood it.
    if (!reader->parse(json.data(), json.data() + json.size(), &value, &errors)) return false;
    PP_Var message = m_impl->fromJson(value);
    ppp->HandleMessage(instance, message);
    // Drops the host's reference to the whole tree; parts that the plugin added references to stay
    // alive.
    m_impl->varRelease(message);
    return true;
}

std::vector<LeakedResource> PluginHost::destroyInstance(PP_Instance instance) {
    auto* ppp = static_cast<const PPP_Instance*>(pluginInterface(PPP_INSTANCE_INTERFACE_1_1));
    {
        std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
        // An unknown or already destroyed instance gives an empty list, the same as one that left
        // nothing behind.
        if (m_impl->instance(instance) == nullptr) return {};
    }
    // The instance still counts as alive here and during the drain, so the plugin can unbind
    // devices and finish its work through the normal calls. The lock is not held, since queued
    // callbacks may take it on their own.
    if (ppp != nullptr) ppp->DidDestroy(instance);
    // Callbacks still queued (swaps in flight) run before the count is taken.
    m_loop.drain(std::chrono::milliseconds(5000));
    // The leftovers are reported but not freed: they stay in the map until the plugin releases
    // them or the host goes.
    std::vector<LeakedResource> held = resourcesOf(instance);
    for (const LeakedResource& r : held)
        std::fprintf(stderr, "plugin_host: instance %d still holds %s %d (%d references)\n", instance,
                     r.kind.c_str(), r.resource, r.refs);
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    m_impl->instances[instance].alive = false;
    return held;
}

namespace {
// What `field` reads of an instance's record, or `fallback` for an unknown
// instance, under the host's lock.
template <typename T, typename Field>
T recordField(PluginHost::Impl& impl, PP_Instance instance, T fallback, Field field) {
    std::lock_guard<std::recursive_mutex> lock(impl.mutex);
    // Searches the map itself rather than using Impl::instance(), so the data of a destroyed
    // instance can still be read. The result is copied while the lock is held.
    auto it = impl.instances.find(instance);
    return it == impl.instances.end() ? fallback : field(it->second);
}
}  // namespace

uint64_t PluginHost::framesShown(PP_Instance instance) const {
    return recordField(*m_impl, instance, uint64_t{0}, [](const InstanceRecord& r) { return r.frames; });
}

Frame PluginHost::lastFrame(PP_Instance instance) const {
    // Copies the whole pixel buffer, so the caller's frame does not change with later swaps.
    return recordField(*m_impl, instance, Frame(), [](const InstanceRecord& r) { return r.frame; });
}

bool PluginHost::snapshot(PP_Instance instance, const std::string& path) const {
    const Frame frame = lastFrame(instance);
    // Returns false without creating a file when the frame has no width, as for an instance that
    // is unknown or has shown nothing.
    return frame.width > 0 && writePNG(path, frame);
}

std::vector<LeakedResource> PluginHost::resourcesOf(PP_Instance instance) const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    std::vector<LeakedResource> out;
    for (auto& entry : m_impl->resources)
        if (entry.second->instance == instance && instance != 0)
            out.push_back({entry.first, entry.second->kind, entry.second->refs});
    return out;
}

uint64_t PluginHost::staleDeviceCalls() const {
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    return m_impl->staleDeviceCalls;
}

std::vector<std::string> PluginHost::postedMessages(PP_Instance instance) const {
    return recordField(*m_impl, instance, std::vector<std::string>(),
                       [](const InstanceRecord& r) { return r.posted; });
}

int PluginHost::lastCursorType(PP_Instance instance) const {
    return recordField(*m_impl, instance, 0, [](const InstanceRecord& r) { return r.cursor; });
}

uint32_t PluginHost::inputFilter(PP_Instance instance) const {
    return recordField(*m_impl, instance, uint32_t{0}, [](const InstanceRecord& r) { return r.filter; });
}

PPB_GetInterface PluginHost::interfaces() { return GetInterface; }

bool writePNG(const std::string& path, const Frame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero and skips
    // the block. `ok` is set only after the last libpng call in it, so an error leaves it false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Lowest compression level, one fixed filter and run-length matching: quick to write, at
        // the price of a larger file.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_SUB);
        png_set_compression_strategy(png, Z_RLE);
        png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < frame.height; ++y)
            png_write_row(png, const_cast<png_bytep>(&frame.rgba[static_cast<size_t>(y) * frame.width * 4]));
        png_write_end(png, info);
        ok = true;
    }
    // Reached after success and failure alike, so the libpng structures are freed in both cases.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // fclose comes first so that the file is closed whatever `ok` says. Its result counts because
    // buffered data may fail to reach the disk only at this point. After a failure an incomplete
    // file can remain at `path`.
    return std::fclose(file) == 0 && ok;
}

}  // namespace plugin_host
