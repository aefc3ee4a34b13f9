/*
 * Renders textured quads into an off-screen frame texture and hands the finished pixels back as
 * words. GpuOpen builds the shaders, frame textures and vertex buffers once and keeps them in one
 * process-wide device. A frame then runs GpuBegin, GpuFrameStart, quads and filters in picture
 * order, GpuFrameRead and GpuEnd, since the calls in between need the context current on their
 * thread. Textures released from other threads wait in a queue under the mutex until GpuBegin can
 * delete them.
 */
#include "platform/gpu_gl.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window.h"

namespace vexa::platform {

namespace {

// With view.z at 0 the scale is 1, so on a 640 x 480 screen the point (0, 0) lands at clip (-1,
// 1), the top-left. There m is 480.5, so a view.z of 240.25 halves the distances from the centre.
// A positive view.x moves the picture right, a positive view.y moves it up.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
uniform vec2 screen;      // logical width, height
uniform vec3 view;        // view offset
uniform mat3 world;       // 2D affine, column-major
out vec2 uv;
void main() {
    vec2 p = (world * vec3(position, 1.0)).xy;
    // The camera looks at the screen plane from the distance m/2 with a
    // quarter-turn field of view: the plane shows exactly the logical
    // screen; the offset moves it, z by perspective about the centre.
    float m = min(screen.x + 0.5, screen.y + 0.5);
    vec2 c = screen * 0.5;
    vec2 d = vec2(p.x - c.x + view.x, p.y - c.y - view.y);
    d *= (m * 0.5) / (m * 0.5 + view.z);
    vec2 s = d + c;
    gl_Position = vec4(s.x / screen.x * 2.0 - 1.0, 1.0 - s.y / screen.y * 2.0, 0.0, 1.0);
    uv = texcoord;
}
)";

// Normal draws: the texture's colour, its alpha times the diffuse alpha.
// The two rule shaders carry the rule picture in the texture's alpha.
const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
uniform vec4 diffuse;
uniform int mode;  // 0 normal, 1 rule threshold, 2 rule soft
out vec4 colour;
void main() {
    vec4 t = texture(tex, uv);
    float a;
    if (mode == 1) a = (0.5 - diffuse.a + t.a > 0.5) ? 0.0 : 1.0;
    else if (mode == 2) a = clamp(2.0 * diffuse.a - t.a, 0.0, 1.0);
    else a = t.a * diffuse.a;
    colour = vec4(t.rgb, a);
}
)";

// Positions are already clip coordinates, and the filter's fragment shader finds its texel from
// gl_FragCoord, so no texture coordinates are passed.
const char* kFilterVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// The three colour filters over the frame so far, in the arithmetic of the
// software filters, so both renderers give the same picture.
const char* kFilterFragmentShader = R"(#version 330 core
uniform sampler2D frame;
uniform int filterKind;  // 0 sepia, 1 monochrome, 2 negative
out vec4 colour;
void main() {
    vec3 c = texelFetch(frame, ivec2(gl_FragCoord.xy), 0).rgb;
    vec3 b = floor(c * 255.0 + 0.5);
    vec3 o;
    if (filterKind == 1) {
        float g = floor((3.0 * b.r + 6.0 * b.g + b.b) / 10.0);
        o = vec3(g) / 255.0;
    } else if (filterKind == 2) {
        o = (255.0 - b) / 255.0;
    } else {
        vec3 n = b / 255.0;
        float y = n.g * 0.587 + n.r * 0.299 + n.b * 0.114;
        vec3 s = clamp(vec3(y + 0.078512, y + 0.031304 - 0.039984, y - 0.161252), 0.0, 1.0);
        o = floor(s * 255.0) / 255.0;
    }
    colour = vec4(o, 1.0);
}
)";

// The GL names belong to the one context held here and mean nothing once it is gone. The `gl`
// pointer is owned by the context as well, so it must not be deleted or used after the context.
struct Device {
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    QOpenGLFunctions_3_3_Core* gl = nullptr;
    int32_t width = 0, height = 0;
    GLuint fbo = 0, colourTexture = 0;
    GLuint copyTexture = 0;
    GLuint program = 0, filterProgram = 0;
    GLuint vao = 0, vbo = 0, filterVao = 0, filterVbo = 0;
    GLint uScreen = -1, uView = -1, uWorld = -1, uDiffuse = -1, uMode = -1, uTex = -1;
    GLint uFrame = -1, uFilterKind = -1;
    // Set by GpuFrameStart and sent to the shader with each quad, so one offset holds for the
    // whole frame.
    float view[3] = {0, 0, 0};
};

