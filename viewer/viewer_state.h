// The viewer's module-wide records: the view and histogram state, the panel's
// control handles and the host services, kept together in `gViewer`; and the
// per-instance record. The module-wide records live in static storage from
// load to unload with the initial values written beside their fields; the
// module itself never resets them as a whole.
#ifndef VIEWER_VIEWER_STATE_H
#define VIEWER_VIEWER_STATE_H

#include "frame/module_frame.h"

// Bins per channel: 256 bins per unit of pixel value, up to a value of 1.21.
constexpr int binCount = 310;

struct ViewerState {
    // Drawing-area geometry, panel pixels.
    int areaWidth = 320;
    int areaHeight = 160;
    int areaLeft = 5;
    int areaTop = 30;
    int selectLimitX = 256;

    // View parameters.
    float xZoom = 1.0f;
    float yScale = 1.0f;
    float xOffset = 1.0f;  // the panel build sets 0.0 before anything is drawn
    float resetXZoom = 0.0f;
    float resetYScale = 0.0f;
    int zoomDragLast = 0;
    int yScaleDragLast = 0;
    int offsetDragLast = 0;

    // Options and modes (flags are 0 or 1).
    int autoUpdate = 0;
    int recalcZoom = 0;
    int quickHisto = 0;
    int channelMode = 0;  // 0 BW, 1 R, 2 G, 3 B
    int rangeMode = 0;    // 0 HDR, other LDR
    int refreshPending = 0;

    // Current image and its histogram.
    ImageEntry currentImage = nullptr;
    int imageWidth = 0;
    int imageHeight = 0;
    float redBins[binCount] = {};
    float greenBins[binCount] = {};
    float blueBins[binCount] = {};
    float valueScale = 0.0f;
    double peakValue = 0.0;
    float peakRed = 0.0f;
    float peakGreen = 0.0f;
    float peakBlue = 0.0f;
    float peakCount = 0.0f;
    double highValue = 0.0;
    double lowValue = 0.0;
    // 1 while "High: " and "Low : " show highValue and lowValue, 0 while they
    // show a dash; a panel built later shows the same.
    int averagesShown = 0;

    // Pointer and selection.
    float pointerX = 0.0f;
    int selecting = 0;
    float selectStartX = 0.0f;
};

struct ViewerControls {
    Control* imagePopup = nullptr;
    Control* glArea = nullptr;
    Control* optionsButton = nullptr;
    Control* channelChoice = nullptr;
    Control* rangeChoice = nullptr;
    Control* zoomDrag = nullptr;
    Control* yScaleDrag = nullptr;
    Control* offsetDrag = nullptr;
    Control* resetButton = nullptr;
    Control* selectionButton = nullptr;
    Control* highField = nullptr;
    Control* lowField = nullptr;
    Control* posField = nullptr;
    Control* valField = nullptr;
    MenuHandle optionsMenu = nullptr;
    ControlDescriptor optionsMenuDesc = {};
};

// One per master-handler instance, allocated zero-filled by create.
struct ViewerInstance {
    double reserved[3];  // set to 0.8 by create, never read
    Word hostPrivate;
    char description[80];
    PanelHandle panel;
};

// The options menu's user data.
struct MenuItems {
    int count;
    const char* const* names;
};

// Everything the viewer keeps module-wide: one per loaded module, shared by
// every instance and panel.
struct ViewerModule {
    ViewerState state;
    ViewerControls controls;
    HostServices services;
};

extern ViewerModule gViewer;
extern const MenuItems kMenuItems;

// Puts every module-wide record back to its load-time value, as a freshly
// loaded module has it. The module never calls it; tests that link the
// viewer's code directly start each case from it.
void resetViewer();

// The viewer's internal functions, one group per source file.

// viewer_handler.cpp
InstanceHandle createViewerInstance(Word hostPrivate, void* item, ErrorText* error);
void destroyViewerInstance(InstanceHandle instance);
ErrorText copyViewerInstance(InstanceHandle to, InstanceHandle from);
const char* describeViewerInstance(InstanceHandle instance);
double viewerEvent(InstanceHandle instance, const void* eventRecord);
unsigned int viewerFlags(InstanceHandle instance);

