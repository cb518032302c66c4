// Frames per second from a 'fram' message received on a channel to the
// pixels swapped (read back), through the framework in the plug-in host,
// against a bare upload-and-draw loop of the same frames on a Mesa context of
// the same host (no channel, no mipmaps; and the same loop making mipmaps
// after each upload), at 1280x720 and 1920x1080 for RGBA, BGRA and I420, each
// frame drawn at its own size. Each frame is sent when the previous one is on
// the screen, so no frame is dropped. BM_FrameStages times the steps of the
// framework's frame apart (each GL step finished before the next begins):
// where the time goes.

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_host/PluginHost.h"
#include "plugins/framework/Image.h"
#include "tessel/Tessel.h"

namespace {

constexpr uint32_t kFram = 0x6672616D;
const std::chrono::seconds kTimeout(30);

std::string g_bundle;

// The frame bytes of one format and size: a moving-free gradient pattern.
std::vector<uint8_t> framePixels(int format, int w, int h) {
    const size_t bytes = format == 2 ? static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2)
                                     : static_cast<size_t>(w) * h * 4;
    std::vector<uint8_t> px(bytes);
    for (size_t i = 0; i < bytes; ++i) px[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
    return px;
}

struct Sink : Callback {
    bool OnMessageReceived(const Tessel*, const void*, int, unsigned) override { return true; }
    void OnChannelConnected(const Tessel*, int) override {}
    void OnChannelDisconnected(const Tessel*) override {}
};

// The rig's folder (its channel, the plug-in log) goes at the exit, however
// the run ends; the rig itself lives until then.
std::string g_rigRoot;
void removeRigRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(g_rigRoot, ignored);
}

// One host, one element of the bench bundle and the meeting side's channel.
struct Rig {
    Rig() {
        char folder[] = "/tmp/vpfb.XXXXXX";
        root = mkdtemp(folder);
        g_rigRoot = root;
        std::atexit(removeRigRoot);
        setenv("HOME", root.c_str(), 1);
        setenv("TESSEL_RUNTIME_DIR", root.c_str(), 1);
        std::string error;
        if (!host.load(g_bundle, error)) {
            std::fprintf(stderr, "plugin_frames: %s\n", error.c_str());
            std::exit(1);
        }
        instance = host.createInstance({{"type", "application/x-ppapi-vornbench"}, {"id", "bench"}});
        host.changeView(instance, PP_Rect{{0, 0}, {1280, 720}}, 1.0f);
        sender.reset(new Tessel("Bench", "bench", &sink));
        if (!sender->waitForSendQueueEmpty(10000)) {
            std::fprintf(stderr, "plugin_frames: the channel did not connect\n");
            std::exit(1);
        }
    }
    ~Rig() {
        sender.reset();
        host.destroyInstance(instance);
    }
    void resize(int w, int h) {
        if (w == width && h == height) return;
        host.changeView(instance, PP_Rect{{0, 0}, {w, h}}, 1.0f);
        host.drain();
        width = w, height = h;
    }

    std::string root;
    plugin_host::PluginHost host;
    PP_Instance instance = 0;
    Sink sink;
    std::unique_ptr<Tessel> sender;
    int width = 1280, height = 720;
};

Rig& rig() {
    static Rig* r = new Rig();
    return *r;
}

void BM_Framework(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    Rig& r = rig();
    r.resize(w, h);
    const std::vector<uint8_t> px = framePixels(format, w, h);
    std::vector<uint8_t> message(16 + px.size());
    const int32_t header[4] = {format, static_cast<int32_t>(px.size()), w, h};
    std::memcpy(message.data(), header, 16);
    std::memcpy(message.data() + 16, px.data(), px.size());
    for (auto _ : state) {
        const uint64_t before = r.host.framesShown(r.instance);
        r.sender->Send(message.data(), static_cast<int>(message.size()), kFram);
        if (!r.host.runUntil([&] { return r.host.framesShown(r.instance) > before; }, kTimeout)) {
            state.SkipWithError("a frame was not shown");
            break;
        }
    }
    r.host.drain();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The channel alone: the same messages between two endpoints of this
// process, each sent when the previous one arrived (where the framework's
// time goes beyond the drawing).
struct Arrivals : Callback {
    bool OnMessageReceived(const Tessel*, const void*, int, unsigned) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
        return true;
    }
    void OnChannelConnected(const Tessel*, int) override {}
    void OnChannelDisconnected(const Tessel*) override {}
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
};

