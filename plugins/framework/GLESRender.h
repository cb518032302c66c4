#pragma once

// The OpenGL ES 2 renderer of a drawer: an RGB program for RGBA and BGRA
// textures (unit 3) and a YUV program for the three I420 planes (units 0, 1,
// 2) with a BT.601 video-range matrix, and one textured quad. Works on the
// GL context that is current; main thread only.

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <memory>

#include "plugins/framework/StretchMode.h"

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct TextureInfo {
    TextureFormat format;
    GLuint textures[3];  // RGBA/BGRA: [0]; I420: Y, U, V
    int32_t width;
    int32_t height;
    bool mipmaps;  // the textures sample their mipmaps (and the uploads make them)
};

class GLESRender {
public:
    GLESRender(int viewWidth, int viewHeight);
    ~GLESRender();
    GLESRender(const GLESRender&) = delete;
    GLESRender& operator=(const GLESRender&) = delete;

    void SetViewSize(int width, int height) {
        m_viewWidth = width;
        m_viewHeight = height;
    }
    // Whether the uploads that follow make mipmaps, and the textures they
    // fill sample them. Only a texture drawn smaller than its size needs
    // them; drawn at its size or larger, the magnification filter alone
    // decides every pixel, so leaving them out changes none.
    void SetMipmaps(bool on) { m_mipmaps = on; }
    // The context's limit on a texture's sides, and whether a texture of
    // width x height is within it.
    int MaxTextureSize() const { return m_maxTextureSize; }
    bool FitsTexture(int width, int height) const {
        return width >= 1 && height >= 1 && width <= m_maxTextureSize && height <= m_maxTextureSize;
    }

    std::unique_ptr<TextureInfo> CreateTexture(TextureFormat format, const uint8_t* data, int width,
                                               int height);
    void UpdateTexture(TextureInfo* texture, const uint8_t* data, int width, int height);
    void UpdateRGBTexture(TextureInfo* texture, const uint8_t* data, int width, int height, GLenum glFormat);
    void CreateRGBTexture(TextureInfo* texture, const uint8_t* data, int width, int height, GLenum glFormat);
    void UpdateYUVTexture(TextureInfo* texture, const uint8_t* data, int width, int height);
    void CreateYUVTexture(TextureInfo* texture, const uint8_t* data, int width, int height);
    // Deletes the record's GL textures (on the current context).
    static void DeleteTextures(TextureInfo* texture);

    void DrawTexture(const TextureInfo* texture, const RECT& dst, const RECT& src);
    void DrawRGBTexture(const TextureInfo* texture, const RECT& dst, const RECT& src);
    void DrawYUVTexture(const TextureInfo* texture, const RECT& dst, const RECT& src);

private:
    struct Program {
        GLuint program;
        GLuint vertexShader;
        GLuint fragmentShader;
    };
    void buildProgram(int key, const char* fragmentSource);
    bool useProgram(int key);
    void useMipmaps(TextureInfo* texture);
    void uploadYUVPlanes(const uint8_t* data, int width, int height);
    void drawQuad(const TextureInfo* texture, const RECT& dst, const RECT& src);
    static void replaceQuad(GLuint buffer, GLfloat (&kept)[8], const GLfloat (&quad)[8]);

    std::map<int, Program> m_shaders;  // 0 RGB, 1 YUV
    GLuint m_nVertexPosID = 0;
    GLuint m_nTexturePosID = 0;
    int32_t m_viewWidth;
    int32_t m_viewHeight;
    GLint m_maxTextureSize = 0;
    bool m_mipmaps = true;
    // What the context already holds, so that a frame like the last one
    // changes no state but its pixels.
    GLuint m_currentProgram = 0;
    GLfloat m_positions[8];
    GLfloat m_texCoords[8];
};