std::mutex g_lock;  // guards the device pointer and the release queue
std::unique_ptr<Device> g_device;
// Texture names waiting for deletion: a releasing thread need not have the context current, and
// glDeleteTextures needs it.
std::vector<GLuint> g_released;

// Returns 0 on failure, which GL never uses as a shader name. The driver's log is cut to fit the
// buffer; `why` may be null.
GLuint Compile(QOpenGLFunctions_3_3_Core* gl, GLenum kind, const char* source, std::string* why) {
    GLuint shader = gl->glCreateShader(kind);
    gl->glShaderSource(shader, 1, &source, nullptr);
    gl->glCompileShader(shader);
    GLint ok = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        if (why) *why = std::string("shader: ") + log;
        gl->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The fragment shader is compiled only after the vertex shader succeeded, so `why` keeps the
// message of the first failure.
GLuint Link(QOpenGLFunctions_3_3_Core* gl, const char* vs, const char* fs, std::string* why) {
    GLuint v = Compile(gl, GL_VERTEX_SHADER, vs, why);
    GLuint f = v ? Compile(gl, GL_FRAGMENT_SHADER, fs, why) : 0;
    if (!v || !f) {
        if (v) gl->glDeleteShader(v);
        return 0;
    }
    GLuint p = gl->glCreateProgram();
    gl->glAttachShader(p, v);
    gl->glAttachShader(p, f);
    gl->glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it together with the program, so the
    // linked program stays usable.
    gl->glDeleteShader(v);
    gl->glDeleteShader(f);
    GLint ok = 0;
    gl->glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (why) *why = "shader program did not link";
        gl->glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Allocates storage without filling it, so the contents are undefined until cleared or copied
// into. The filters must be set: GL's default minifying filter expects mipmaps, and with level 0
// alone the texture would be incomplete and could not be sampled.
GLuint FrameTexture(QOpenGLFunctions_3_3_Core* gl, int32_t w, int32_t h) {
    GLuint t = 0;
    gl->glGenTextures(1, &t);
    gl->glBindTexture(GL_TEXTURE_2D, t);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// Needs the context current and the width and height already set. On failure it leaves what it has
// made so far; GpuOpen then drops the context, and the objects go with it.
bool Build(Device& d, std::string* why) {
    auto* gl = d.gl;
    d.program = Link(gl, kVertexShader, kFragmentShader, why);
    d.filterProgram = d.program ? Link(gl, kFilterVertexShader, kFilterFragmentShader, why) : 0;
    if (!d.program || !d.filterProgram) return false;
    d.uScreen = gl->glGetUniformLocation(d.program, "screen");
    d.uView = gl->glGetUniformLocation(d.program, "view");
    d.uWorld = gl->glGetUniformLocation(d.program, "world");
    d.uDiffuse = gl->glGetUniformLocation(d.program, "diffuse");
    d.uMode = gl->glGetUniformLocation(d.program, "mode");
    d.uTex = gl->glGetUniformLocation(d.program, "tex");
    d.uFrame = gl->glGetUniformLocation(d.filterProgram, "frame");
    d.uFilterKind = gl->glGetUniformLocation(d.filterProgram, "filterKind");

    d.colourTexture = FrameTexture(gl, d.width, d.height);
    // Same size and format as the frame, so GpuFilterApply can copy the whole picture into it
    // without reallocating.
    d.copyTexture = FrameTexture(gl, d.width, d.height);
    gl->glGenFramebuffers(1, &d.fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.colourTexture,
                               0);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (why) *why = "the off-screen frame cannot be made";
        return false;
    }

    gl->glGenVertexArrays(1, &d.vao);
    gl->glBindVertexArray(d.vao);
    gl->glGenBuffers(1, &d.vbo);
    gl->glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    // Room for one quad, 4 vertices of 16 bytes, refilled at every draw. The position sits at byte
    // 0 of a vertex and the texture coordinates at byte 8; the vertex array remembers this layout.
    gl->glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(GpuVertex), nullptr, GL_STREAM_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(GpuVertex),
                              reinterpret_cast<const void*>(2 * sizeof(float)));

    // Corners in triangle strip order, bottom-left, bottom-right, top-left, top-right, covering
    // the whole of clip space.
    const float full[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl->glGenVertexArrays(1, &d.filterVao);
    gl->glBindVertexArray(d.filterVao);
    gl->glGenBuffers(1, &d.filterVbo);
    gl->glBindBuffer(GL_ARRAY_BUFFER, d.filterVbo);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof full, full, GL_STATIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    gl->glBindVertexArray(0);
    return true;
}

// Reads the pointer without taking g_lock. The drawing calls count on the frame lock, held by
// their thread, to keep the device in place while they use it.
Device* Current() {
    return g_device.get();
}

}  // namespace

// When a device is already open this returns true and ignores the new size. g_lock stays held
// while the window thread works, so nothing that thread runs in the meantime may wait for g_lock,
// or both would block.
bool GpuOpen(int32_t width, int32_t height, std::string* why) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_device) return true;
    if (width <= 0 || height <= 0) {
        if (why) *why = "no frame size";
        return false;
    }
    if (!WindowSystemRunning()) {
        if (why) *why = "no window system";
        return false;
    }
    auto device = std::make_unique<Device>();
    device->width = width;
    device->height = height;
    Device* d = device.get();
    // Surfaces and contexts are made on the window thread; the context is then
    // made current wherever the frame lock is held.
    intptr_t made = WindowThreadCall([d, why]() -> intptr_t {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setRenderableType(QSurfaceFormat::OpenGL);
        d->surface = std::make_unique<QOffscreenSurface>();
        d->surface->setFormat(format);
        d->surface->create();
        if (!d->surface->isValid()) {
            if (why) *why = "no off-screen surface for OpenGL";
            return 0;
        }
        d->context = std::make_unique<QOpenGLContext>();
        d->context->setFormat(format);
        if (!d->context->create()) {
            if (why) *why = "no OpenGL context";
            return 0;
        }
        QSurfaceFormat got = d->context->format();
        // Qt may create a context of another version than the one asked for, so the version
        // actually obtained is checked: 4.0 passes, 3.2 is refused.
        if (got.majorVersion() < 3 || (got.majorVersion() == 3 && got.minorVersion() < 3)) {
            if (why) *why = "OpenGL 3.3 core is not available";
            return 0;
        }
        return 1;
    });
    if (!made) {
        // When the lambda ran and failed it has already given its reason, which must not be
        // overwritten. This relies on the caller passing in an empty string.
        if (why && why->empty()) *why = "the window thread did not answer";
        if (d->context || d->surface) {
            // Qt wants an off-screen surface destroyed on the GUI thread, so the clean-up goes
            // back to the thread that made it, the context before its surface.
            WindowThreadCall([d]() -> intptr_t {
                d->context.reset();
                d->surface.reset();
                return 1;
            });
        }
        return false;
    }
    if (!d->context->makeCurrent(d->surface.get())) {
        if (why) *why = "the OpenGL context cannot be made current";
        return false;
    }
    // Needs the context current, and gives null when it cannot supply the 3.3 core functions; the
    // next line tests that before using them.
    d->gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(d->context.get());
    bool ok = d->gl && d->gl->initializeOpenGLFunctions() && Build(*d, why);
    // A context can be current on only one thread at a time, so it is let go here for whichever
    // thread calls GpuBegin first.
    d->context->doneCurrent();
    if (!ok) {
        if (why && why->empty()) *why = "OpenGL 3.3 core functions are missing";
        WindowThreadCall([d]() -> intptr_t {
            d->context.reset();
            d->surface.reset();
            return 1;
        });
        return false;
    }
    // Published only once fully built, so Current never returns a half-made device.
    g_device = std::move(device);
    return true;
}

