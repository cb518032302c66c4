// Times libscale, a direct libswscale call with the same flags and window, and
// libyuv on the same frames. The three run interleaved, round after round, so
// that a slow moment of the machine hits all of them alike; each figure is the
// median time per frame over the rounds.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "scale/libscale.h"

namespace {

constexpr int kAlgorithm = 1;  // bilinear in libswscale; libyuv's kFilterBilinear
constexpr int kFramesPerRound = 10;

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

struct I420 {
    I420(int w, int h, uint32_t seed)
        : width(w),
          height(h),
          chromaWidth((w + 1) / 2),
          y(randomBytes(static_cast<size_t>(w) * h, seed)),
          u(randomBytes(static_cast<size_t>(chromaWidth) * ((h + 1) / 2), seed + 1)),
          v(randomBytes(static_cast<size_t>(chromaWidth) * ((h + 1) / 2), seed + 2)) {}
    int width, height, chromaWidth;
    std::vector<uint8_t> y, u, v;
};

double millisecondsPerFrame(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) work();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / kFramesPerRound;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Contender {
    const char* name;
    std::function<void()> work;
    std::vector<double> times;
};

bool g_allWithinGoal = true;

void runCase(const char* title, std::vector<Contender> contenders, int rounds) {
    for (auto& c : contenders) c.work();  // warm up: contexts, caches, page faults
    for (int round = 0; round < rounds; ++round) {
        // Rotate the order so that no contender always runs first.
        for (size_t i = 0; i < contenders.size(); ++i) {
            Contender& c = contenders[(i + round) % contenders.size()];
            c.times.push_back(millisecondsPerFrame(c.work));
        }
    }
    const double ours = median(contenders[0].times);
    const double direct = median(contenders[1].times);
    const double yuv = median(contenders[2].times);
    printf("%s\n", title);
    for (const auto& c : contenders) {
        const double m = median(c.times);
        printf("  %-22s %8.3f ms/frame  %8.1f frames/s  (fastest round %.3f ms)\n", c.name, m, 1000.0 / m,
               *std::min_element(c.times.begin(), c.times.end()));
    }
    const double overhead = (ours / direct - 1.0) * 100.0;
    const bool within = overhead <= 2.0;
    g_allWithinGoal = g_allWithinGoal && within;
    printf("  libscale / libswscale  %8.4f  (%+.2f%%; goal <= +2%%: %s)\n", ours / direct, overhead,
           within ? "met" : "goal missed");
    printf("  libscale / libyuv      %8.4f\n", ours / yuv);
    printf("  libswscale / libyuv    %8.4f\n\n", direct / yuv);
}

SwsContext* directContext(int w, int h, AVPixelFormat from, int dw, int dh, AVPixelFormat to) {
    SwsContext* sws = sws_getContext(w, h, from, dw, dh, to, 1 << kAlgorithm, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        fprintf(stderr, "sws_getContext failed\n");
        exit(1);
    }
    return sws;
}

HOXScaleContext* libscaleContext() {
    HOXScaleParam param{};
    param.algorithm = kAlgorithm;
    HOXScaleContext* ctx = nullptr;
    if (HOX_Image_Scale_Create(&ctx, nullptr, &param, nullptr) != 0) {
        fprintf(stderr, "HOX_Image_Scale_Create failed\n");
        exit(1);
    }
    return ctx;
}

void scaleWithLibscale(HOXScaleContext* ctx, const HOXScaleImages& images, const HOXScaleParam& param) {
    if (HOX_Image_Scale_Scale(ctx, &images, &param, nullptr) != 0) {
        fprintf(stderr, "HOX_Image_Scale_Scale failed\n");
        exit(1);
    }
}

void checkSame(const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a != b) {
        fprintf(stderr, "%s: libscale and libswscale disagree\n", what);
        exit(1);
    }
}

