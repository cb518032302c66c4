/*
 * Draws RGBA, BGRA and I420 frames as one textured quad with OpenGL ES 2. Creating a texture goes
 * through the same update path as a new frame: storage is made when there is none or the size
 * changed, otherwise only the pixels are replaced. A draw picks one of two programs by the
 * record's format, turns the two rectangles into vertex data and draws. Textures are tied to fixed
 * units, 0 to 2 for the I420 planes and 3 for RGB, and drawing binds none, so it samples what was
 * left bound there. The GL context must be current throughout, also for construction and
 * destruction.
 */
#include "plugins/framework/GLESRender.h"

#include <GLES2/gl2ext.h>

#include <cstring>

#include "plugins/framework/CheckedSize.h"
#include "plugins/framework/PluginLogging.h"

namespace {

const char kVertexShader[] =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = a_position;\n"
    "  v_texCoord = a_texCoord;\n"
    "}\n";

// Serves BGRA as well as RGBA: the upload names the byte order, so the sampled colour needs no
// swizzle here.
const char kRGBFragmentShader[] =
    "precision mediump float;\n"
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D rgb_texture;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(rgb_texture, v_texCoord);\n"
    "}\n";

// A luminance texture returns its byte in r. The offsets remove the video-range black level and
// centre the chroma: Y = 235 gives 0.9216 - 0.0625 = 0.859, times 1.164 is about 1.0, so with
// neutral chroma it shows as white.
const char kYUVFragmentShader[] =
    "precision mediump float;\n"
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D y_texture;\n"
    "uniform sampler2D u_texture;\n"
    "uniform sampler2D v_texture;\n"
    "uniform mat3 color_matrix;\n"
    "void main() {\n"
    "  vec3 yuv = vec3(texture2D(y_texture, v_texCoord).r, texture2D(u_texture, v_texCoord).r,\n"
    "                  texture2D(v_texture, v_texCoord).r);\n"
    "  vec3 rgb = color_matrix * (yuv - vec3(0.0625, 0.5, 0.5));\n"
    "  gl_FragColor = vec4(rgb, 1.0);\n"
    "}\n";

// Columns of the BT.601 video-range matrix.
const GLfloat kColorMatrix[9] = {1.1643828f, 1.1643828f, 1.1643828f,  0.0f, -0.3917617f,
                                 2.0172343f, 1.5960274f, -0.8129687f, 0.0f};

// Bottom left, bottom right, top left, top right: the order a triangle strip needs to cover the
// rectangle. kTexCoords and drawQuad must list their corners in the same order.
const GLfloat kPositions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
const GLfloat kTexCoords[8] = {0, 1, 1, 1, 0, 0, 1, 0};

// Clear of units 0 to 2, so making an RGB texture does not displace the I420 planes.
constexpr int kRGBUnit = 3;
// Both programs take the quad's attributes at the same places, so the
// attribute arrays are set up once for either.
constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kTexCoordAttribute = 1;

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The mipmap filter needs a complete chain of levels; a texture with level 0 alone would count as
// incomplete and sample as black.
GLint minFilter(bool mipmaps) { return mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR; }

GLuint makeTexture(int unit, GLenum glFormat, int width, int height, bool mipmaps) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter(mipmaps));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // ES 2 samples textures whose sides are not powers of two only with clamping, and frame sizes
    // are arbitrary.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // ES 2 wants the internal format equal to the pixel format, hence glFormat twice. The null
    // pointer reserves storage only; uploadPlane fills it.
    glTexImage2D(GL_TEXTURE_2D, 0, glFormat, width, height, 0, glFormat, GL_UNSIGNED_BYTE, nullptr);
    return name;
}

// Into the level 0 that makeTexture allocated: each texture stays bound on
// its own unit, so only the unit is chosen.
void uploadPlane(int unit, const uint8_t* data, int width, int height, GLenum glFormat, bool mipmaps) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, glFormat, GL_UNSIGNED_BYTE, data);
    // The smaller levels are not derived by the upload itself; without this they would still show
    // the previous frame.
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
}