// The device is taken out under the lock and torn down after it is released. From then on
// GpuIsOpen says false and GpuTextureRelease ignores its argument. No thread may be between
// GpuBegin and GpuEnd at this point.
void GpuClose() {
    std::unique_ptr<Device> device;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        device = std::move(g_device);
        // The queued names need no deletion of their own, because their textures disappear with
        // the context.
        g_released.clear();
    }
    if (!device) return;
    Device* d = device.get();
    auto release = [d]() -> intptr_t {
        // GL deletions need a current context. If it cannot be made current they are skipped, and
        // destroying the context has to free the objects.
        if (d->context && d->context->makeCurrent(d->surface.get())) {
            auto* gl = d->gl;
            gl->glDeleteFramebuffers(1, &d->fbo);
            gl->glDeleteTextures(1, &d->colourTexture);
            gl->glDeleteTextures(1, &d->copyTexture);
            gl->glDeleteProgram(d->program);
            gl->glDeleteProgram(d->filterProgram);
            gl->glDeleteBuffers(1, &d->vbo);
            gl->glDeleteBuffers(1, &d->filterVbo);
            gl->glDeleteVertexArrays(1, &d->vao);
            gl->glDeleteVertexArrays(1, &d->filterVao);
            d->context->doneCurrent();
        }
        d->context.reset();
        d->surface.reset();
        return 1;
    };
    // `release` returns 1 whenever it runs, so 0 comes from WindowThreadCall itself, and the work
    // is then done on this thread.
    if (!WindowThreadCall(release)) release();
}

