/*
 * Shows one image of the host's list in the window's view pane and lets the user inspect it. Each
 * frame draw() lays out the window, then follow() settles which entry is on show: the one the
 * viewer's image popup names, or one picked while there is no viewer. Its pixels go to ImageTiles
 * a band at a time under a per-frame budget, and a reduced copy is built only once the full upload
 * is done. Drawing runs in an ImGui draw callback that picks the reduced copy or the full tiles by
 * zoom. Around it sit zoom and pan, exposure, a value band marked from the viewer's Area control,
 * per-pixel values at high zoom, and echo lines when echo is on.
 */
#include "host/window/image_view.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "host/services/panels.h"
#include "host/window/panel_room.h"
#include "host/window/vector_overlay.h"
#include "host/window/window_state.h"

namespace standin {

namespace {

// ImVec2 arithmetic for the canvas corners, pan offsets and zoom sums below; local to this file.
ImVec2 operator+(ImVec2 a, ImVec2 b) {
    return ImVec2(a.x + b.x, a.y + b.y);
}
ImVec2 operator-(ImVec2 a, ImVec2 b) {
    return ImVec2(a.x - b.x, a.y - b.y);
}
ImVec2 operator*(ImVec2 a, float f) {
    return ImVec2(a.x * f, a.y * f);
}

// Tiles are at most this many pixels on a side (and no larger than the
// driver allows): large enough that a 4K image is one texture, small
// enough that no single allocation of the driver is huge.
constexpr int kTileSide = 4096;
// From this many screen pixels per image pixel each pixel's values are
// written inside it.
constexpr float kValuesFromZoom = 32.0f;
// Stops added by each press of E, or taken away with Shift held.
constexpr float kExposureStep = 0.5f;
// Raised to the wheel's delta: one notch multiplies the zoom by about 1.414, two notches by 2, and
// one notch back divides by 1.414.
constexpr float kWheelZoomStep = 1.41421356f;  // half a doubling a notch
// Screen units per image pixel; fit() and zoomAbout() both clamp to this range.
constexpr float kMinZoom = 1.0f / 256.0f, kMaxZoom = 512.0f;

// Both tables are indexed by the DisplayTransform value (Srgb 0, Gamma 1, FalseColour 2): names
// for the echoed settings line, labels for the menu and the combo box.
constexpr const char* kTransformNames[] = {"sRGB", "gamma", "false-colour"};
constexpr const char* kTransformLabels[] = {"sRGB", "Gamma", "False colour"};
// Choices of the Panel scale menu, each multiplied onto the monitor's content scale.
constexpr float kPanelScales[] = {1.0f, 1.5f, 2.0f};

// Nine significant digits, so an echoed float reads back as the same float.
std::string floatText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The entry's pointer as an integer, so that entries can be ordered; a null entry gives 0, below
// any entry.
uintptr_t handleNumber(ImageEntry entry) {
    return reinterpret_cast<uintptr_t>(entry);
}

// Whatever ImageTiles also allows: upload() further caps the side at the driver's limit and at
// 1024. For example, a variable of "99999" gives 4096 here, and a text that is not a number gives
// atoi's 0, clamped to 1.
int tileSide() {
    // Smaller tiles on request, so that the tiled drawing of images larger
    // than the driver's limit is seen on small images too.
    if (const char* side = std::getenv("STANDIN_VIEW_TILE_SIDE")) return std::clamp(std::atoi(side), 1, kTileSide);
    return kTileSide;
}

// The viewer's "Pos: " as a number; false while it shows none.
bool positionValue(const ViewerDriver& viewer, double* value) {
    // Accepts only the whole text as a finite number. For example, "0.5" gives 0.5 and true, while
    // "", "0.5 x" or "inf" give false.
    const std::string text = viewer.fieldText(ViewerRole::Pos);
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(*value);
}

}  // namespace

// Flushed after each line, so that a reader of the output sees each line as soon as it is written.
void ImageViewRoom::echoLine(const std::string& text) {
    if (!context_.echo.on()) return;
    std::fprintf(context_.options.out, "%s\n", text.c_str());
    std::fflush(context_.options.out);
}

// The two callbacks capture this room, so other rooms can ask for an image to be shown and report
// viewer presses through the shared context.
ImageViewRoom::ImageViewRoom(WindowContext& context, const PanelRoom& panels) : context_(context), panels_(panels) {
    context_.showImage = [this](ImageEntry entry) { pick(entry); };
    context_.viewerActed = [this](ViewerRole role, bool down) { viewerActed(role, down); };
}

// Entries no longer in the list are ignored. With no viewer panel the pick is kept here for
// wanted(). Otherwise the viewer's popup is set by 1-based position, so the third entry becomes
// pickImage(3). Waking the context asks for another frame.
void ImageViewRoom::pick(ImageEntry entry) {
    ImageList& images = context_.host.images();
    if (!images.contains(entry)) return;
    ViewerDriver& viewer = context_.viewer;
    if (!viewer.hasPanel()) {
        pickedWithoutViewer_ = entry;
        context_.wake();
        return;
    }
    const std::vector<ImageEntry> entries = images.entries();
    const auto at = std::find(entries.begin(), entries.end(), entry);
    std::string error;
    if (!viewer.pickImage(static_cast<int>(at - entries.begin()) + 1, &error)) context_.error(error);
    context_.wake();
}

// The popup's value is a 1-based position in the list. For example, 2 gives entries[1]; 0 or a
// value past the end shows no image.
ImageEntry ImageViewRoom::wanted() const {
    const ImageList& images = context_.host.images();
    const ViewerDriver& viewer = context_.viewer;
    if (!viewer.hasPanel()) return images.contains(pickedWithoutViewer_) ? pickedWithoutViewer_ : nullptr;
    const ControlImpl* popup = viewer.control(ViewerRole::ImagePopup);
    const std::vector<ImageEntry> entries = images.entries();
    if (!popup || popup->value < 1 || popup->value > static_cast<int>(entries.size())) return nullptr;
    return entries[static_cast<size_t>(popup->value) - 1];
}

// A press on Area records the viewer's Pos as one end of the band, starting a mark only when Pos
// is a number. The release takes the other end and orders the two: a press at 0.8 and a release at
// 0.2 give the band 0.2 to 0.8 on the Channel control's value (0 when there is none). Reset drops
// the band. bandStale_ makes the next drawPicture() rebuild the masks.
void ImageViewRoom::viewerActed(ViewerRole role, bool down) {
    double value = 0.0;
    if (role == ViewerRole::Area && down) {
        // A press starts a new stretch and lets the last one go.
        marking_ = positionValue(context_.viewer, &markStart_);
        if (band_) bandStale_ = true;
        band_ = false;
    } else if (role == ViewerRole::Area && marking_) {
        marking_ = false;
        if (!positionValue(context_.viewer, &value)) return;
        const ControlImpl* channel = context_.viewer.control(ViewerRole::Channel);
        band_ = true;
        bandStale_ = true;
        bandChannel_ = channel ? channel->value : 0;
        bandLow_ = std::min(markStart_, value);
        bandHigh_ = std::max(markStart_, value);
    } else if (role == ViewerRole::Reset) {
        marking_ = false;
        if (band_) bandStale_ = true;
        band_ = false;
    }
    context_.wake();
}

// Exposure stays within ±10 stops. Zoom is about the canvas centre, and a pan stops the image from
// being fitted again.
void ImageViewRoom::adjust(float stops, float zoom, ImVec2 pan) {
    settings_.exposure = std::clamp(settings_.exposure + stops, -10.0f, 10.0f);
    if (zoom != 1.0f) zoomAbout((canvasMin_ + canvasMax_) * 0.5f, zoom);
    if (pan.x != 0.0f || pan.y != 0.0f) {
        pan_ = pan_ + pan;
        fitted_ = false;
    }
}

// Clearing the uploaded keys makes the next follow() upload from scratch; the GL context must be
// current for the textures and shaders to be deleted.
void ImageViewRoom::release() {
    tiles_.releaseAll();
    reduced_.releaseAll();
    uploadedPixels_ = nullptr;
    uploadedEntry_ = shown_ = nullptr;
    uploadedWidth_ = uploadedHeight_ = 0;
    uploadedRevision_ = 0;
}

// The frames repeat while the view reports it is busy. glFinish then waits until GL has done all
// its work before the call returns.
void HostWindow::adjustView(float stops, float zoom, float panX, float panY) {
    state_->view.adjust(stops, zoom, ImVec2(panX, panY));
    drawFrame();
    // A picture still being sent is sent in full, frame by frame.
    while (state_->view.busy()) drawFrame();
    glFinish();
}

// On the first call the newest entry is only recorded, so images already in the list are not
// picked. Later, any entry whose handle number is above that record is picked and becomes the new
// record.
void ImageViewRoom::beforeFrame() {
    // An image that joined the list since (opened, dropped, rendered) is
    // shown; those there at start were placed by the window.
    ImageEntry newest = nullptr;
    for (ImageEntry entry : context_.host.images().entries())
        if (handleNumber(entry) > handleNumber(newest)) newest = entry;
    if (!seenStarted_) {
        seenStarted_ = true;
        newestSeen_ = newest;
        return;
    }
    if (handleNumber(newest) > handleNumber(newestSeen_)) {
        newestSeen_ = newest;
        pick(newest);
    }
}

// Fit and 1:1 are deferred through requests, while a transform takes effect at once. The 1:1
// factor 1/scale/zoom_ brings zoom_ to 1/scale. For example, with scale 2 and zoom 0.25 the factor
// is 2, giving zoom 0.5, which is one screen pixel per image pixel.
void ImageViewRoom::menu(const std::string&, FrameRequests& requests) {
    FieldEcho& echo = context_.echo;
    if (ImGui::MenuItem("Fit", "F")) requests.add([this] { fitted_ = true; });
    echo.noteItem("View/Fit");
    if (ImGui::MenuItem("1:1", "1"))
        requests.add([this] { zoomAbout((canvasMin_ + canvasMax_) * 0.5f, 1.0f / context_.scale / zoom_); });
    echo.noteItem("View/1:1");
    ImGui::Separator();
    for (int t = 0; t < 3; ++t) {
        if (ImGui::MenuItem(kTransformLabels[t], nullptr, static_cast<int>(settings_.transform) == t))
            settings_.transform = static_cast<DisplayTransform>(t);
        echo.noteItem(std::string("View/") + kTransformLabels[t]);
    }
    ImGui::Separator();
    if (ImGui::BeginMenu("Panel scale")) {
        for (float scale : kPanelScales) {
            char label[16];
            std::snprintf(label, sizeof label, "%gx", scale);
            if (ImGui::MenuItem(label, nullptr, panelScale_ == scale))
                requests.add([this, scale] {
                    // On top of the monitor's content scale.
                    context_.scale = context_.scale / panelScale_ * scale;
                    panelScale_ = scale;
                });
            echo.noteItem(std::string("View/Panel scale/") + label);
        }
        ImGui::EndMenu();
    }
    echo.noteItem("View/Panel scale");
}

// Computes the window layout below the menu bar and notes each pane's rectangle for the echo.
void ImageViewRoom::layOut() {
    const ImGuiIO& io = ImGui::GetIO();
    const float top = ImGui::GetFrameHeight() + kPanelGap;
    // The strip's height as last drawn; before it is, about what it takes.
    const float strip = context_.stripHeight > 0.0f
                            ? context_.stripHeight
                            : (kMessageStripLines + 1) * ImGui::GetTextLineHeightWithSpacing() + 2 * 8.0f;
    const WindowLayout& layout = context_.layout =
        layOutWindow(io.DisplaySize, top, panels_.panelsRight(), panels_.panelsBottom(), strip, bars_.splits());
    // A dragged split bar wakes the context so the new layout is drawn.
    if (bars_.draw(layout, context_.echo)) context_.wake();
    // Where each part lies, for whoever checks from outside that none
    // covers another.
    FieldEcho& echo = context_.echo;
    echo.noteRect("layout-view", layout.view.min, layout.view.max);
    echo.noteRect("layout-list", layout.list.min, layout.list.max);
    echo.noteRect("layout-strip", layout.strip.min, layout.strip.max);
    int n = 0;
    // Only open panels that are not modal are noted, and n counts just those, so the names stay
    // consecutive.
    for (const PanelImpl* panel : context_.host.panels().live()) {
        if (!panel->open || (panel->openFlags & kPanelOpenModal)) continue;
        const PanelRenderer::PanelFrame frame = PanelRenderer::panelFrame(*panel);
        const ImVec2 at = panels_.positionOf(panel);
        echo.noteRect("layout-panel-" + std::to_string(n++), at, at + ImVec2(frame.width, frame.height));
    }
}

// follow() runs before the pane is drawn, so shown_ and the textures are settled for this frame's
// drawing and readout.
void ImageViewRoom::draw(FrameRequests& requests) {
    layOut();
    follow(wanted());
    const LayoutRect& place = context_.layout.view;
    ImGui::SetNextWindowPos(place.min);
    ImGui::SetNextWindowSize(ImVec2(place.width(), place.height()));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f, 4.0f));
    if (ImGui::Begin("##view", nullptr, flags)) {
        drawTools();
        drawPicture(requests);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    echoSettings();
}

