/*
 * Converts between CoreGraphics images, image files, Pepper image data and Pepper dictionaries,
 * and expands home directories in paths. New images are painted in a bitmap context from one
 * shared helper, whose info value fixes the byte order of the pixels. The Pepper functions copy
 * raw pixel bytes without converting them, so the byte order has to be right before they are
 * called. Images, pixel data and strings returned by the creating and copying functions belong to
 * the caller, and failures come back as null or 0 or leave the work undone.
 */
#include "plugins/framework/PluginImageUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "plugins/framework/PixelMath.h"
#include "plugins/framework/PluginInterfaces.h"
#include "quartz/ImageIO.h"

TextureFormat ConvertFrameFormat(FrameFormat format) {
    switch (format) {
        case FrameFormatI420:
            return TextureFormatI420;
        case FrameFormatBGRA:
            return TextureFormatBGRA;
        // Values outside the enum also end here and are treated as RGBA.
        default:
            return TextureFormatRGBA;
    }
}

std::string expandedTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const size_t slash = path.find('/');
    // Between the tilde and the first slash stands an optional user name: "~/a" gives an empty
    // user and "/a", "~user/a" gives "user" and "/a". The slash cannot be at index 0, which holds
    // the tilde, so slash - 1 does not wrap.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        // For the current user HOME wins over the password database; an empty HOME counts as
        // unset.
        if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
            home = env;
        }
    }
    if (home.empty()) {
        // The strings that entry points to live in this buffer, so home is copied out of it before
        // the block ends.
        std::vector<char> buffer(16384);
        passwd entry;
        passwd* found = nullptr;
        if (user.empty())
            getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        else
            getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // An unknown user leaves the path as it was, tilde included.
        if (found == nullptr || found->pw_dir == nullptr) return path;
        home = found->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // With the trailing slashes gone, a home of "/home/user/" and "~/a" join to "/home/user/a".
    return home + rest;
}

namespace {

CFURLRef fileURL(const char* path) {
    if (path == nullptr) return nullptr;
    // The bytes are taken as the file system spells them, and the last argument says that the path
    // is not a directory. The caller releases the URL.
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path),
                                                   static_cast<CFIndex>(std::strlen(path)), false);
}

// In memory the first layout reads R, G, B, A and the second B, G, R, A: alpha first in a
// little-endian 32-bit word puts blue at the lowest address. Both hold colours premultiplied by
// alpha.
constexpr uint32_t kRGBAInfo = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
constexpr uint32_t kBGRAInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

// A bitmap context of w x h with its own memory; `flipped` puts the origin at the top.
CGContextRef bitmapContext(size_t w, size_t h, uint32_t info, bool flipped) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Rows are exactly w x 4 bytes with no padding.
    CGContextRef context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, space, info);
    CGColorSpaceRelease(space);
    if (context != nullptr && flipped) {
        // Together these map y to h - y: in a context 100 high, y = 10 lands at 90. The move must
        // come before the mirroring, or the picture would fall outside the bitmap.
        CGContextTranslateCTM(context, 0, static_cast<CGFloat>(h));
        CGContextScaleCTM(context, 1, -1);
    }
    return context;
}

// `front` drawn over `back` (when given) into a new bitmap of front's size.
CGImageRef redrawnImage(CGImageRef front, CGImageRef back, uint32_t info, bool flipped) {
    const size_t w = CGImageGetWidth(front), h = CGImageGetHeight(front);
    CGContextRef context = bitmapContext(w, h, info, flipped);
    if (context == nullptr) return nullptr;
    const CGRect all = CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h));
    // Painted first so that front covers it, and stretched to front's size whatever its own.
    if (back != nullptr) CGContextDrawImage(context, all, back);
    CGContextDrawImage(context, all, front);
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
}

size_t pixelsOf(double value) {
    // Fractions are cut off, and negative or NaN sizes become 0 rather than a huge size_t: 99.9
    // gives 99, -5 gives 0.
    const int32_t v = truncToInt(value);
    return v > 0 ? static_cast<size_t>(v) : 0;
}

CGImageRef filledImage(double width, double height, double r, double g, double b, double a) {
    CGContextRef context = bitmapContext(pixelsOf(width), pixelsOf(height), kRGBAInfo, true);
    if (context == nullptr) return nullptr;
    CGContextSetRGBFillColor(context, r, g, b, a);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
}

void saveImages(const std::vector<CGImageRef>& images, const char* path, CFStringRef type) {
    CFURLRef url = fileURL(path);
    if (url == nullptr) return;
    // The destination is told the number of images in advance, so the loop has to add exactly that
    // many; Finalize then writes the file.
    CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, type, images.size(), nullptr);
    bool ok = false;
    if (destination != nullptr) {
        for (CGImageRef image : images) CGImageDestinationAddImage(destination, image, nullptr);
        ok = CGImageDestinationFinalize(destination);
        CFRelease(destination);
    }
    CFRelease(url);
    if (!ok) std::fprintf(stderr, "Failed to write image to destination\n");
}

}  // namespace

