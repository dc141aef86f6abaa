// The viewer's module-wide records: the view and histogram state, the panel's
// control handles, the host services, and the per-instance record. All of
// them live in static storage from load to unload; nothing here is ever
// reset as a whole.
#ifndef VIEWER_VIEWER_STATE_H
#define VIEWER_VIEWER_STATE_H

#include "frame/module_frame.h"

// Bins per channel: 256 bins per unit of pixel value, up to a value of 1.21.
constexpr int binCount = 310;

struct ViewerState {
    // Drawing-area geometry, panel pixels.
    int areaWidth;
    int areaHeight;
    int areaLeft;
    int areaTop;
    int selectLimitX;

    // View parameters.
    float xZoom;
    float yScale;
    float xOffset;
    float resetXZoom;
    float resetYScale;
    int zoomDragLast;
    int yScaleDragLast;
    int offsetDragLast;

    // Options and modes (flags are 0 or 1).
    int autoUpdate;
    int recalcZoom;
    int quickHisto;
    int channelMode;  // 0 BW, 1 R, 2 G, 3 B
    int rangeMode;    // 0 HDR, other LDR
    int refreshPending;

    // Current image and its histogram.
    ImageEntry currentImage;
    int imageWidth;
    int imageHeight;
    float redBins[binCount];
    float greenBins[binCount];
    float blueBins[binCount];
    float valueScale;
    double peakValue;
    float peakRed;
    float peakGreen;
    float peakBlue;
    float peakCount;
    double highValue;
    double lowValue;

    // Pointer and selection.
    float pointerX;
    int selecting;
    float selectStartX;
};

struct ViewerControls {
    Control* imagePopup;
    Control* glArea;
    Control* optionsButton;
    Control* channelChoice;
    Control* rangeChoice;
    Control* zoomDrag;
    Control* yScaleDrag;
    Control* offsetDrag;
    Control* resetButton;
    Control* selectionButton;
    Control* highField;
    Control* lowField;
    Control* posField;
    Control* valField;
    MenuHandle optionsMenu;
    ControlDescriptor optionsMenuDesc;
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

extern ViewerState viewerState;
extern ViewerControls viewerControls;
extern HostServices viewerServices;
extern const MenuItems menuItems;

// The viewer's internal functions, one group per source file.

// viewer_handler.cpp
InstanceHandle createViewerInstance(Word hostPrivate, void* item, ErrorText* error);
void destroyViewerInstance(InstanceHandle instance);
ErrorText copyViewerInstance(InstanceHandle to, InstanceHandle from);
const char* describeViewerInstance(InstanceHandle instance);
double viewerEvent(InstanceHandle instance, const void* eventRecord);
unsigned int viewerFlags(InstanceHandle instance);

// histogram.cpp
void computeHistogram(void);

// drawing.cpp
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
void dragYScale(Control* control, void* userData);
void dragZoom(Control* control, void* userData);
void dragOffset(Control* control, void* userData);
void resetView(Control* control, void* userData);
void zoomToSelection(Control* control, void* userData);
void redrawArea(void);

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