// The upload is keyed on pointer, entry, size and revision; while all five match, this frame only
// sends more bands.
void ImageViewRoom::follow(ImageEntry entry) {
    if (entry != shown_) {
        shown_ = entry;
        fitted_ = true;
        lastPixelEcho_.clear();
        echoLine(std::string("view image ") + (entry ? context_.host.images().name(entry) : "none"));
    }
    const FloatImage* image = shown_ ? context_.host.images().image(shown_) : nullptr;
    const float* pixels = image ? image->rgba.data() : nullptr;
    const int width = image ? image->width : 0, height = image ? image->height : 0;
    // Pixels written in place show as a new revision of the entry.
    const uint64_t revision = shown_ ? context_.host.images().revision(shown_) : 0;
    if (pixels == uploadedPixels_ && shown_ == uploadedEntry_ && width == uploadedWidth_ && height == uploadedHeight_ &&
        revision == uploadedRevision_) {
        // A failed advance lets the textures go, so later calls have nothing to send and return
        // true; the error is said once.
        if (image && !tiles_.advance(*image, kUploadBudgetPerFrame, &uploadError_)) cannotShow();
        // The reduced copy is made once the full picture is sent, so that
        // it never adds to a frame that is sending one.
        if (image && reducedPending_ && !tiles_.uploading()) {
            reducedPending_ = false;
            // Without the reduced copy the full tiles are drawn at every
            // zoom, only slower: nothing to tell the user.
            std::string reducedError;
            reduced_.build(*image, &reducedError);
            if (band_) bandStale_ = true;  // the band marked meanwhile, on the copy too
        }
        return;
    }
    // A new image, or new pixels of the one on show: uploaded once, and
    // fitted again when its size changed.
    if (width != uploadedWidth_ || height != uploadedHeight_) fitted_ = true;
    uploadedPixels_ = pixels;
    uploadedEntry_ = shown_;
    uploadedWidth_ = width;
    uploadedHeight_ = height;
    uploadedRevision_ = revision;
    uploadError_.clear();
    reduced_.release();
    reducedPending_ = false;
    // With no image, the textures go and drawPicture() shows its message instead.
    if (!image) {
        tiles_.release();
        return;
    }
    // Pixels already converted for this entry and revision are handed over; the first bands go out
    // in this same frame.
    if (!tiles_.upload(*image, context_.uploads.take(shown_, revision), tileSide(), &uploadError_) ||
        !tiles_.advance(*image, kUploadBudgetPerFrame, &uploadError_)) {
        cannotShow();
        return;
    }
    // The band mask is rebuilt for the new tiles, and the reduced copy waits until every band is
    // sent.
    reducedPending_ = true;
    echoLine("view tiles " + std::to_string(tiles_.tileCount()));
    bandStale_ = true;
}