// histogram.cpp
// Refills the bins, High and Low from the current image with the fastest
// kernel this processor runs.
void computeHistogram(void);
// The instructions the batches of samples are worked with; every kernel
// gives the same bins, fields and host calls. One this build or processor
// does not run is not available, and asking for it runs the scalar one.
enum class HistogramKernel { Scalar, Sse2, Avx2 };
bool histogramKernelAvailable(HistogramKernel kernel);
void computeHistogramWith(HistogramKernel kernel);

// drawing.cpp
// Where the current view puts things in the area's x (-1 at its left edge, 1
// at its right). The drawing, the pointer readout and "Selection" all take
// their places from here. Each quantity is a double expression rounded to a
// float.
struct AreaGeometry {
    float margin;   // M: left edge to bin 0
    float inset;    // E: vertical inset, bars stand on E - 1
    float unit;     // U: x per 1/256 of pixel value
    float spacing;  // S: x between neighbouring bars
    float left;     // xL: x of pixel value 0
    float right;    // xR: x of pixel value 1
    // The pixel value at area x, 0 at xL and 1 at xR, as "Pos: " reads it;
    // not a finite number while the band has no width.
    double valueAt(float x) const {
        const float n = static_cast<float>(static_cast<double>(x) - left);
        const float w = static_cast<float>(static_cast<double>(right) - left);
        return static_cast<double>(n) / w;
    }
};
AreaGeometry areaGeometry(void);
// Where the bar sets stand in the current view: bar i of every set at x(i),
// drawn only where that x is not right of the area. The pointer readout
// finds the bar under the pointer by the same rule.
struct BarPlacement {
    float spacing;  // x between neighbouring bars
    float margin;   // x from the area's left edge to bar 0
    float offset;   // xOffset where it moves the drawing directly, else 0
    float x(int index) const {
        return static_cast<float>(static_cast<double>(index) * spacing + margin - 1.0 + offset);
    }
    static bool drawn(float x) { return x <= 1.0f; }
};
BarPlacement barPlacement(void);
void drawHistogram(Control* control, void* userData);
void drawRangeShading(void);
void drawSumBars(int highlighted);
void drawRedBars(int highlighted);
void drawGreenBars(int highlighted);
void drawBlueBars(int highlighted);

// panel.cpp
PanelHandle buildViewerPanel(ViewerInstance* instance);

// navigation.cpp
int countImageItems(void* userData);
const char* nameImageItem(void* userData, int index);
ImageEntry findImageAtPosition(int position);
void chooseImage(Control* control, void* userData);
void chooseChannel(Control* control, void* userData);
void chooseRange(Control* control, void* userData);
void dragYScale(Control* control, void* userData);
void dragZoom(Control* control, void* userData);
void dragOffset(Control* control, void* userData);
void resetView(Control* control, void* userData);
void zoomToSelection(Control* control, void* userData);
void redrawArea(void);
// The image shown must be one of the image list: once it has left the list
// the viewer shows none (the popup names "none", the four fields show a
// dash, the notification "Autoupdate" registered is removed); while it is
// listed the popup names it at its position, wherever earlier changes moved
// it. Every callback checks this before it reads or shows the image, so the
// viewer follows removals whether or not "Autoupdate" is on. Returns true
// when the image was dropped (the caller then repaints the area).
bool keepShownImageListed(void);
// The same, repainting the area when the image was dropped.
void followImageList(void);

// pointer.cpp
void handlePointer(PanelHandle panel, void* userData, int qualifiers, int x, int y);

// options_menu.cpp
int countMenuItems(void* userData);
const char* nameMenuItem(void* userData, int index);
void showOptionsMenu(Control* control, void* userData);
void imageListChanged(int eventCode, ImageEntry entry);

// Shared by the computation and the pointer readout: formats a number with
// "%f" and sets it as a text field's value (buffer length 10, as the field
// was created with ten characters; the whole text is in the buffer).
void setFieldNumber(Control* field, double value);
void setFieldText(Control* field, const char* text);

#endif  // VIEWER_VIEWER_STATE_H