bool GpuIsOpen() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_device != nullptr;
}

// On false the caller must not draw. The context is made current first because the deletions below
// need it.
bool GpuBegin() {
    Device* d = Current();
    if (!d || !d->context->makeCurrent(d->surface.get())) return false;
    std::vector<GLuint> released;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Swapping empties the queue in one short step, so threads releasing textures do not wait
        // while GL deletes the old ones.
        released.swap(g_released);
    }
    if (!released.empty())
        d->gl->glDeleteTextures(static_cast<GLsizei>(released.size()), released.data());
    return true;
}

void GpuEnd() {
    if (Device* d = Current()) d->context->doneCurrent();
}

bool GpuFrameStart(float viewX, float viewY, float viewZ) {
    Device* d = Current();
    if (!d) return false;
    auto* gl = d->gl;
    // GL_FRAMEBUFFER binds the frame for both drawing and reading; the copy in GpuFilterApply
    // depends on the read side.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, d->fbo);
    gl->glViewport(0, 0, d->width, d->height);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    d->view[0] = viewX;
    d->view[1] = viewY;
    d->view[2] = viewZ;
    return true;
}

// Needs the context current. No filter is set here because GpuQuad sets it before each draw.
uint32_t GpuTextureMake(const uint32_t* texels) {
    Device* d = Current();
    if (!d) return 0;
    auto* gl = d->gl;
    GLuint t = 0;
    gl->glGenTextures(1, &t);
    gl->glBindTexture(GL_TEXTURE_2D, t);
    // Reads 32 * 32 = 1024 words. The first row is stored at v = 0, so top-down texels put the
    // picture's top at v = 0. GL_BGRA bytes match 0xAARRGGBB words on a little-endian machine.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    // Without clamping, linear filtering at a border would blend in texels from the opposite edge
    // and show seams between neighbouring tiles.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

void GpuTextureUpdate(uint32_t texture, const uint32_t* texels) {
    Device* d = Current();
    if (!d || !texture) return;
    d->gl->glBindTexture(GL_TEXTURE_2D, texture);
    d->gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32, 32, GL_BGRA, GL_UNSIGNED_BYTE, texels);
}

// Needs no current context, as it only queues the name. The texture therefore lives on until the
// next GpuBegin, and quads of the current frame may still use it.
void GpuTextureRelease(uint32_t texture) {
    if (!texture) return;
    std::lock_guard<std::mutex> hold(g_lock);
    // With no device open, the context that owned the name is gone, so there is nothing left to
    // delete.
    if (g_device) g_released.push_back(texture);
}