// A buffer of four 2-float vertices behind `attribute`, which reads it from
// here on.
GLuint makeQuadBuffer(GLuint attribute, const GLfloat (&quad)[8]) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(attribute);
    // The attribute remembers the buffer bound at this call, so binding another one to
    // GL_ARRAY_BUFFER later does not redirect it.
    glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    return buffer;
}

GLenum glFormatOf(TextureFormat format) { return format == TextureFormatBGRA ? GL_BGRA_EXT : GL_RGBA; }

}  // namespace

GLESRender::GLESRender(int viewWidth, int viewHeight) : m_viewWidth(viewWidth), m_viewHeight(viewHeight) {
    buildProgram(0, kRGBFragmentShader);
    buildProgram(1, kYUVFragmentShader);
    // The samplers' units and the colour matrix never change: set once.
    if (useProgram(0)) glUniform1i(glGetUniformLocation(m_shaders[0].program, "rgb_texture"), kRGBUnit);
    // glUniform calls act on the program in use, so it must be selected before its uniforms are
    // set.
    if (useProgram(1)) {
        const GLuint program = m_shaders[1].program;
        glUniform1i(glGetUniformLocation(program, "y_texture"), 0);
        glUniform1i(glGetUniformLocation(program, "u_texture"), 1);
        glUniform1i(glGetUniformLocation(program, "v_texture"), 2);
        glUniformMatrix3fv(glGetUniformLocation(program, "color_matrix"), 1, GL_FALSE, kColorMatrix);
    }
    m_nVertexPosID = makeQuadBuffer(kPositionAttribute, kPositions);
    PV_REQUIRE(0 != m_nVertexPosID, "0 != m_nVertexPosID");
    m_nTexturePosID = makeQuadBuffer(kTexCoordAttribute, kTexCoords);
    PV_REQUIRE(0 != m_nTexturePosID, "0 != m_nTexturePosID");
    // The kept copies start equal to the buffers' contents, so replaceQuad compares correctly from
    // the first draw on.
    std::memcpy(m_positions, kPositions, sizeof m_positions);
    std::memcpy(m_texCoords, kTexCoords, sizeof m_texCoords);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
    // Rows of the I420 planes are not 4-byte aligned; packed rows (4 bytes a
    // pixel) read the same at any alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

GLESRender::~GLESRender() {
    glDeleteBuffers(1, &m_nVertexPosID);
    glDeleteBuffers(1, &m_nTexturePosID);
    // A shader still attached is only marked by glDeleteShader and goes away with its program, so
    // this order works. Textures belong to their TextureInfo records and are not released here.
    for (auto& entry : m_shaders) {
        glDeleteShader(entry.second.vertexShader);
        glDeleteShader(entry.second.fragmentShader);
        glDeleteProgram(entry.second.program);
    }
}

void GLESRender::buildProgram(int key, const char* fragmentSource) {
    Program p;
    p.vertexShader = compile(GL_VERTEX_SHADER, kVertexShader);
    p.fragmentShader = compile(GL_FRAGMENT_SHADER, fragmentSource);
    p.program = glCreateProgram();
    glAttachShader(p.program, p.vertexShader);
    glAttachShader(p.program, p.fragmentShader);
    // Attribute locations take effect at the next link, so both bindings must come before
    // glLinkProgram.
    glBindAttribLocation(p.program, kPositionAttribute, "a_position");
    glBindAttribLocation(p.program, kTexCoordAttribute, "a_texCoord");
    glLinkProgram(p.program);
    PV_LOG(2, "Shader Program %u, %u, %u", p.program, p.vertexShader, p.fragmentShader);
    m_shaders[key] = p;
}

std::unique_ptr<TextureInfo> GLESRender::CreateTexture(TextureFormat format, const uint8_t* data, int width,
                                                       int height) {
    // The zero texture names make the update functions take their create path. A format outside
    // the three cases returns a record without textures, not null.
    std::unique_ptr<TextureInfo> texture(new TextureInfo{format, {0, 0, 0}, width, height, m_mipmaps});
    switch (format) {
        case TextureFormatI420:
            UpdateYUVTexture(texture.get(), data, width, height);
            break;
        case TextureFormatBGRA:
            UpdateRGBTexture(texture.get(), data, width, height, GL_BGRA_EXT);
            break;
        case TextureFormatRGBA:
            UpdateRGBTexture(texture.get(), data, width, height, GL_RGBA);
            break;
        default:
            break;
    }
    return texture;
}

void GLESRender::UpdateTexture(TextureInfo* texture, const uint8_t* data, int width, int height) {
    // The record's own format decides how the bytes are read, so `data` must be in the format the
    // record was created with.
    switch (texture->format) {
        case TextureFormatRGBA:
            UpdateRGBTexture(texture, data, width, height, GL_RGBA);
            break;
        case TextureFormatBGRA:
            UpdateRGBTexture(texture, data, width, height, GL_BGRA_EXT);
            break;
        case TextureFormatI420:
            UpdateYUVTexture(texture, data, width, height);
            break;
        default:
            break;
    }
}

void GLESRender::UpdateRGBTexture(TextureInfo* texture, const uint8_t* data, int width, int height,
                                  GLenum glFormat) {
    // glTexSubImage2D cannot resize a texture, so a new size needs new storage.
    if (texture->textures[0] == 0 || texture->width != width || texture->height != height ||
        glFormatOf(texture->format) != glFormat) {
        CreateRGBTexture(texture, data, width, height, glFormat);
        return;
    }
    // May switch to a filter that needs the smaller levels; the upload that follows generates them
    // before the next draw.
    useMipmaps(texture);
    uploadPlane(kRGBUnit, data, width, height, glFormat, m_mipmaps);
}

void GLESRender::CreateRGBTexture(TextureInfo* texture, const uint8_t* data, int width, int height,
                                  GLenum glFormat) {
    // Must come before the new name is stored, or the old texture's name would be lost and its
    // memory kept.
    DeleteTextures(texture);
    texture->width = width;
    texture->height = height;
    texture->mipmaps = m_mipmaps;
    texture->textures[0] = makeTexture(kRGBUnit, glFormat, width, height, m_mipmaps);
    uploadPlane(kRGBUnit, data, width, height, glFormat, m_mipmaps);
}

void GLESRender::UpdateYUVTexture(TextureInfo* texture, const uint8_t* data, int width, int height) {
    if (texture->textures[0] == 0 || texture->width != width || texture->height != height) {
        CreateYUVTexture(texture, data, width, height);
        return;
    }
    useMipmaps(texture);
    uploadYUVPlanes(data, width, height);
}

void GLESRender::CreateYUVTexture(TextureInfo* texture, const uint8_t* data, int width, int height) {
    DeleteTextures(texture);
    texture->width = width;
    texture->height = height;
    texture->mipmaps = m_mipmaps;
    texture->textures[0] = makeTexture(0, GL_LUMINANCE, width, height, m_mipmaps);
    // Chroma has half the resolution both ways: a 640 x 480 frame gets two 320 x 240 planes.
    // uploadYUVPlanes must compute the same sizes, since it writes into this storage.
    texture->textures[1] = makeTexture(1, GL_LUMINANCE, width / 2, height / 2, m_mipmaps);
    texture->textures[2] = makeTexture(2, GL_LUMINANCE, width / 2, height / 2, m_mipmaps);
    uploadYUVPlanes(data, width, height);
}

// Each texture of the record stays bound on its own unit, so its filter is
// set there.
void GLESRender::useMipmaps(TextureInfo* texture) {
    // The filter is touched only on the first update after m_mipmaps changed. Turning it off
    // leaves the smaller levels in place, where GL_LINEAR ignores them.
    if (texture->mipmaps == m_mipmaps) return;
    texture->mipmaps = m_mipmaps;
    const bool planar = texture->format == TextureFormatI420;
    for (int plane = 0; plane < (planar ? 3 : 1); ++plane) {
        glActiveTexture(GL_TEXTURE0 + (planar ? plane : kRGBUnit));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter(m_mipmaps));
    }
}