void BM_ChannelOnly(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    rig();
    static Arrivals arrivals;
    static Sink quiet;
    static Tessel* receiver = new Tessel("Probe", "probe", &arrivals);
    static Tessel* sender = new Tessel("Probe", "probe", &quiet);
    sender->waitForSendQueueEmpty(10000);
    const std::vector<uint8_t> px = framePixels(format, w, h);
    std::vector<uint8_t> message(16 + px.size());
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(arrivals.mutex);
        const uint64_t before = arrivals.count;
        lock.unlock();
        sender->Send(message.data(), static_cast<int>(message.size()), kFram);
        lock.lock();
        if (!arrivals.changed.wait_for(lock, kTimeout, [&] { return arrivals.count > before; })) {
            state.SkipWithError("a message did not arrive");
            break;
        }
    }
    (void)receiver;
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// --- The bare loop -----------------------------------------------------------

const char kVertex[] =
    "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_texCoord;\n"
    "void main() { gl_Position = a_position; v_texCoord = a_texCoord; }\n";
const char kRGB[] =
    "precision mediump float; varying vec2 v_texCoord; uniform sampler2D t;\n"
    "void main() { gl_FragColor = texture2D(t, v_texCoord); }\n";
const char kYUV[] =
    "precision mediump float; varying vec2 v_texCoord; uniform sampler2D y; uniform sampler2D u;\n"
    "uniform sampler2D v; uniform mat3 m;\n"
    "void main() { vec3 c = vec3(texture2D(y, v_texCoord).r, texture2D(u, v_texCoord).r, texture2D(v, "
    "v_texCoord).r);\n"
    "  gl_FragColor = vec4(m * (c - vec3(0.0625, 0.5, 0.5)), 1.0); }\n";

GLuint program(const char* fragment) {
    auto compile = [](GLenum type, const char* source) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(p, 0, "a_position");
    glBindAttribLocation(p, 1, "a_texCoord");
    glLinkProgram(p);
    return p;
}

GLuint texture(int unit, GLenum format, int w, int h, bool mip) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
    return t;
}

void swapped(void* done, int32_t) { *static_cast<bool*>(done) = true; }

using Milliseconds = std::chrono::duration<double, std::milli>;

// Adds the time since `start` to `sum` and restarts it; with `finish`, the GL
// work issued so far is finished first.
void lap(std::chrono::steady_clock::time_point& start, double& sum, bool finish) {
    if (finish) glFinish();
    const auto now = std::chrono::steady_clock::now();
    sum += Milliseconds(now - start).count();
    start = now;
}