void bgraHalf(int rounds) {
    const int w = 1920, h = 1080, dw = 960, dh = 540;
    const std::vector<uint8_t> src = randomBytes(static_cast<size_t>(w) * h * 4, 7);
    std::vector<uint8_t> ours(static_cast<size_t>(dw) * dh * 4), direct(ours.size()), yuv(ours.size());

    HOXScaleContext* ctx = libscaleContext();
    HOXScaleImages images{{src.data()}, {ours.data()}};
    const HOXScaleParam param{HOX_SCALE_STRETCH, kAlgorithm, w, h, HOX_BGRA, dw, dh, HOX_BGRA};
    SwsContext* sws = directContext(w, h, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA);
    const uint8_t* srcPlanes[4] = {src.data()};
    const int srcStrides[4] = {w * 4};
    uint8_t* dstPlanes[4] = {direct.data()};
    const int dstStrides[4] = {dw * 4};

    runCase("BGRA 1920x1080 -> BGRA 960x540 (stretch, bilinear)",
            {{"libscale", [&] { scaleWithLibscale(ctx, images, param); }, {}},
             {"libswscale direct",
              [&] { sws_scale(sws, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides); },
              {}},
             {"libyuv ARGBScale",
              [&] {
                  libyuv::ARGBScale(src.data(), w * 4, w, h, yuv.data(), dw * 4, dw, dh,
                                    libyuv::kFilterBilinear);
              },
              {}}},
            rounds);
    checkSame("BGRA stretch", ours, direct);
    sws_freeContext(sws);
    HOX_Image_Scale_Destroy(ctx);
}

// I420 1920x1080 to BGRA, into dw x dh at row offY of a destination dh + 2 offY
// rows high: a plain stretch when offY is 0, the picture of a fit otherwise.
void i420ToBgra(const char* title, int dw, int dh, int mode, int fullHeight, int offY, int rounds) {
    const int w = 1920, h = 1080;
    const I420 src(w, h, 11);
    std::vector<uint8_t> ours(static_cast<size_t>(dw) * fullHeight * 4), direct(ours.size()),
        yuv(ours.size());
    const size_t pictureOffset = static_cast<size_t>(offY) * dw * 4;

    HOXScaleContext* ctx = libscaleContext();
    HOXScaleImages images{{src.y.data(), src.u.data(), src.v.data()}, {ours.data()}};
    const HOXScaleParam param{mode, kAlgorithm, w, h, HOX_I420, dw, fullHeight, HOX_BGRA};
    SwsContext* sws = directContext(w, h, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA);
    const uint8_t* srcPlanes[4] = {src.y.data(), src.u.data(), src.v.data()};
    const int srcStrides[4] = {w, src.chromaWidth, src.chromaWidth};
    uint8_t* dstPlanes[4] = {direct.data() + pictureOffset};
    const int dstStrides[4] = {dw * 4};

    // libyuv scales in I420 first, then converts the smaller frame; its
    // "ARGB" is B, G, R, A in memory, the same bytes as BGRA.
    const int scaledChroma = (dw + 1) / 2;
    std::vector<uint8_t> sy(static_cast<size_t>(dw) * dh),
        su(static_cast<size_t>(scaledChroma) * ((dh + 1) / 2)), sv(su.size());
    auto viaLibyuv = [&] {
        libyuv::I420Scale(src.y.data(), w, src.u.data(), src.chromaWidth, src.v.data(), src.chromaWidth, w, h,
                          sy.data(), dw, su.data(), scaledChroma, sv.data(), scaledChroma, dw, dh,
                          libyuv::kFilterBilinear);
        libyuv::I420ToARGB(sy.data(), dw, su.data(), scaledChroma, sv.data(), scaledChroma,
                           yuv.data() + pictureOffset, dw * 4, dw, dh);
    };

    runCase(title,
            {{"libscale", [&] { scaleWithLibscale(ctx, images, param); }, {}},
             {"libswscale direct",
              [&] { sws_scale(sws, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides); },
              {}},
             {"libyuv I420Scale+ARGB", viaLibyuv, {}}},
            rounds);
    checkSame(title, ours, direct);  // the bars: libscale cleared them once, the others never wrote them
    sws_freeContext(sws);
    HOX_Image_Scale_Destroy(ctx);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 31;
    printf("libscale benchmark: median of %d rounds of %d frames each, single thread\n\n", rounds,
           kFramesPerRound);
    bgraHalf(rounds);
    i420ToBgra("I420 1920x1080 -> BGRA 1280x720 (stretch, bilinear)", 1280, 720, HOX_SCALE_STRETCH, 720, 0,
               rounds);
    // Fit into 1280x1024: the picture is 1280x720 at row (1025 - 720) / 2 = 152.
    i420ToBgra("I420 1920x1080 -> BGRA 1280x1024 (fit: 1280x720 picture, bars of 152 and 152 rows, bilinear)",
               1280, 720, HOX_SCALE_FIT, 1024, 152, rounds);
    printf("goal (libscale within 2%% of direct libswscale on every case): %s\n",
           g_allWithinGoal ? "met" : "goal missed");
    return 0;
}