void ImageViewRoom::cannotShow() {
    context_.error("the view cannot show \"" + std::string(context_.host.images().name(shown_)) +
                   "\": " + uploadError_);
}

// The sliders take 22% of the pane's width, kept between 60 and 160 units. The gamma slider
// appears only while the Gamma transform is chosen.
void ImageViewRoom::drawTools() {
    ImGui::PushItemWidth(std::clamp(ImGui::GetContentRegionAvail().x * 0.22f, 60.0f, 160.0f));
    ImGui::SliderFloat("Exposure", &settings_.exposure, -10.0f, 10.0f, "%+.1f");
    context_.echo.noteItem("view/exposure");
    ImGui::SameLine();
    ImGui::DragFloat("Offset", &settings_.offset, 0.005f, -1.0f, 1.0f, "%+.3f");
    ImGui::SameLine();
    int transform = static_cast<int>(settings_.transform);
    if (ImGui::Combo("##transform", &transform, kTransformLabels, 3))
        settings_.transform = static_cast<DisplayTransform>(transform);
    if (settings_.transform == DisplayTransform::Gamma) {
        ImGui::SameLine();
        ImGui::SliderFloat("##gamma", &settings_.gamma, 0.5f, 4.0f, "gamma %.2f");
    }
    ImGui::PopItemWidth();
    ImGui::SameLine();
    if (ImGui::SmallButton("Fit")) fitted_ = true;
    ImGui::SameLine();
    if (ImGui::SmallButton("1:1")) zoomAbout((canvasMin_ + canvasMax_) * 0.5f, 1.0f / context_.scale / zoom_);
}