void GLESRender::uploadYUVPlanes(const uint8_t* data, int width, int height) {
    const CheckedSize ySize = CheckedSize(width) * height;
    const CheckedSize cSize = CheckedSize(width / 2) * (height / 2);
    // One check covers all the sizes, because an invalid part makes the sum invalid. For 640 x
    // 480, U starts at byte 307200, V at 384000, and the frame ends at 460800. The length of
    // `data` is not known here; the caller must supply that many bytes.
    if (!(ySize + cSize + cSize).isValid()) return;
    const uint8_t* u = data + ySize.value();
    const uint8_t* v = u + cSize.value();
    uploadPlane(0, data, width, height, GL_LUMINANCE, m_mipmaps);
    uploadPlane(1, u, width / 2, height / 2, GL_LUMINANCE, m_mipmaps);
    uploadPlane(2, v, width / 2, height / 2, GL_LUMINANCE, m_mipmaps);
}

void GLESRender::DeleteTextures(TextureInfo* texture) {
    for (GLuint& name : texture->textures) {
        if (name != 0) glDeleteTextures(1, &name);
        // Zero marks the plane as absent, so a repeated call deletes nothing and the next update
        // creates the texture again.
        name = 0;
    }
}

void GLESRender::DrawTexture(const TextureInfo* texture, const RECT& dst, const RECT& src) {
    if (!PV_REQUIRE(texture != nullptr, "texturePtr.get()")) return;
    switch (texture->format) {
        case TextureFormatRGBA:
        case TextureFormatBGRA:
            DrawRGBTexture(texture, dst, src);
            break;
        case TextureFormatI420:
            DrawYUVTexture(texture, dst, src);
            break;
        default:
            break;
    }
}