// mip 1: mipmaps made after each upload, as the framework's renderer does for
// a picture drawn smaller than its size.
// stages 1 (BM_FrameStages): each step finished and timed alone, and the
// framework's copy of a received frame into an Image before the upload.
void bareLoop(benchmark::State& state, bool mip, bool stages) {
    const int format = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    Rig& r = rig();
    PPB_GetInterface get = plugin_host::PluginHost::interfaces();
    auto* g3d = static_cast<const PPB_Graphics3D*>(get(PPB_GRAPHICS_3D_INTERFACE_1_0));
    auto* core = static_cast<const PPB_Core*>(get(PPB_CORE_INTERFACE_1_0));
    auto* binding = static_cast<const PPB_VornGLBinding*>(get(PPB_VORN_GLBINDING_INTERFACE));
    const int32_t attributes[] = {PP_GRAPHICS3DATTRIB_WIDTH,      w, PP_GRAPHICS3DATTRIB_HEIGHT, h,
                                  PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 8, PP_GRAPHICS3DATTRIB_NONE};
    const PP_Resource context = g3d->Create(r.instance, 0, attributes);
    binding->SetCurrentContext(context);
    const std::vector<uint8_t> px = framePixels(format, w, h);

    const GLuint prog = program(format == 2 ? kYUV : kRGB);
    glUseProgram(prog);
    const GLfloat quad[] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glViewport(0, 0, w, h);
    GLuint textures[3] = {0, 0, 0};
    const GLenum glFormat = format == 1 ? GL_BGRA_EXT : GL_RGBA;
    if (format == 2) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        textures[0] = texture(0, GL_LUMINANCE, w, h, mip);
        textures[1] = texture(1, GL_LUMINANCE, w / 2, h / 2, mip);
        textures[2] = texture(2, GL_LUMINANCE, w / 2, h / 2, mip);
        glUniform1i(glGetUniformLocation(prog, "y"), 0);
        glUniform1i(glGetUniformLocation(prog, "u"), 1);
        glUniform1i(glGetUniformLocation(prog, "v"), 2);
        const GLfloat m[9] = {1.1643828f, 1.1643828f, 1.1643828f,  0.0f, -0.3917617f,
                              2.0172343f, 1.5960274f, -0.8129687f, 0.0f};
        glUniformMatrix3fv(glGetUniformLocation(prog, "m"), 1, GL_FALSE, m);
    } else {
        textures[0] = texture(3, glFormat, w, h, mip);
        glUniform1i(glGetUniformLocation(prog, "t"), 3);
    }
    const size_t ySize = static_cast<size_t>(w) * h, cSize = static_cast<size_t>(w / 2) * (h / 2);
    struct Plane {
        int unit, width, height;
        GLenum format;
        size_t offset;
    };
    const Plane yuv[3] = {{0, w, h, GL_LUMINANCE, 0},
                          {1, w / 2, h / 2, GL_LUMINANCE, ySize},
                          {2, w / 2, h / 2, GL_LUMINANCE, ySize + cSize}};
    const Plane packed[1] = {{3, w, h, glFormat, 0}};
    const Plane* planes = format == 2 ? yuv : packed;
    const int planeCount = format == 2 ? 3 : 1;
    // As the channel view receives it: header, then the pixels.
    std::vector<uint8_t> message(16 + px.size());
    std::memcpy(message.data() + 16, px.data(), px.size());
    double copy = 0, upload = 0, draw = 0, swap = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const uint8_t* pixels = px.data();
        Image* image = nullptr;
        if (stages) {
            image = new Image(message.data() + 16, static_cast<int>(px.size()), w, h, format);
            pixels = image->data();
            lap(start, copy, false);
        }
        for (int n = 0; n < planeCount; ++n) {
            const Plane& p = planes[n];
            glActiveTexture(GL_TEXTURE0 + p.unit);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, p.format, GL_UNSIGNED_BYTE,
                            pixels + p.offset);
            if (mip) glGenerateMipmap(GL_TEXTURE_2D);
            if (stages) lap(start, upload, true);
        }
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (stages) lap(start, draw, true);
        bool done = false;
        g3d->SwapBuffers(context, PP_MakeCompletionCallback(swapped, &done));
        r.host.runUntil([&] { return done; }, kTimeout);
        if (stages) lap(start, swap, false);
        ReferRelease(image);
    }
    if (stages) {
        const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["copy_ms"] = copy / n;
        state.counters["upload_ms"] = upload / n;
        state.counters["draw_ms"] = draw / n;
        state.counters["swap_ms"] = swap / n;
    }
    glDeleteTextures(3, textures);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(prog);
    binding->SetCurrentContext(0);
    core->ReleaseResource(context);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareLoop(benchmark::State& state) { bareLoop(state, state.range(3) != 0, false); }
// The framework draws these frames at their own size: no mipmaps.
void BM_FrameStages(benchmark::State& state) { bareLoop(state, false, true); }

void sizes(benchmark::internal::Benchmark* b) {
    for (int format : {0, 1, 2})
        for (auto size : {std::pair<int, int>{1280, 720}, {1920, 1080}})
            b->Args({format, size.first, size.second});
    b->ArgNames({"format", "w", "h"})->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

void bareSizes(benchmark::internal::Benchmark* b) {
    for (int mip : {0, 1})
        for (int format : {0, 1, 2})
            for (auto size : {std::pair<int, int>{1280, 720}, {1920, 1080}})
                b->Args({format, size.first, size.second, mip});
    b->ArgNames({"format", "w", "h", "mip"})->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Framework)->Apply(sizes);
BENCHMARK(BM_BareLoop)->Apply(bareSizes);
BENCHMARK(BM_ChannelOnly)->Apply(sizes);
BENCHMARK(BM_FrameStages)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    g_bundle = VORN_BENCH_BUNDLE;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