// Picks the smaller of the two ratios, so the whole image fits, and centres it on whole units. For
// example, a 1600 x 800 image in an 800 x 600 canvas gets zoom min(0.5, 0.75) = 0.5 and a pan of
// (0, 100).
void ImageViewRoom::fit(ImVec2 size) {
    const FloatImage* image = context_.host.images().image(shown_);
    if (!image || image->width <= 0 || image->height <= 0) return;
    zoom_ = std::clamp(std::min(size.x / image->width, size.y / image->height), kMinZoom, kMaxZoom);
    pan_ =
        ImVec2(std::round((size.x - image->width * zoom_) * 0.5f), std::round((size.y - image->height * zoom_) * 0.5f));
}

// For example, with the point 400 units from the canvas corner, pan 100 and zoom going from 1 to
// 2, the image x under it is 300. The new pan is 400 − 300 × 2 = −200, and (400 + 200) / 2 is
// still 300.
void ImageViewRoom::zoomAbout(ImVec2 at, float factor) {
    const float zoom = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    // The image point under `at` stays under it.
    const ImVec2 fromCorner = at - canvasMin_;
    pan_ = fromCorner - (fromCorner - pan_) * (zoom / zoom_);
    // On whole screen pixels, so that at 1:1 each image pixel is one.
    const float scale = context_.scale;
    pan_ = ImVec2(std::round(pan_.x * scale) / scale, std::round(pan_.y * scale) / scale);
    zoom_ = zoom;
    fitted_ = false;
    zoomChanged_ = true;
}