CGImageRef CGImageCreateFromPath(const char* path) {
    CFURLRef url = fileURL(path);
    if (url == nullptr) return nullptr;
    CGImageSourceRef source = CGImageSourceCreateWithURL(url, nullptr);
    // The source keeps what it needs of the URL, so the local reference can go before the result
    // is checked.
    CFRelease(url);
    if (source == nullptr) return nullptr;
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    CFRelease(source);
    return image;
}

CGImageRef CGImageBGRACreate(CGImageRef image) {
    if (image == nullptr) return nullptr;
    // Redrawing changes the byte order whatever the input's layout is, giving pixels that fit the
    // BGRA image data of PP_ImageDataFromCGImage.
    return redrawnImage(image, nullptr, kBGRAInfo, false);
}

CFDataRef CGImageCopyImagePixels(CGImageRef image) {
    // These are the bytes as the image stores them, in its own pixel layout and row length.
    return CGDataProviderCopyData(CGImageGetDataProvider(image));
}

void CGImageSave(CGImageRef image, const char* path) {
    if (image == nullptr) return;
    // PNG takes the single image; CGImagesSave uses TIFF because one such file can hold several.
    saveImages({image}, path, CFSTR("public.png"));
}

void CGImagesSave(CFArrayRef images, const char* path) {
    if (images == nullptr) return;
    std::vector<CGImageRef> list;
    // The list borrows the array's images without retaining them, which is enough because the
    // array outlives the call.
    for (CFIndex i = 0; i < CFArrayGetCount(images); ++i)
        list.push_back(static_cast<CGImageRef>(const_cast<void*>(CFArrayGetValueAtIndex(images, i))));
    saveImages(list, path, CFSTR("public.tiff"));
}

CGImageRef CGImageCreateWithTestData(double width, double height) {
    // Seeded once and shared by later calls, so successive images differ in their green.
    static std::mt19937 random{std::random_device{}()};
    // Dividing by the largest 32-bit value maps the random number onto 0 to 1, so green runs from
    // 0.25 to 0.75.
    const double g = 0.25 + 0.5 * static_cast<double>(static_cast<uint32_t>(random())) / 4294967295.0;
    return filledImage(width, height, 0.25, g, 1.0, 0.5);
}

CGImageRef CGImageCreateWhiteBackground(double width, double height) {
    return filledImage(width, height, 0.5, 0.0, 1.0, 0.5);
}

CGImageRef CGImageFlipCreate(CGImageRef image) {
    if (image == nullptr) return nullptr;
    // The context's origin is at the top while the image is drawn as usual, so the result is
    // upside down.
    return redrawnImage(image, nullptr, kRGBAInfo, true);
}

CGImageRef CGImageFlipCreateAndMerge(CGImageRef front, CGImageRef back) {
    if (front == nullptr) return nullptr;
    return redrawnImage(front, back, kRGBAInfo, true);
}

// --- Pepper ---

PP_Resource PP_ImageDataFromCGImage(PP_Instance instance, CGImageRef image) {
    if (image == nullptr) return 0;
    const PP_Size size = {static_cast<int32_t>(CGImageGetWidth(image)),
                          static_cast<int32_t>(CGImageGetHeight(image))};
    // PP_TRUE asks for zeroed pixels, so bytes that the copy below does not reach stay
    // transparent.
    PP_Resource data =
        g_image_data_interface->Create(instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL, &size, PP_TRUE);
    if (data == 0) return 0;
    PP_ImageDataDesc desc;
    void* mapped = nullptr;
    if (g_image_data_interface->Describe(data, &desc)) mapped = g_image_data_interface->Map(data);
    if (mapped == nullptr) {
        // The caller gets only a resource that was filled, so this reference has to be dropped
        // here.
        g_core_interface->ReleaseResource(data);
        return 0;
    }
    CFDataRef pixels = CGImageCopyImagePixels(image);
    const size_t capacity = static_cast<size_t>(desc.stride) * static_cast<size_t>(desc.size.height);
    // Bounded by the mapped size as well as by the data. The copy is one block, so rows line up
    // only when the image's row length equals desc.stride.
    const size_t length = std::min(static_cast<size_t>(CFDataGetLength(pixels)), capacity);
    if (length > 0) std::memcpy(mapped, CFDataGetBytePtr(pixels), length);
    if (pixels != nullptr) CFRelease(pixels);
    return data;
}

namespace {
// Flush reports its end through a callback, and nothing here waits for it.
void ignoreFlush(void*, int32_t) {}

void drawPixels(PP_Instance instance, PP_Resource graphics2d, const uint8_t* pixels, size_t length, int width,
                int height) {
    const PP_Size size = {width, height};
    // The image data is RGBA, so the pixels must come in that order, unlike those for
    // PP_ImageDataFromCGImage.
    PP_Resource data =
        g_image_data_interface->Create(instance, PP_IMAGEDATAFORMAT_RGBA_PREMUL, &size, PP_TRUE);
    if (data == 0) return;
    PP_ImageDataDesc desc;
    if (g_image_data_interface->Describe(data, &desc)) {
        if (void* mapped = g_image_data_interface->Map(data)) {
            const size_t capacity = static_cast<size_t>(desc.stride) * static_cast<size_t>(desc.size.height);
            if (pixels != nullptr) std::memcpy(mapped, pixels, std::min(length, capacity));
            PP_GraphicsRedrawImage(graphics2d, data);
        }
    }
    // Drops the local reference whether or not the pixels were drawn.
    g_core_interface->ReleaseResource(data);
}
}  // namespace

