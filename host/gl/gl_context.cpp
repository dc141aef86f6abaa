/*
 * Creates the process's one OpenGL context through EGL, or takes over one a window made, and keeps
 * it in a slot that lives until exit together with whether creation was tried, whether failures
 * stay off stderr, and the failure text. get() tries creation once: first the surfaceless Mesa
 * platform, then the default display with a 1x1 pbuffer, and fills in the framebuffer-object entry
 * points that the OpenGL 1.1 header lacks. Framebuffer builds an RGBA8 renderbuffer-backed
 * framebuffer object in that context and reads it back top row first. GlAreaPainter keeps one
 * Framebuffer per area control, resets the drawing state, runs the area's callback into it and
 * copies the result into the control's areaPixels.
 */
#include "host/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/services/panels.h"

namespace standin {

namespace {

// Framebuffer-object constants (OpenGL 3.0), not in the 1.1 header.
constexpr unsigned kGlFramebuffer = 0x8D40;
constexpr unsigned kGlRenderbuffer = 0x8D41;
constexpr unsigned kGlColorAttachment0 = 0x8CE0;
constexpr unsigned kGlFramebufferComplete = 0x8CD5;
constexpr unsigned kGlRgba8 = 0x8058;

// Appended, after a semicolon, to every failure reason that get() stores and prints.
constexpr const char* kInstallHint =
    "install the Mesa OpenGL driver (Debian: apt-get install libegl-mesa0 libgl1-mesa-dri)";

// Largest side of an offscreen buffer: a module's size words cannot make us
// ask the driver for gigabytes.
constexpr int kMaxSide = 8192;

// State shared by get(), adopt() and releaseAdopted(): the context once made or adopted, whether
// get() has tried (so a failed creation is not retried), whether failures stay off stderr, and the
// failure text that failureReason() answers.
struct ContextSlot {
    std::unique_ptr<GlContext> context;
    bool tried = false;
    bool quiet = false;
    std::string failure;
};

// The context lives until the process ends and is never torn down: tearing
// it down at exit unloads the driver, whose own leftovers would then show up
// as leaks nobody can name, and the system reclaims all of it anyway.
ContextSlot& slot() {
    // Built on the first call and reached through a reference; the object is never deleted, so no
    // destructor runs at exit.
    static ContextSlot& s = *new ContextSlot;
    return s;
}

// Matches `name` only as a whole word of a space-separated extension list. strstr finds each
// occurrence, and one counts only when it has the list start or a space before it and a space or
// the terminator after it. For example, a search for "EGL_KHR_surfaceless_context" in
// "EGL_KHR_surfaceless_context_x EGL_KHR_surfaceless_context" skips the first hit, whose next
// character is '_', and accepts the second. A null list, from a failed query, has no extensions.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        bool startOk = p == list || p[-1] == ' ';
        bool endOk = p[length] == ' ' || p[length] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

// Reads eglGetError at once, so the code reported belongs to the call that just failed; snprintf
// cuts a long `what` to fit the 96-byte buffer.
std::string eglErrorText(const char* what) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return buffer;
}

// Looks up one function by name through `entryPoint`, casts the generic function pointer to the
// type of *out and stores it; true when the lookup found it.
template <typename F>
bool fetch(F* out, GlContext::EntryPointLookup entryPoint, const char* name) {
    *out = reinterpret_cast<F>(entryPoint(name));
    return *out != nullptr;
}

// Adapts eglGetProcAddress to the EntryPointLookup signature for the headless context.
void (*eglEntryPoint(const char* name))() {
    return eglGetProcAddress(name);
}

}  // namespace

// Answers the kept context at once. After one failed try it answers null without trying again,
// because tried stays set. On failure, release() undoes whatever create() set up, and the reason
// is stored for failureReason() and printed unless setQuiet(true) came first. A caller who wants
// quiet must therefore call setQuiet before the first get().
GlContext* GlContext::get() {
    ContextSlot& s = slot();
    if (s.context) return s.context.get();
    if (s.tried) return nullptr;
    s.tried = true;
    std::unique_ptr<GlContext> context(new GlContext());
    std::string error;
    if (!context->create(&error)) {
        context->release();
        s.failure = "no OpenGL drawing: " + error + "; " + kInstallHint;
        if (!s.quiet) std::fprintf(stderr, "standin: %s\n", s.failure.c_str());
        return nullptr;
    }
    s.context = std::move(context);
    return s.context.get();
}

const std::string& GlContext::failureReason() {
    return slot().failure;
}

bool GlContext::attempted() {
    return slot().tried;
}

void GlContext::setQuiet(bool quiet) {
    slot().quiet = quiet;
}