// Must follow the InvisibleButton, whose hover and active state these calls read. Wheel zoom needs
// the pointer over the canvas, and dragging needs the button held. Keys need hover and no text
// field taking input. T cycles the transforms 0, 1, 2 and back to 0.
void ImageViewRoom::handleInput(ImVec2 canvasMin, ImVec2 canvasMax) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && io.MouseWheel != 0.0f) zoomAbout(io.MousePos, std::pow(kWheelZoomStep, io.MouseWheel));
    if (ImGui::IsItemActive() && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        pan_ = pan_ + io.MouseDelta;
        fitted_ = false;
    }
    if (!hovered || io.WantTextInput) return;
    if (ImGui::IsKeyPressed(GLFW_KEY_E, false))
        settings_.exposure =
            std::clamp(settings_.exposure + (io.KeyShift ? -kExposureStep : kExposureStep), -10.0f, 10.0f);
    if (ImGui::IsKeyPressed(GLFW_KEY_0, false)) settings_.exposure = 0.0f;
    if (ImGui::IsKeyPressed(GLFW_KEY_F, false)) fitted_ = true;
    if (ImGui::IsKeyPressed(GLFW_KEY_1, false))
        zoomAbout((canvasMin + canvasMax) * 0.5f, 1.0f / context_.scale / zoom_);
    if (ImGui::IsKeyPressed(GLFW_KEY_T, false))
        settings_.transform = static_cast<DisplayTransform>((static_cast<int>(settings_.transform) + 1) % 3);
}

