// The host's OpenGL: one headless EGL context on the system's Mesa driver,
// offscreen framebuffers for the OpenGL areas of panels, and the painter that
// runs an area's draw callback into its framebuffer.
//
// The context is a compatibility context (OpenGL 1.1 immediate mode works in
// it), created on first use and kept for the life of the process. Modules
// call OpenGL through the system libGL; with glvnd, libGL and libEGL share one
// dispatch table, so the context made current here receives those calls.
//
// STANDIN_EGL_PBUFFER=1 in the environment skips the surfaceless platform
// and uses the default display with a pbuffer (EGL_PLATFORM then picks the
// platform, e.g. EGL_PLATFORM=surfaceless where there is no X server).
//
// Without a usable driver nothing is drawn: GlContext::get() answers null,
// the reason (with the packages to install) is printed once on stderr, and
// area redraws only run the module's callback.
#ifndef HOST_GL_GL_CONTEXT_H
#define HOST_GL_GL_CONTEXT_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

class Panels;
struct ControlImpl;

class GlContext {
public:
    // The process's context, created on the first call; null when no EGL
    // context can be made. The first failure is reported once on stderr.
    static GlContext* get();
    // Why get() answered null ("" while it has not failed).
    static const std::string& failureReason();
    // Whether get() has been called in this process.
    static bool attempted();
    // Keeps a failure off stderr, for callers that report it themselves.
    static void setQuiet(bool quiet);

    // Makes a context created elsewhere (a desktop window's) the process's
    // context, before get() has made one of its own: areas, pictures and the
    // window then share one context and its textures, and modules draw on
    // the window's context. `makeCurrent` makes it current on this thread,
    // `entryPoint` fetches an OpenGL function by name. Null, with the reason,
    // when get() already made a context or the context lacks framebuffer
    // objects.
    using EntryPointLookup = void (*(*)(const char*))();
    static GlContext* adopt(std::function<bool()> makeCurrent, EntryPointLookup entryPoint, std::string* error);
    // Forgets an adopted context before its owner destroys it; get() may
    // then make a headless one again.
    static void releaseAdopted();

    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current on this thread (no default framebuffer is
    // drawn to: every drawing goes to a Framebuffer).
    bool makeCurrent();
    // "surfaceless" or "pbuffer": how the context was made current.
    const char* platform() const { return platform_; }
    const std::string& renderer() const { return renderer_; }

    // Framebuffer-object entry points (OpenGL 3.0 / ARB_framebuffer_object),
    // fetched through eglGetProcAddress.
    struct FboFunctions {
        void (*genFramebuffers)(int, unsigned*) = nullptr;
        void (*deleteFramebuffers)(int, const unsigned*) = nullptr;
        void (*bindFramebuffer)(unsigned, unsigned) = nullptr;
        void (*genRenderbuffers)(int, unsigned*) = nullptr;
        void (*deleteRenderbuffers)(int, const unsigned*) = nullptr;
        void (*bindRenderbuffer)(unsigned, unsigned) = nullptr;
        void (*renderbufferStorage)(unsigned, unsigned, int, int) = nullptr;
        void (*framebufferRenderbuffer)(unsigned, unsigned, unsigned, unsigned) = nullptr;
        unsigned (*checkFramebufferStatus)(unsigned) = nullptr;
    };
    const FboFunctions& fbo() const { return fbo_; }

private:
    GlContext() = default;
    bool create(std::string* error);
    void release();  // undoes a create that failed part way

    bool fetchFramebufferFunctions(EntryPointLookup entryPoint);

    std::function<bool()> adoptedMakeCurrent_;  // set for an adopted context
    void* display_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;  // 1x1 pbuffer when surfaceless is not offered
    const char* platform_ = "";
    std::string renderer_;
    FboFunctions fbo_;
};

// An offscreen RGBA8 colour buffer of a fixed size in the shared context.
class Framebuffer {
public:
    Framebuffer(GlContext& gl, int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    bool valid() const { return framebuffer_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Makes the context current with this framebuffer bound for drawing and
    // reading.
    bool bind();
    // The pixels, RGBA8, rows top first (OpenGL keeps them bottom first).
    void read(std::vector<unsigned char>* pixels) const;

private:
    GlContext& gl_;
    int width_;
    int height_;
    unsigned framebuffer_ = 0;
    unsigned colour_ = 0;
};

// Sets the state an OpenGL area's draw callback is promised: the area's
// framebuffer bound, a viewport covering it, identity projection and
// model-view matrices. Also resets what an earlier callback may have left
// (texture, scissor, depth test, colour), so each callback starts alike.
void setAreaDrawingState(int width, int height);

// Runs OpenGL areas' draw callbacks into offscreen framebuffers, one per
// area, and keeps each area's pixels in ControlImpl::areaPixels. Install it
// on a Panels object so that redraw requests come here.
class GlAreaPainter {
public:
    GlAreaPainter() = default;
    ~GlAreaPainter();
    GlAreaPainter(const GlAreaPainter&) = delete;
    GlAreaPainter& operator=(const GlAreaPainter&) = delete;

    // Routes the redraws of `panels` to paint(); uninstalled when either goes.
    void install(Panels& panels);
    // Repaints one area: with a context, runs the callback into the area's
    // framebuffer and keeps its pixels; without one, just runs the callback.
    void paint(ControlImpl& control);

private:
    std::map<const ControlImpl*, std::unique_ptr<Framebuffer>> framebuffers_;
    Panels* installedOn_ = nullptr;
};

}  // namespace standin

#endif