void PP_GraphicsDrawImage(PP_Instance instance, PP_Resource graphics2d, CGImageRef image) {
    if (image == nullptr) return;
    CFDataRef pixels = CGImageCopyImagePixels(image);
    drawPixels(instance, graphics2d, CFDataGetBytePtr(pixels), static_cast<size_t>(CFDataGetLength(pixels)),
               static_cast<int>(CGImageGetWidth(image)), static_cast<int>(CGImageGetHeight(image)));
    if (pixels != nullptr) CFRelease(pixels);
}

void PP_GraphicsDrawImage(PP_Instance instance, PP_Resource graphics2d, uint8_t* pixels, size_t length,
                          int width, int height) {
    drawPixels(instance, graphics2d, pixels, length, width, height);
}

void PP_GraphicsRedrawImage(PP_Resource graphics2d, PP_Resource imageData) {
    // The replacement is only queued here; the Flush that follows makes it visible.
    g_graphics_2d_interface->ReplaceContents(graphics2d, imageData);
    g_graphics_2d_interface->Flush(graphics2d, PP_MakeCompletionCallback(ignoreFlush, nullptr));
}

namespace {
PP_Var keyVar(const char* key) {
    return g_var_interface->VarFromUtf8(key, static_cast<uint32_t>(key != nullptr ? std::strlen(key) : 0));
}
}  // namespace

char* PPB_DictionaryCopyValue(PP_Var dictionary, const char* key) {
    if (key == nullptr) return nullptr;
    PP_Var name = keyVar(key);
    PP_Var value = g_dictionary_interface->Get(dictionary, name);
    char* copy = nullptr;
    if (value.type == PP_VARTYPE_STRING) {
        uint32_t length = 0;
        const char* text = g_var_interface->VarToUtf8(value, &length);
        // An empty string gives null, just like a missing key or a value of another type.
        if (text != nullptr && length > 0) {
            // VarToUtf8 returns text without a terminator, hence the extra byte. The caller frees
            // the copy with free().
            copy = static_cast<char*>(std::malloc(length + 1u));
            if (copy != nullptr) {
                std::memcpy(copy, text, length);
                copy[length] = '\0';
            }
        }
    }
    // The text belongs to this var, so the release has to wait until the copy is made.
    g_var_interface->Release(value);
    g_var_interface->Release(name);
    return copy;
}

int PPB_DictionaryGetIntValue(PP_Var dictionary, const char* key) {
    if (key == nullptr) return 0;
    PP_Var name = keyVar(key);
    PP_Var value = g_dictionary_interface->Get(dictionary, name);
    int result = 0;
    switch (value.type) {
        case PP_VARTYPE_BOOL:
            result = value.value.as_bool ? 1 : 0;
            break;
        case PP_VARTYPE_INT32:
            result = value.value.as_int;
            break;
        case PP_VARTYPE_DOUBLE:
            // Cuts toward zero and clamps: 2.9 gives 2, -2.9 gives -2, NaN gives 0.
            result = truncToInt(value.value.as_double);
            break;
        // Strings, missing keys and other types leave 0, which a caller cannot tell from a stored
        // 0.
        default:
            break;
    }
    g_var_interface->Release(value);
    g_var_interface->Release(name);
    return result;
}

namespace {
void setValue(PP_Var dictionary, const char* key, PP_Var value) {
    PP_Var name = keyVar(key);
    // Set takes references of its own, so both local ones are released after it. This function
    // thereby uses up the caller's reference to value, which must not be released again.
    g_dictionary_interface->Set(dictionary, name, value);
    g_var_interface->Release(name);
    g_var_interface->Release(value);
}
}  // namespace

void PPB_DictionaryAddValue(PP_Var dictionary, const char* key, unsigned int value) {
    // Pepper integers are signed 32-bit, so values above 2147483647 are stored as negative:
    // 4294967295 becomes -1.
    if (key != nullptr) setValue(dictionary, key, PP_MakeInt32(static_cast<int32_t>(value)));
}

void PPB_DictionaryAddValue(PP_Var dictionary, const char* key, double value) {
    if (key != nullptr) setValue(dictionary, key, PP_MakeDouble(value));
}

void PPB_DictionaryAddValue(PP_Var dictionary, const char* key, const char* value) {
    // A null value adds nothing and leaves an existing entry as it is. The new string var is
    // handed to setValue, which releases it.
    if (key != nullptr && value != nullptr)
        setValue(dictionary, key,
                 g_var_interface->VarFromUtf8(value, static_cast<uint32_t>(std::strlen(value))));
}