// Runs while ImGui renders. The clip rectangle becomes a GL scissor, with y flipped to GL's
// bottom-left origin: in a 600-high display at scale 1, a clip from y 100 to 400 gives scissor y
// 200 and height 300. The reduced copy is used when it serves the current screen pixels per image
// pixel.
void ImageViewRoom::drawCallback(const ImDrawList*, const ImDrawCmd* command) {
    auto* self = static_cast<ImageViewRoom*>(command->UserCallbackData);
    const ImDrawData* data = ImGui::GetDrawData();
    const ImVec2 scale = data->FramebufferScale;
    const float height = data->DisplaySize.y * scale.y;
    const ImVec4 clip = command->ClipRect;
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<int>((clip.x - data->DisplayPos.x) * scale.x),
              static_cast<int>(height - (clip.w - data->DisplayPos.y) * scale.y),
              static_cast<int>((clip.z - clip.x) * scale.x), static_cast<int>((clip.w - clip.y) * scale.y));
    glDisable(GL_BLEND);
    const ImVec2 corner = self->canvasMin_ + self->pan_;
    if (self->reduced_.serves(self->zoom_ * self->context_.scale))
        self->reduced_.draw(corner.x, corner.y, self->zoom_, self->settings_, clip.x, clip.y, clip.z, clip.w);
    else
        self->tiles_.draw(corner.x, corner.y, self->zoom_, self->settings_, clip.x, clip.y, clip.z, clip.w);
}

// One text line plus 2 units is kept below the canvas for the readout, and the canvas is at least
// 1 x 1.
void ImageViewRoom::drawPicture(FrameRequests&) {
    const float statusHeight = ImGui::GetTextLineHeightWithSpacing() + 2.0f;
    const ImVec2 canvasMin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y - statusHeight, 1.0f));
    const ImVec2 canvasMax = canvasMin + size;
    canvasMin_ = canvasMin;
    canvasMax_ = canvasMax;
    if (fitted_) fit(size);
    ImGui::InvisibleButton("##picture", size);
    handleInput(canvasMin, canvasMax);
    context_.echo.noteRect("image-view", canvasMin, canvasMax);

    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(canvasMin, canvasMax, true);
    const FloatImage* image = shown_ ? context_.host.images().image(shown_) : nullptr;
    // Around the image the window's clear colour shows: nothing is filled
    // twice.
    if (image && !tiles_.empty()) {
        // The masks are rebuilt before the callback is queued, so the draw this frame already uses
        // the new band.
        if (bandStale_) markBand();
        settings_.band = band_;
        list->AddCallback(&ImageViewRoom::drawCallback, this);
        // Restores ImGui's render state after the raw GL draw, before the value text and vector
        // graphics that follow.
        list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        writeValues(list, canvasMin, canvasMax);
        drawGraphics(list, canvasMin, canvasMax);
        const ImVec2 corner = canvasMin + pan_;
        context_.echo.noteRect("view-image", corner, corner + ImVec2(image->width * zoom_, image->height * zoom_));
    } else {
        const char* text = !shown_ ? "No image on show: open one, or pick one in the viewer or the image list."
                           : !uploadError_.empty() ? uploadError_.c_str()
                                                   : "This image has no pixels.";
        list->AddText(canvasMin + ImVec2(8.0f, 8.0f), IM_COL32(200, 200, 200, 255), text);
    }
    list->PopClipRect();
    readout(canvasMin, canvasMax);
}