bool GLESRender::useProgram(int key) {
    auto itFind = m_shaders.find(key);
    if (!PV_REQUIRE(itFind != m_shaders.end(), "itFind != m_shaders.end()")) return false;
    // The cached program is right only while nothing else calls glUseProgram on this context;
    // other GL code sharing it would have to restore the program.
    if (m_currentProgram != itFind->second.program) {
        glUseProgram(itFind->second.program);
        m_currentProgram = itFind->second.program;
    }
    return true;
}

void GLESRender::DrawRGBTexture(const TextureInfo* texture, const RECT& dst, const RECT& src) {
    if (!useProgram(0)) return;
    drawQuad(texture, dst, src);
}

void GLESRender::DrawYUVTexture(const TextureInfo* texture, const RECT& dst, const RECT& src) {
    if (!useProgram(1)) return;
    drawQuad(texture, dst, src);
}

// Replaces a quad buffer's contents only when they changed: a frame drawn
// into the same rectangles as the last one sends no vertex data.
void GLESRender::replaceQuad(GLuint buffer, GLfloat (&kept)[8], const GLfloat (&quad)[8]) {
    // A bitwise comparison is enough: values that are equal but differ in bits merely cost one
    // extra upload.
    if (std::memcmp(kept, quad, sizeof kept) == 0) return;
    std::memcpy(kept, quad, sizeof kept);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof kept, kept);
}

void GLESRender::drawQuad(const TextureInfo* texture, const RECT& dst, const RECT& src) {
    const float vw = static_cast<float>(m_viewWidth), vh = static_cast<float>(m_viewHeight);
    // From view pixels with y downwards to clip space with y upwards. In a 200 x 100 view, left 50
    // and right 150 become -0.5 and 0.5, top 0 and bottom 50 become 1 and 0. The view's sides must
    // not be zero.
    const GLfloat positions[8] = {
        2.0f * dst.left / vw - 1,   1 - 2.0f * dst.bottom / vh, 2.0f * dst.right / vw - 1,
        1 - 2.0f * dst.bottom / vh, 2.0f * dst.left / vw - 1,   1 - 2.0f * dst.top / vh,
        2.0f * dst.right / vw - 1,  1 - 2.0f * dst.top / vh,
    };
    // Texture row 0 is the frame's first row, shown at the top: the bottom
    // vertices take the crop's bottom, the top ones its top.
    const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
    // The crop is in texture pixels and becomes a fraction of the texture: at width 640, left 160
    // and right 480 give 0.25 and 0.75.
    const GLfloat coords[8] = {
        src.left / tw, src.bottom / th, src.right / tw, src.bottom / th,
        src.left / tw, src.top / th,    src.right / tw, src.top / th,
    };
    replaceQuad(m_nVertexPosID, m_positions, positions);
    replaceQuad(m_nTexturePosID, m_texCoords, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
