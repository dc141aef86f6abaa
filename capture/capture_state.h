// The capture module's records: one CaptureInstance per framebuffer instance,
// and CaptureShared, the module-wide state that the framebuffer, the helper
// image loader and the options panel share. The module keeps all of its
// module-wide state in `gCapture` and nowhere else.
#ifndef CAPTURE_CAPTURE_STATE_H
#define CAPTURE_CAPTURE_STATE_H

#include "frame/module_frame.h"

// One per framebuffer instance: allocated zero-filled by create, released by destroy.
struct CaptureInstance {
    int frameWidth;             // set by open
    int frameHeight;            // set by open
    int currentLine;            // row the next write fills; 0 after begin
    PanelHandle optionsPanel;   // the options panel while one exists
    Control* generateControl;   // the options panel's check box
    ImageEntry publishedImage;  // the entry the last close loaded or replaced
    int renderCount;            // numbered entries this instance has published
};

enum { kEntryNameSize = 256 };

// Loader states: idle, or publishing from inside close.
enum {
    kLoaderIdle = 0,
    kLoaderPublishing = 1,
};

// Module-wide, all zero when the module is loaded.
struct CaptureShared {
    HostServices services;             // panels, image utility, image list, scene info
    ImageHandle floatImage = nullptr;  // the capture: float RGBA, absent until the first open
    // The size floatImage was created with (0 x 0 while absent). Every read
    // and write of the capture is bounded by it, whatever frame size an
    // instance or a pending delivery names.
    int imageWidth = 0;
    int imageHeight = 0;
    int pendingWidth = 0;  // size the helper loader is to deliver; 0 when none
    int pendingHeight = 0;
    int loaderState = kLoaderIdle;               // kLoaderPublishing while close publishes
    int generateNewImage = 0;                    // non-zero: numbered entries; 0: "Render|output"
    char currentEntryName[kEntryNameSize] = {};  // the only name the helper loader answers to
};

extern CaptureShared gCapture;

// Puts gCapture back to its load-time value, as a freshly loaded module has
// it. The module never calls it; tests that link the capture code directly
// start each case from it.
void resetCapture();

// Names the module publishes under.
constexpr char kFixedEntryName[] = "Render|output";
constexpr char kNumberedEntryFormat[] = "Render| %i |";

// Activation functions of the three servers.
int activateCaptureHandler(int version, HostLookup lookup, void* local, Word serverData);
int activateCaptureInterface(int version, HostLookup lookup, void* local, Word serverData);
int activateHelperLoader(int version, HostLookup lookup, void* local, Word serverData);

// The framebuffer's close: publishes the capture into the image list.
void closeCapture(InstanceHandle instance);
// The options operation of the interface: the modal options panel.
ErrorText showCaptureOptions(InstanceHandle instance);
// Streams the top-left width x height area of floatImage to the host through
// the loader record; stores the outcome in the record's result.
void deliverCapture(int width, int height, LoaderRecord* record);

// Releases floatImage, if any, through the image utility.
void releaseFloatImage();

#endif  // CAPTURE_CAPTURE_STATE_H