// A channel of 1 to 3 tests that channel alone; any other channel counts a pixel when any of R, G
// or B is in the band. Negatives count as 0, so for a band from 0 to 0.5 on channel 0, the pixel
// (−1, 2, NaN) is in through its R.
void ImageViewRoom::markBand() {
    bandStale_ = false;
    const FloatImage* image = shown_ ? context_.host.images().image(shown_) : nullptr;
    if (!image) return;
    if (!band_) {
        tiles_.mark(*image, nullptr);
        reduced_.mark(*image, nullptr);
        if (!lastBandEcho_.empty()) echoLine("band none");
        lastBandEcho_.clear();
        return;
    }
    const double low = bandLow_, high = bandHigh_;
    const int channel = bandChannel_;
    // As the histogram's bins count: negatives as 0, not-finite values not at all.
    const auto in = [low, high](float v) {
        if (!std::isfinite(v)) return false;
        const double value = std::max(static_cast<double>(v), 0.0);
        return value >= low && value <= high;
    };
    const auto inBand = [&](const float* p) {
        if (channel >= 1 && channel <= 3) return in(p[channel - 1]);
        return in(p[0]) || in(p[1]) || in(p[2]);
    };
    tiles_.mark(*image, inBand);
    reduced_.mark(*image, inBand);
    lastBandEcho_ = "band " + std::to_string(channel) + " " + floatText(low) + " " + floatText(high);
    echoLine(lastBandEcho_);
}

// Only the pixels that reach into the canvas are visited. The font keeps four lines inside a
// pixel: at zoom 32 it is (32 − 4) / 4.6 ≈ 6.1, so the lines take about 24 of the 32 units after
// the 2-unit inset. Each value is drawn black one unit down and right, then white on top.
void ImageViewRoom::writeValues(ImDrawList* list, ImVec2 canvasMin, ImVec2 canvasMax) {
    if (zoom_ * context_.scale < kValuesFromZoom) return;
    const FloatImage* image = context_.host.images().image(shown_);
    const ImVec2 corner = canvasMin + pan_;
    const int x0 = std::max(0, static_cast<int>(std::floor((canvasMin.x - corner.x) / zoom_)));
    const int y0 = std::max(0, static_cast<int>(std::floor((canvasMin.y - corner.y) / zoom_)));
    const int x1 = std::min(image->width, static_cast<int>(std::ceil((canvasMax.x - corner.x) / zoom_)));
    const int y1 = std::min(image->height, static_cast<int>(std::ceil((canvasMax.y - corner.y) / zoom_)));
    // Four lines in the upper part of each pixel; its lower corner stays clear.
    const float fontSize = std::min(ImGui::GetFontSize(), (zoom_ - 4.0f) / 4.6f);
    ImFont* font = ImGui::GetFont();
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float* p = &image->rgba[(static_cast<size_t>(y) * image->width + x) * 4];
            const ImVec2 at = corner + ImVec2(x * zoom_ + 2.0f, y * zoom_ + 2.0f);
            for (int c = 0; c < 4; ++c) {
                char text[24];
                std::snprintf(text, sizeof text, "%.4g", p[c]);
                const ImVec2 line = at + ImVec2(0.0f, c * fontSize);
                list->AddText(font, fontSize, line + ImVec2(1.0f, 1.0f), IM_COL32(0, 0, 0, 255), text);
                list->AddText(font, fontSize, line, IM_COL32(255, 255, 255, 255), text);
            }
        }
    }
}