// Picks a display, binds the desktop OpenGL API, chooses an RGBA8 config and creates the context.
// When the context cannot run without a surface, it also makes a 1x1 pbuffer. It then makes the
// context current and checks that libGL calls reach it. Each failure returns false with `error`
// set and leaves display_, context_ and surface_ as far as they got, for get() to release.
bool GlContext::create(std::string* error) {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Client extensions are queried on no display; a null answer makes hasExtension false, so only
    // the default display is tried.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Surfaceless first: it needs no X server and no device node.
    // STANDIN_EGL_PBUFFER=1 skips it, to try the default display's pbuffer
    // when a driver's surfaceless platform misbehaves.
    const char* forcePbuffer = std::getenv("STANDIN_EGL_PBUFFER");
    // Only the exact value "1" skips the surfaceless try; any other value, or none, keeps it.
    const bool trySurfaceless = !(forcePbuffer && std::strcmp(forcePbuffer, "1") == 0);
    if (trySurfaceless && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // The platform-display function is an extension, fetched at run time; without it display
        // stays none and the default display is tried below.
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // A surfaceless display that fails to initialise is dropped, so that the fallback below
        // runs instead of create() failing.
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr)) display = EGL_NO_DISPLAY;
        if (display != EGL_NO_DISPLAY) platform_ = "surfaceless";
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY) {
            *error = "no EGL display";
            return false;
        }
        if (!eglInitialize(display, nullptr, nullptr)) {
            *error = eglErrorText("eglInitialize");
            return false;
        }
        // Set again below if a pbuffer is made on a surfaceless display.
        platform_ = "pbuffer";
    }
    display_ = display;

    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = eglErrorText("eglBindAPI(EGL_OPENGL_API)");
        return false;
    }
    // Even on the surfaceless platform, the context runs without a surface only when the display
    // also offers EGL_KHR_surfaceless_context; otherwise a pbuffer is made on the same display and
    // platform_ becomes "pbuffer".
    const bool surfaceless = std::strcmp(platform_, "surfaceless") == 0 &&
                             hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    // A surface type of 0 asks for no surface support, which a surfaceless context needs;
    // otherwise the config must support pbuffers.
    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE,
        surfaceless ? 0 : EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_BIT,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_ALPHA_SIZE,
        8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Only the first matching config is taken; configs < 1 catches a call that succeeds yet
    // matches nothing.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        *error = "no RGBA8 OpenGL configuration on the EGL display";
        return false;
    }
    // No version asked: the driver answers with its compatibility profile,
    // which keeps the fixed-function pipeline the modules draw with.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        *error = eglErrorText("eglCreateContext");
        return false;
    }
    // Stored before the pbuffer step so that release() destroys it if a later step fails.
    context_ = context;
    if (!surfaceless) {
        // The pbuffer only lets the context be made current; all drawing goes to Framebuffer
        // objects, so 1x1 is enough.
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
        if (surface == EGL_NO_SURFACE) {
            *error = eglErrorText("eglCreatePbufferSurface");
            return false;
        }
        surface_ = surface;
        platform_ = "pbuffer";
    }
    if (!makeCurrent()) {
        *error = eglErrorText("eglMakeCurrent");
        return false;
    }
    // The strings are read through libGL, not EGL, so null here means libGL's calls do not reach
    // this context, and the modules' calls would miss it too.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!renderer || !version) {
        *error = "the EGL context answers no OpenGL calls made through libGL";
        return false;
    }
    renderer_ = std::string(renderer) + ", OpenGL " + version;
    if (!fetchFramebufferFunctions(eglEntryPoint)) {
        *error = "the OpenGL driver (" + renderer_ + ") offers no framebuffer objects";
        return false;
    }
    return true;
}

// Fetches the nine entry points in order and stops at the first one that is missing, leaving the
// rest null and answering false.
bool GlContext::fetchFramebufferFunctions(EntryPointLookup entryPoint) {
    return fetch(&fbo_.genFramebuffers, entryPoint, "glGenFramebuffers") &&
           fetch(&fbo_.deleteFramebuffers, entryPoint, "glDeleteFramebuffers") &&
           fetch(&fbo_.bindFramebuffer, entryPoint, "glBindFramebuffer") &&
           fetch(&fbo_.genRenderbuffers, entryPoint, "glGenRenderbuffers") &&
           fetch(&fbo_.deleteRenderbuffers, entryPoint, "glDeleteRenderbuffers") &&
           fetch(&fbo_.bindRenderbuffer, entryPoint, "glBindRenderbuffer") &&
           fetch(&fbo_.renderbufferStorage, entryPoint, "glRenderbufferStorage") &&
           fetch(&fbo_.framebufferRenderbuffer, entryPoint, "glFramebufferRenderbuffer") &&
           fetch(&fbo_.checkFramebufferStatus, entryPoint, "glCheckFramebufferStatus");
}