// Sets its program, uniforms, filter and blending afresh on each call, so one quad does not
// inherit them from another. Later quads cover earlier ones, as there is no depth test.
void GpuQuad(uint32_t texture, const GpuVertex quad[4], const GpuWorld& world, uint32_t diffuse,
             bool linear, GpuShader shader, GpuBlend blend) {
    Device* d = Current();
    if (!d || !texture) return;
    auto* gl = d->gl;
    gl->glUseProgram(d->program);
    gl->glUniform2f(d->uScreen, static_cast<float>(d->width), static_cast<float>(d->height));
    gl->glUniform3f(d->uView, d->view[0], d->view[1], d->view[2]);
    // Each pair of world.m becomes one column, hence no transposing. With m = {2, 0, 0, 2, 10, 20}
    // the vertex (5, 5) goes to (2 * 5 + 10, 2 * 5 + 20) = (20, 30).
    const float m[9] = {world.m[0], world.m[1], 0,          world.m[2], world.m[3],
                        0,          world.m[4], world.m[5], 1};
    gl->glUniformMatrix3fv(d->uWorld, 1, GL_FALSE, m);
    gl->glUniform4f(d->uDiffuse, ((diffuse >> 16) & 0xFF) / 255.0f,
                    ((diffuse >> 8) & 0xFF) / 255.0f, (diffuse & 0xFF) / 255.0f,
                    ((diffuse >> 24) & 0xFF) / 255.0f);
    // With a diffuse alpha of 0.5, the threshold mode shows texels whose rule alpha is at most 0.5
    // and hides the rest. The soft mode gives 2 * 0.5 - 0.25 = 0.75 for a rule alpha of 0.25, and
    // 0 for a rule alpha of 1.
    gl->glUniform1i(d->uMode, shader == GpuShader::RuleThreshold ? 1
                              : shader == GpuShader::RuleSoft    ? 2
                                                                 : 0);
    gl->glUniform1i(d->uTex, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Filtering is state of the texture, not of the draw, so it is set each time in case the last
    // quad used this texture the other way.
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    gl->glEnable(GL_BLEND);
    switch (blend) {
        case GpuBlend::Alpha:
            gl->glBlendEquation(GL_FUNC_ADD);
            // Colour 200 at alpha 0.5 over 100 gives 200 * 0.5 + 100 * 0.5 = 150. The factors
            // GL_ZERO, GL_ONE keep the frame's own alpha, here and in the other two modes.
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            break;
        case GpuBlend::Add:
            gl->glBlendEquation(GL_FUNC_ADD);
            // The frame colour keeps its full weight: 200 at alpha 0.5 over 100 gives 200, and
            // sums above 255 are clamped.
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
        case GpuBlend::Subtract:
            // Reverse subtract takes the source from the frame: 200 at alpha 0.25 over 100 gives
            // 100 - 50 = 50, and results below 0 are clamped.
            gl->glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
    }
    gl->glBindVertexArray(d->vao);
    // The vertex array does not record the GL_ARRAY_BUFFER binding, so the buffer must be bound
    // again for the upload. GL copies the vertices at once, so the caller's array may go away
    // afterwards.
    gl->glBindBuffer(GL_ARRAY_BUFFER, d->vbo);
    gl->glBufferSubData(GL_ARRAY_BUFFER, 0, 4 * sizeof(GpuVertex), quad);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glBlendEquation(GL_FUNC_ADD);
    gl->glDisable(GL_BLEND);
}

// Affects only what has been drawn before the call; quads drawn later keep their own colours. It
// must follow GpuFrameStart, which binds the frame and sets the viewport.
void GpuFilterApply(GpuFilter filter) {
    Device* d = Current();
    if (!d) return;
    auto* gl = d->gl;
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, d->copyTexture);
    // Sampling a texture while drawing into it is undefined in GL, so the frame is copied first
    // and the shader reads the copy.
    gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, d->width, d->height);
    gl->glUseProgram(d->filterProgram);
    gl->glUniform1i(d->uFrame, 0);
    // For a pixel of red 100, green 50, blue 20, monochrome gives (300 + 300 + 20) / 10 = 62 in
    // all three channels, and negative gives 155, 205, 235.
    gl->glUniform1i(d->uFilterKind, filter == GpuFilter::Sepia        ? 0
                                    : filter == GpuFilter::Monochrome ? 1
                                                                      : 2);
    gl->glDisable(GL_BLEND);
    gl->glBindVertexArray(d->filterVao);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The buffer must hold width * height words. The rows come bottom-up without a flip because GL
// reads from the lowest row.
bool GpuFrameRead(uint32_t* bottomUp) {
    Device* d = Current();
    if (!d || !bottomUp) return false;
    auto* gl = d->gl;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, d->fbo);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, d->width, d->height, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp);
    const size_t n = static_cast<size_t>(d->width) * static_cast<size_t>(d->height);
    // Clears the alpha byte, so 0xFF123456 becomes 0x00123456.
    for (size_t i = 0; i < n; ++i) bottomUp[i] &= 0x00FFFFFFu;
    // GL keeps an error until it is asked for, so false may also stem from an earlier call in the
    // frame, not just from this read.
    return gl->glGetError() == GL_NO_ERROR;
}

}  // namespace vexa::platform
