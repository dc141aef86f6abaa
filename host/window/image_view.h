// The image view: the picture beside the histogram. It shows the image the
// active viewer's popup names (or, with no viewer open, the one last
// clicked in the image list), drawn from tiles uploaded once per change of
// image through the display transform (exposure, offset, sRGB or a gamma,
// false colour). The wheel zooms about the pointer, a drag pans, Fit and
// 1:1 set the zoom; from 32 screen pixels per image pixel each pixel's
// values are written inside it. A line under the picture reads the stored
// floats of the pixel under the pointer. A stretch marked in the histogram
// lights up the pixels whose values lie in it and dims the rest.
//
// Keys over the view: E and Shift+E raise and lower the exposure by half a
// stop, 0 sets it back to 0, F fits, 1 shows one image pixel per screen pixel, T cycles the
// transforms.
//
// With --echo-fields: "item image-view X Y W H" (the picture's place),
// "item view-image X Y W H" (where the whole image lies), "view exposure E
// offset O transform T zoom Z" after each change, "pixel X Y R G B A" for
// the pixel under the pointer (exact floats), "view image NAME" when
// another image is shown, "view tiles N" once its N textures are made,
// "band CHANNEL LO HI" once a
// stretch is marked and "band none" when it is let go.
#ifndef HOST_WINDOW_IMAGE_VIEW_H
#define HOST_WINDOW_IMAGE_VIEW_H

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "host/stream/stream_packet.h"
#include "host/window/image_tiles.h"
#include "host/window/layout_bars.h"
#include "host/window/reduced_picture.h"
#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class PanelRoom;

class ImageViewRoom : public WindowRoom {
public:
    ImageViewRoom(WindowContext& context, const PanelRoom& panels);

    // Shows `entry` as the user's click in the image list asks: picked in the
    // active viewer as its popup would, or just shown when no viewer is open.
    void pick(ImageEntry entry);
    // The entry on show (null for none).
    ImageEntry shown() const { return shown_; }
    // A viewer action the view follows: a press or release in the
    // histogram's area marks a stretch, "Reset" lets it go.
    void viewerActed(ViewerRole role, bool down);
    // Lets go of the textures and the shader while the window's context
    // is still there (the window closing).
    void release();
    // What a user's slider, wheel and drag do, for measurements.
    void adjust(float stops, float zoom, ImVec2 pan);
    // Where the vector graphics streamed with an entry come from (null for none).
    using GraphicsSource = std::function<const std::vector<VectorCommand>*(ImageEntry)>;
    void setGraphicsSource(GraphicsSource source) { graphics_ = std::move(source); }

    bool offersMenu(const std::string& title) const override { return title == "View"; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void draw(FrameRequests& requests) override;
    void beforeFrame() override;
    // Frames go on while the picture's rows are still being sent.
    bool busy() const override { return tiles_.uploading(); }

private:
    // The image to show this frame: the active viewer's popup's, else the
    // one picked without a viewer.
    ImageEntry wanted() const;
    void follow(ImageEntry entry);
    // Says why the image on show cannot be shown (uploadError_).
    void cannotShow();
    void layOut();
    void drawTools();
    void drawPicture(FrameRequests& requests);
    void handleInput(ImVec2 canvasMin, ImVec2 canvasMax);
    void writeValues(ImDrawList* list, ImVec2 canvasMin, ImVec2 canvasMax);
    void drawGraphics(ImDrawList* list, ImVec2 canvasMin, ImVec2 canvasMax);
    void readout(ImVec2 canvasMin, ImVec2 canvasMax);
    void fit(ImVec2 size);
    void zoomAbout(ImVec2 at, float factor);
    void echoSettings();
    // A line for whoever drives the window (with --echo-fields).
    void echoLine(const std::string& text);
    void markBand();
    static void drawCallback(const ImDrawList* list, const ImDrawCmd* command);

    WindowContext& context_;
    const PanelRoom& panels_;
    ImageTiles tiles_;
    ReducedPicture reduced_;       // drawn in place of the tiles when zoomed far out
    bool reducedPending_ = false;  // made once the tiles are all sent
    DisplaySettings settings_;
    ImageEntry shown_ = nullptr;
    ImageEntry pickedWithoutViewer_ = nullptr;
    // What the tiles hold, to see a change of image or of its pixels.
    const float* uploadedPixels_ = nullptr;
    ImageEntry uploadedEntry_ = nullptr;
    int uploadedWidth_ = 0, uploadedHeight_ = 0;
    uint64_t uploadedRevision_ = 0;
    std::string uploadError_;
    // Entries seen so far: a newer one (opened, dropped, rendered) is shown.
    ImageEntry newestSeen_ = nullptr;
    bool seenStarted_ = false;
    // Zoom in ImGui units per image pixel; where the image's corner lies
    // relative to the picture's corner.
    float zoom_ = 1.0f;
    ImVec2 pan_{0.0f, 0.0f};
    bool fitted_ = true;
    ImVec2 canvasMin_{0.0f, 0.0f}, canvasMax_{0.0f, 0.0f};
    // The stretch marked in the histogram.
    bool marking_ = false;
    double markStart_ = 0.0;
    bool band_ = false;
    int bandChannel_ = 0;  // as the viewer's channel choice: 0 BW, 1 R, 2 G, 3 B
    double bandLow_ = 0.0, bandHigh_ = 0.0;
    bool bandStale_ = false;
    std::string lastSettingsEcho_, lastPixelEcho_, lastBandEcho_;
    bool zoomChanged_ = false;
    GraphicsSource graphics_;
    ImageEntry graphicsCutNoted_ = nullptr;  // the entry whose graphics were last too many to draw
    float panelScale_ = 1.0f;
    LayoutBars bars_;  // the bars the user drags between the window's parts
};

}  // namespace standin

#endif