// Refused once any context is kept, whether get() made it or an earlier adopt() set it. An adopted
// context has no display_, so release() and the EGL path do nothing for it, and makeCurrent()
// calls the given function instead. Success sets tried and clears any earlier failure, so get()
// answers the adopted context and failureReason() reads empty.
GlContext* GlContext::adopt(std::function<bool()> makeCurrent, EntryPointLookup entryPoint, std::string* error) {
    ContextSlot& s = slot();
    if (s.context) {
        *error = "an OpenGL context is in use already";
        return nullptr;
    }
    std::unique_ptr<GlContext> context(new GlContext());
    context->adoptedMakeCurrent_ = std::move(makeCurrent);
    context->platform_ = "window";
    if (!context->makeCurrent()) {
        *error = "the window's OpenGL context cannot be made current";
        return nullptr;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Missing strings do not fail adoption; they read as "?" in renderer().
    context->renderer_ = std::string(renderer ? renderer : "?") + ", OpenGL " + (version ? version : "?");
    if (!context->fetchFramebufferFunctions(entryPoint)) {
        *error = "the OpenGL driver (" + context->renderer_ + ") offers no framebuffer objects";
        return nullptr;
    }
    s.context = std::move(context);
    s.tried = true;
    s.failure.clear();
    return s.context.get();
}

// Drops only an adopted context and leaves a headless one alone. Clearing tried lets the next
// get() try to create a headless context.
void GlContext::releaseAdopted() {
    ContextSlot& s = slot();
    if (!s.context || !s.context->adoptedMakeCurrent_) return;
    s.context.reset();
    s.tried = false;
}

// Does nothing when no display was set. Otherwise it unbinds, destroys the surface and context,
// terminates the display, and clears all three handles so that a second call does nothing.
void GlContext::release() {
    if (!display_) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(display_, surface_);
    if (context_) eglDestroyContext(display_, context_);
    eglTerminate(display_);
    display_ = context_ = surface_ = nullptr;
}

// Skips eglMakeCurrent when the context is already current on this thread. Without a pbuffer,
// EGL_NO_SURFACE is bound, which only a surfaceless context accepts.
bool GlContext::makeCurrent() {
    if (adoptedMakeCurrent_) return adoptedMakeCurrent_();
    if (!display_ || !context_) return false;
    if (eglGetCurrentContext() == context_) return true;
    EGLSurface surface = surface_ ? static_cast<EGLSurface>(surface_) : EGL_NO_SURFACE;
    return eglMakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

// Each side is clamped to 1..kMaxSide, so a width of 0 becomes 1 and 10000 becomes 8192. width()
// and height() report the clamped sizes, which GlAreaPainter compares to decide whether to reuse
// the framebuffer.
Framebuffer::Framebuffer(GlContext& gl, int width, int height)
    : gl_(gl), width_(std::clamp(width, 1, kMaxSide)), height_(std::clamp(height, 1, kMaxSide)) {
    // Without a current context, framebuffer_ stays 0, so valid() is false and bind() answers
    // false.
    if (!gl_.makeCurrent()) return;
    const GlContext::FboFunctions& f = gl_.fbo();
    f.genRenderbuffers(1, &colour_);
    f.bindRenderbuffer(kGlRenderbuffer, colour_);
    f.renderbufferStorage(kGlRenderbuffer, kGlRgba8, width_, height_);
    f.genFramebuffers(1, &framebuffer_);
    f.bindFramebuffer(kGlFramebuffer, framebuffer_);
    f.framebufferRenderbuffer(kGlFramebuffer, kGlColorAttachment0, kGlRenderbuffer, colour_);
    // An incomplete framebuffer is deleted at once and its names are zeroed, so valid() is false
    // and bind() refuses it.
    if (f.checkFramebufferStatus(kGlFramebuffer) != kGlFramebufferComplete) {
        f.bindFramebuffer(kGlFramebuffer, 0);
        f.deleteFramebuffers(1, &framebuffer_);
        f.deleteRenderbuffers(1, &colour_);
        framebuffer_ = 0;
        colour_ = 0;
    }
}

// Deleting needs the context current; if it cannot be made current, the names are left alone.
Framebuffer::~Framebuffer() {
    if (!framebuffer_ || !gl_.makeCurrent()) return;
    const GlContext::FboFunctions& f = gl_.fbo();
    f.bindFramebuffer(kGlFramebuffer, 0);
    f.deleteFramebuffers(1, &framebuffer_);
    f.deleteRenderbuffers(1, &colour_);
}

bool Framebuffer::bind() {
    if (!framebuffer_ || !gl_.makeCurrent()) return false;
    gl_.fbo().bindFramebuffer(kGlFramebuffer, framebuffer_);
    // Points both the draw buffer and the read buffer at the colour attachment, so that drawing
    // and glReadPixels both use the renderbuffer.
    glDrawBuffer(kGlColorAttachment0);
    glReadBuffer(kGlColorAttachment0);
    return true;
}

// The output is always width*height*4 bytes, zero-filled first, even when the framebuffer is
// invalid. glFinish waits for the drawing to complete, and a pack alignment of 1 keeps rows packed
// at exactly width*4 bytes. The rows are then flipped: with a height of 3, output row 0 is OpenGL
// row 2 and output row 2 is OpenGL row 0.
void Framebuffer::read(std::vector<unsigned char>* pixels) const {
    const size_t row = static_cast<size_t>(width_) * 4;
    pixels->assign(row * height_, 0);
    if (!framebuffer_) return;
    gl_.fbo().bindFramebuffer(kGlFramebuffer, framebuffer_);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    std::vector<unsigned char> bottomFirst(pixels->size());
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    for (int y = 0; y < height_; ++y)
        std::memcpy(pixels->data() + row * y, bottomFirst.data() + row * (height_ - 1 - y), row);
    // Drawing outside a paint goes nowhere rather than into this buffer.
    gl_.fbo().bindFramebuffer(kGlFramebuffer, 0);
}

void setAreaDrawingState(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // The matrix mode ends on MODELVIEW, so a callback's matrix calls go to the model-view stack.
    glLoadIdentity();
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Blending is off; the blend function is reset as well, so a callback that only enables
    // blending gets plain replacement.
    glBlendFunc(GL_ONE, GL_ZERO);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glLineWidth(1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The clear colour is transparent black; paint() clears with it before each callback, so
    // pixels the callback leaves untouched read as 0,0,0,0.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

GlAreaPainter::~GlAreaPainter() {
    // Only a Panels object still alive can be told; one already gone took
    // its painter with it.
    if (installedOn_ && Panels::active() == installedOn_) installedOn_->setAreaPainter(nullptr);
    framebuffers_.clear();
}

void GlAreaPainter::install(Panels& panels) {
    installedOn_ = &panels;
    // The lambda captures this; the destructor uninstalls it from a Panels object that is still
    // active.
    panels.setAreaPainter([this](ControlImpl& control) { paint(control); });
}

// Dead controls are skipped. Without a context, or with a framebuffer that cannot be bound,
// areaPixels is emptied and the callback still runs. Otherwise the framebuffer is reused while its
// size matches the control's (each side at least 1) and is rebuilt when the size changes. For
// example, a 200x0 area keeps a 200x1 framebuffer; the callback runs into it, but areaPixels is
// left empty because a zero side has no pixels.
void GlAreaPainter::paint(ControlImpl& control) {
    if (!control.alive) return;
    auto callback = reinterpret_cast<ControlCallback>(control.callback);
    void* userData = reinterpret_cast<void*>(control.userData);
    GlContext* gl = GlContext::get();
    if (!gl) {
        // No driver: the module still sees its repaint, nothing is kept.
        control.areaPixels.clear();
        if (callback) callback(&control.table, userData);
        return;
    }
    const int width = std::clamp(control.width, 0, kMaxSide);
    const int height = std::clamp(control.height, 0, kMaxSide);
    // operator[] creates an empty entry the first time a control is painted; entries are keyed by
    // the control's address and stay until the painter is destroyed.
    std::unique_ptr<Framebuffer>& framebuffer = framebuffers_[&control];
    if (!framebuffer || framebuffer->width() != std::max(width, 1) || framebuffer->height() != std::max(height, 1))
        framebuffer = std::make_unique<Framebuffer>(*gl, width, height);
    if (!framebuffer->bind()) {
        control.areaPixels.clear();
        if (callback) callback(&control.table, userData);
        return;
    }
    setAreaDrawingState(framebuffer->width(), framebuffer->height());
    // Cleared before the callback so the area starts from transparent black, whatever the last
    // paint left.
    glClear(GL_COLOR_BUFFER_BIT);
    if (callback) callback(&control.table, userData);
    if (width == 0 || height == 0) {
        control.areaPixels.clear();
        return;
    }
    framebuffer->read(&control.areaPixels);
}

}  // namespace standin