// Graphics that drawVectorOverlay() could draw only in part are told once per entry;
// graphicsCutNoted_ remembers the entry last told.
void ImageViewRoom::drawGraphics(ImDrawList* list, ImVec2 canvasMin, ImVec2 canvasMax) {
    const std::vector<VectorCommand>* commands = graphics_ ? graphics_(shown_) : nullptr;
    if (!commands || commands->empty()) return;
    const VectorOverlay overlay = interpretVectorGraphics(*commands, OverlayPlacement{canvasMin + pan_, zoom_});
    if (drawVectorOverlay(list, overlay, canvasMin, canvasMax) || graphicsCutNoted_ == shown_) return;
    graphicsCutNoted_ = shown_;
    context_.message("the view draws only part of the vector graphics of \"" +
                     std::string(context_.host.images().name(shown_)) + "\": too many to draw at once");
}

// Maps the pointer to an image pixel by flooring. For example, with canvas x at 10, pan 20 and
// zoom 4, a pointer at 41 gives (41 − 30) / 4 = 2.75, which is pixel 2.
void ImageViewRoom::readout(ImVec2 canvasMin, ImVec2 canvasMax) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetCursorScreenPos(ImVec2(canvasMin.x, canvasMax.y + 2.0f));
    const FloatImage* image = shown_ ? context_.host.images().image(shown_) : nullptr;
    const ImVec2 mouse = io.MousePos;
    const bool over = mouse.x >= canvasMin.x && mouse.y >= canvasMin.y && mouse.x < canvasMax.x &&
                      mouse.y < canvasMax.y && ImGui::IsWindowHovered();
    if (!image || !over) {
        lastPixelEcho_.clear();
        ImGui::TextUnformatted(shown_ ? context_.host.images().name(shown_) : "-");
        return;
    }
    const double fx = (mouse.x - canvasMin.x - pan_.x) / zoom_, fy = (mouse.y - canvasMin.y - pan_.y) / zoom_;
    const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) {
        lastPixelEcho_.clear();
        ImGui::Text("%s  (outside the image)", context_.host.images().name(shown_));
        return;
    }
    const float* p = &image->rgba[(static_cast<size_t>(y) * image->width + x) * 4];
    std::string values = std::to_string(x) + " " + std::to_string(y);
    for (int c = 0; c < 4; ++c) values += " " + floatText(p[c]);
    ImGui::Text("x %d  y %d   R %s  G %s  B %s  A %s", x, y, floatText(p[0]).c_str(), floatText(p[1]).c_str(),
                floatText(p[2]).c_str(), floatText(p[3]).c_str());
    // Again for every move of the pointer, and after a zoom.
    const std::string echoed = values + " at " + std::to_string(mouse.x) + " " + std::to_string(mouse.y);
    // The coordinates of the pointer are in the echoed text, so a move within one pixel echoes
    // again, and zoomChanged_ forces an echo after a zoom even when the text is unchanged.
    if (context_.echo.on() && (echoed != lastPixelEcho_ || zoomChanged_)) {
        lastPixelEcho_ = echoed;
        zoomChanged_ = false;
        echoLine("pixel " + values);
    }
}

// Echoes only when the line changes. The zoom is given as screen pixels per image pixel, zoom_
// times the content scale.
void ImageViewRoom::echoSettings() {
    if (!context_.echo.on()) return;
    char text[160];
    std::snprintf(text, sizeof text, "view exposure %g offset %g transform %s zoom %g", settings_.exposure,
                  settings_.offset, kTransformNames[static_cast<int>(settings_.transform)], zoom_ * context_.scale);
    if (text == lastSettingsEcho_) return;
    lastSettingsEcho_ = text;
    echoLine(text);
}

}  // namespace standin
