// The binary interface between plug-in modules and the host that loads them.
//
// One header, included by both modules and by the stand-in host. Every record
// is a plain C record with natural x86-64 LP64 alignment unless it says
// "packed". Slot order is binding: changing it breaks every module built
// against an earlier copy.
//
// Each record and slot says who calls it, when, and who owns what passes
// through it. Ownership words used below:
//   host-owned   : allocated and freed by the host; a module only passes it back.
//   module-owned : allocated and freed by the module; the host only passes it back.
//   borrowed     : valid for the duration of the call only.
//
// Threads: the host calls every entry point from one thread, one call at a
// time. The one nesting is an image load: a loader's activation runs inside
// the image list's load or replace that a module called, on the same thread.
//
// The three sequences a module sees, in order:
//
//   A framebuffer render ("FrameBufferHandler")
//     1. activation(kFrameBufferHandlerVersion, lookup, FrameBufferRecord*)
//     2. instanceOps->create          (later copy, whenever the host copies)
//     3. open(instance, width, height)
//     4. per frame: begin, then write once per line from the top row down,
//        then pause
//     5. close, when rendering ends (the capture module publishes here: see
//        the image-protocol delivery below, which runs nested inside it)
//     6. instanceOps->destroy, when the host drops the instance
//
//   An image-protocol delivery ("ImageLoader")
//     1. a module calls ImageListServices::load(name) or replace(entry, name)
//     2. the host activates each loader, plug-in loaders first, with a fresh
//        LoaderRecord: activation(kImageLoaderVersion, lookup, LoaderRecord*)
//     3. a loader that does not recognise fileName sets result
//        kLoaderNotRecognised and returns; the host asks the next one
//     4. the loader that does: protocol = record->begin(priv, type);
//        protocol->setSize; protocol->setParam; protocol->sendLine once per
//        row from row 0; result = protocol->done(priv, 0);
//        record->done(priv, protocol)
//     5. load / replace return to the module with the entry (or none)
//
//   A panel open and draw ("MasterInterface")
//     1. activation(kMasterInterfaceVersion, lookup, InterfaceRecord*): the
//        module fetches its services and writes PanelServices::lookup
//     2. PanelServices::create, then addControl once per control; the module
//        reads sizes (control->get, kTagWidth / kTagHeight), places controls
//        and hands over callbacks (control->set, kTagUserData, kTagCallback)
//     3. PanelServices::set(panel, kPanelTagHeight), then open(panel, flags);
//        a floating panel returns at once, a modal one when the user is done
//     4. PanelServices::set(panel, kPanelTagMouseMove / kPanelTagMouseButton)
//     5. from then on, on the host's user-interface thread: control event
//        callbacks on user input, pointer callbacks on pointer motion
//     6. a redraw: the module calls control->draw(control, kDrawRedraw) on its
//        OpenGL area; the host then makes a context current with a viewport
//        over the area and identity matrices, and calls the area's draw
//        callback (the stand-in host does so before draw returns)
//     7. PanelServices::destroy, by the module, when its instance goes
#ifndef FRAME_HOST_INTERFACE_H
#define FRAME_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A pointer-sized signed integer; carries an integer, a pointer or a
// function pointer, depending on the slot.
typedef intptr_t Word;

// ---------------------------------------------------------------------------
// Module entry
// ---------------------------------------------------------------------------

enum {
    kSyncCode = 0x04121994u,
    kDescriptorVersion = 3u,
    kMachineCode = 0x300u,
};

// Host lookup: returns the table of a named service (host-owned, valid while
// the module is loaded), or null when the host has no such service. Called
// by modules during activation; useMode is 0 at every call in this system.
typedef void* (*HostLookup)(const char* serviceName, int useMode);

// Activation: called by the host whenever it wants a server, as often as it
// wants it. `local` points at the host's record for the server class
// (MasterHandlerRecord, InterfaceRecord, FrameBufferRecord, LoaderRecord):
// host-owned, borrowed for the call; the module fills the slots its server
// implements. serverData is never read by either module.
// Result: 0 set up, 1 wrong version (checked first; then nothing is fetched
// or written), 2 a required service missing or the server cannot set itself up.
typedef int (*ActivationFunction)(int version, HostLookup lookup, void* local, Word serverData);

// One row of a module's server table: module-owned, constant, read by the
// host after startup to find servers by class and name. The table ends with
// a row of four nulls.
typedef struct ServerRecord {
    const char* serverClass;        // e.g. "MasterHandler"
    const char* serverName;         // e.g. "quarn_tonescope3"
    ActivationFunction activation;  // called by the host when it wants the server
    const void* infoTags;           // null in every row of both modules
} ServerRecord;

// Exported by each module as its one dynamic symbol, `_mod_descrip`:
// module-owned, constant. The host reads it right after loading the library,
// checks the three codes, then calls startup; shutdown comes before unload.
// Packed: offsets 0, 4, 8, 12, 20, 28; 36 bytes in all.
typedef struct __attribute__((packed)) ModuleDescriptor {
    uint32_t syncCode;           // kSyncCode
    uint32_t descriptorVersion;  // kDescriptorVersion
    uint32_t machineCode;        // kMachineCode
    Word (*startup)(void);       // called once after the codes were checked; null result = refuse
    void (*shutdown)(Word);      // receives what startup returned, before unload
    const ServerRecord* serverTable;
} ModuleDescriptor;

// Versions the host offers per server class.
enum {
    kMasterHandlerVersion = 4,
    kMasterInterfaceVersion = 4,
    kFrameBufferHandlerVersion = 4,
    kFrameBufferInterfaceVersion = 4,
    kImageLoaderVersion = 2,
};

// Result codes of an activation function.
enum {
    kActivationOk = 0,
    kActivationBadVersion = 1,
    kActivationFailed = 2,
};

// ---------------------------------------------------------------------------
// Server records: the `local` argument of an activation
// ---------------------------------------------------------------------------

typedef void* InstanceHandle;   // module-owned
typedef const char* ErrorText;  // null = success; module-owned static text

// Instance operations: a host-owned record that a handler's activation
// fills; the host calls the slots afterwards. The host fills hostPrivate
// (and load/save where it wants); the module fills the slots it implements
// and leaves the others as the host put them. An instance is module-owned
// from create to destroy; the host only holds its handle.
typedef struct InstanceOps {
    Word hostPrivate;  // data, passed back to create
    // Called when the host makes an instance. A failure returns null and may
    // set *error to module-owned static text.
    InstanceHandle (*create)(Word hostPrivate, void* item, ErrorText* error);
    // Called when the host drops an instance; the module frees it.
    void (*destroy)(InstanceHandle instance);
    // Called when the host duplicates an instance into another it created.
    ErrorText (*copy)(InstanceHandle to, InstanceHandle from);
    ErrorText (*load)(InstanceHandle instance, void* loadState);  // scene load; unused by both modules
    ErrorText (*save)(InstanceHandle instance, void* saveState);  // scene save; unused by both modules
    // Called whenever the host needs the instance's name; the text is owned
    // by the instance and read before the next call into the module.
    const char* (*describe)(InstanceHandle instance);
} InstanceOps;

// "MasterHandler": filled by the activation; event and flags are called by
// the host on scene events and when it asks what the handler needs.
typedef struct MasterHandlerRecord {
    InstanceOps* instanceOps;  // host-owned record; the module fills its slots
    void* itemOps;             // opaque to modules
    int handlerType;
    double (*event)(InstanceHandle instance, const void* eventRecord);  // eventRecord borrowed
    unsigned int (*flags)(InstanceHandle instance);
} MasterHandlerRecord;

// "MasterInterface" and "FrameBufferInterface": the host writes instance and
// activates; the viewer builds and opens its panel during the activation,
// the capture module fills options, which the host calls when the user asks
// for the instance's options (a modal panel, shown before options returns).
typedef struct InterfaceRecord {
    InstanceHandle instance;  // written by the host: the instance it asks about
    void* panel;
    ErrorText (*options)(InstanceHandle instance);
    ErrorText (*command)(InstanceHandle instance, const char* command);  // command borrowed
} InterfaceRecord;

enum { kFrameBufferFloatLines = 1 };

// "FrameBufferHandler": filled by the activation; the host calls the slots
// in the order of a framebuffer render (top of this file).
typedef struct FrameBufferRecord {
    InstanceOps* instanceOps;  // host-owned record; the module fills its slots
    void* itemOps;
    int type;  // kFrameBufferFloatLines: lines of 32-bit floats
    ErrorText (*open)(InstanceHandle instance, int width, int height);  // once per render, with the frame size
    void (*close)(InstanceHandle instance);                             // once, when rendering ends
    ErrorText (*begin)(InstanceHandle instance);                        // before each frame's first line
    // Once per line, top row first. Each line pointer addresses `width`
    // floats (the width given to open), borrowed for the call.
    ErrorText (*write)(InstanceHandle instance, const float* red, const float* green, const float* blue,
                       const float* alpha);
    void (*pause)(InstanceHandle instance);  // after each frame's last line
} FrameBufferRecord;

enum { kImageTypeFloatRgba = 6 };  // four 32-bit floats per pixel: r, g, b, a

// The host's side of one image transfer: host-owned, returned by
// LoaderRecord::begin and valid until the loader hands it back through
// LoaderRecord::done. The loader calls setSize, setParam, sendLine once per
// row from row 0, then done. priv is the first argument of every call.
typedef struct ImageProtocol {
    void* priv;
    int (*done)(void* priv, int error);  // ends the image; result becomes the load's result
    void (*setSize)(void* priv, int width, int height);
    void (*setParam)(void* priv, int param, int intValue, float floatValue);
    int (*sendLine)(void* priv, int row, const void* pixels);  // pixels borrowed
} ImageProtocol;

enum {
    kLoaderNotRecognised = 1,
    kLoaderFailed = 2,
};

// "ImageLoader": one record per load request, host-owned, borrowed for the
// activation, which is the whole delivery (sequence at the top of this file).
typedef struct LoaderRecord {
    void* priv;
    int result;            // written by the loader: 1 not recognised, 2 failed, else done()'s result
    const char* fileName;  // the requested name, borrowed
    // Called by the loader once it recognised the name; null: the host takes
    // no image of that type, and the load fails.
    ImageProtocol* (*begin)(void* priv, int imageType);
    // Called by the loader after the protocol's done; the protocol is gone after it.
    void (*done)(void* priv, ImageProtocol* protocol);
} LoaderRecord;

// ---------------------------------------------------------------------------
// Services: tables returned by the lookup function
// ---------------------------------------------------------------------------

typedef void* ImageEntry;   // host-owned image-list entry
typedef void* ImageHandle;  // host-owned image of the image utility

// Installed by a module through changeEvent; the host calls it, on the one
// thread it calls modules from, after the image list changed.
typedef void (*ImageChangeCallback)(int eventCode, ImageEntry entry);

enum {
    kChangeInstall = 0,
    kChangeRemove = 1,
};

// "LW Image List 4": called by modules at any time. Entries are host-owned;
// a handle no longer in the list is answered safely (size 0 x 0, zero pixels).
typedef struct ImageListServices {
    ImageEntry (*first)(void);
    ImageEntry (*next)(ImageEntry entry);
    const char* (*name)(ImageEntry entry);  // host-owned text, valid until the list changes
    void (*size)(ImageEntry entry, int* width, int* height);
    void (*rgb)(ImageEntry entry, int x, int y, float rgb[3]);
    // Both return only after a loader delivered (or none recognised the
    // name); the loader runs nested inside, on the same thread.
    ImageEntry (*load)(const char* fileName);
    int (*replace)(ImageEntry entry, const char* fileName);  // non-zero: replaced
    // kChangeInstall or kChangeRemove; removing a callback not installed does nothing.
    void (*changeEvent)(ImageChangeCallback callback, int code);
} ImageListServices;

// "Image Utility 2": images the host allocates for a module. An image is
// host-memory held by the module from create until it calls destroy.
typedef struct ImageUtilityServices {
    ImageHandle (*create)(int width, int height, int type);  // null: refused
    void (*destroy)(ImageHandle image);
    void (*setPixel)(ImageHandle image, int x, int y, const void* pixel);  // pixel borrowed, copied
    void (*getPixel)(ImageHandle image, int x, int y, void* pixel);        // pixel written by the host
} ImageUtilityServices;

typedef void* PanelHandle;  // host-owned
typedef void* MenuHandle;   // host-owned

// Value record exchanged with control get/set: word 0 the type code,
// words 1..9 the value. Module-owned, borrowed by the host for the call;
// callers zero it before use. A text value is copied by the host during
// the call, up to its NUL. Helpers: frame/control_values.h.
typedef struct ValueRecord {
    Word words[10];
} ValueRecord;

enum {
    kValueText = 1,     // word 1 buffer pointer, word 2 buffer length
    kValueInteger = 2,  // word 1 (also a function or pointer for tags 14 and 16)
    kValueInt3 = 5,     // words 1..3
};

// Control descriptor passed to addControl and ContextMenuServices::create:
// word 0 the type code. Module-owned; the host copies it during the call
// (the item texts of a choice as well).
typedef struct ControlDescriptor {
    Word words[4];
} ControlDescriptor;

// Descriptor type codes, one per control type (names below).
enum {
    kEditControlCode = 1,  // word 1: width in characters
    kButtonControlCode = 2,
    kBoolControlCode = 8,
    kChoiceControlCode = 9,        // word 1: null-terminated item list; word 2: 0 horizontal
    kCustomPopupControlCode = 18,  // width, count function, name function
    kOpenGLControlCode = 19,       // width, height in pixels
    kDragButtonControlCode = 19,   // width, height; 0 or less: host default
};

// A control: host-owned, made by addControl, alive until its panel is
// destroyed. Three operations the module calls, then data the module never
// touches. draw(control, kDrawRedraw) on an OpenGL area asks the host to call
// the area's draw callback.
typedef struct Control Control;
struct Control {
    void (*draw)(Control* control, int mode);
    void (*get)(Control* control, int tag, ValueRecord* value);
    void (*set)(Control* control, int tag, ValueRecord* value);
    void* hostData;
};

enum {
    kTagX = 0,
    kTagY = 1,
    kTagWidth = 2,
    kTagHeight = 3,
    kTagValue = 4,
    kTagCallback = 14,
    kTagUserData = 16,
};

enum {
    kPanelTagHeight = 3,        // value: pointer to an int
    kPanelTagMouseButton = 15,  // value: the callback itself
    kPanelTagMouseMove = 16,    // value: the callback itself
};

enum {
    kPanelOpenModal = 1,        // blocks; returns non-zero on confirm, 0 on cancel
    kPanelOpenFloating = 0xD0,  // returns at once, panel stays open
};

enum { kDrawRedraw = 1 };
enum { kQualifierButton = 0x80 };

// Callbacks a module hands to the panel services; the host calls them on
// its user-interface thread. userData is the module's, passed back as given.
// A control's event callback: after the user changed the control's value.
// An OpenGL area's draw callback: with the area's context current.
typedef void (*ControlCallback)(Control* control, void* userData);
// A panel's pointer callback: on every pointer move and button change over
// the panel, in panel pixels; kQualifierButton set while the button is held.
typedef void (*PointerCallback)(PanelHandle panel, void* userData, int qualifiers, int x, int y);
// A menu's or popup's items: called whenever the host lists them; the text
// returned is module-owned and read before the next call into the module.
typedef int (*MenuCountFunction)(void* userData);
typedef const char* (*MenuNameFunction)(void* userData, int index);

// "LWPanelServices": called by modules during an interface activation and
// from their callbacks. Panels are host-owned; the module that created one
// destroys it. Titles and labels are copied during the call.
typedef struct PanelServices {
    PanelHandle (*create)(const char* title, void* reserved);
    void (*destroy)(PanelHandle panel);
    int (*open)(PanelHandle panel, int flags);
    void (*set)(PanelHandle panel, int tag, void* value);
    Control* (*addControl)(PanelHandle panel, const char* typeName, ControlDescriptor* descriptor, const char* label);
    HostLookup lookup;  // data slot: written by a module before it builds panels
} PanelServices;

// "ContextMenuServices": a menu is host-owned from create to destroy; its
// userData stays the module's and must outlive the menu.
typedef struct ContextMenuServices {
    MenuHandle (*create)(ControlDescriptor* descriptor, void* userData);
    // Blocks until the user chose; lists the items through the descriptor's
    // count and name functions. Result: index from 0, or -1.
    int (*show)(MenuHandle menu, PanelHandle panel, int initialItem);
    void (*destroy)(MenuHandle menu);
} ContextMenuServices;

// "Info Messages 2": shows a message to the user. Texts borrowed.
typedef struct InfoMessageServices {
    void (*info)(const char* text1, const char* text2);
    void (*warning)(const char* text1, const char* text2);
    void (*error)(const char* text1, const char* text2);
} InfoMessageServices;

#ifdef __cplusplus
}  // extern "C"

// ---------------------------------------------------------------------------
// Names, exactly as the host spells them
// ---------------------------------------------------------------------------

// Service names, passed to the lookup function.
constexpr char kImageListService[] = "LW Image List 4";
constexpr char kImageUtilityService[] = "Image Utility 2";
constexpr char kPanelService[] = "LWPanelServices";
constexpr char kContextMenuService[] = "ContextMenuServices";
constexpr char kInfoMessageService[] = "Info Messages 2";
constexpr char kFileRequestService[] = "File Request 2";
constexpr char kSceneInfoService[] = "LW Scene Info 4";

// Server classes, the first column of a server table.
constexpr char kMasterHandlerClass[] = "MasterHandler";
constexpr char kMasterInterfaceClass[] = "MasterInterface";
constexpr char kFrameBufferHandlerClass[] = "FrameBufferHandler";
constexpr char kFrameBufferInterfaceClass[] = "FrameBufferInterface";
constexpr char kImageLoaderClass[] = "ImageLoader";

// The two modules' server names: tonescope's handler and interface, and
// shotkeep's framebuffer, options interface and helper loader.
constexpr char kViewerServerName[] = "quarn_tonescope3";
constexpr char kCaptureServerName[] = "quarn_ShotkeepFP";
constexpr char kHelperLoaderName[] = "quarn_HelpLoader";

// Control type names, passed to addControl with the matching descriptor code.
constexpr char kEditControl[] = "EditControl";
constexpr char kButtonControl[] = "ButtonControl";
constexpr char kBoolControl[] = "BoolControl";
constexpr char kChoiceControl[] = "ChoiceControl";
constexpr char kCustomPopupControl[] = "CustomPopupControl";
constexpr char kOpenGLControl[] = "OpenGLControl";
constexpr char kDragButtonControl[] = "DragButtonControl";

static_assert(sizeof(ModuleDescriptor) == 36, "ModuleDescriptor is packed to 36 bytes");
static_assert(offsetof(ModuleDescriptor, startup) == 12, "startup at offset 12");
static_assert(offsetof(ModuleDescriptor, shutdown) == 20, "shutdown at offset 20");
static_assert(offsetof(ModuleDescriptor, serverTable) == 28, "serverTable at offset 28");
static_assert(sizeof(ServerRecord) == 32, "four pointers");
static_assert(sizeof(InstanceOps) == 7 * sizeof(void*), "seven slots");
static_assert(sizeof(MasterHandlerRecord) == 5 * sizeof(void*), "five slots");
static_assert(sizeof(InterfaceRecord) == 4 * sizeof(void*), "four slots");
static_assert(sizeof(FrameBufferRecord) == 8 * sizeof(void*), "eight slots");
static_assert(sizeof(LoaderRecord) == 5 * sizeof(void*), "five slots");
static_assert(sizeof(ImageProtocol) == 5 * sizeof(void*), "five slots");
static_assert(sizeof(ImageListServices) == 8 * sizeof(void*), "eight slots");
static_assert(sizeof(ImageUtilityServices) == 4 * sizeof(void*), "four slots");
static_assert(sizeof(PanelServices) == 6 * sizeof(void*), "six slots");
static_assert(sizeof(Control) == 4 * sizeof(void*), "four slots");
static_assert(sizeof(ValueRecord) == 10 * sizeof(Word), "ten words");
static_assert(sizeof(ControlDescriptor) == 4 * sizeof(Word), "four words");
#endif

#endif  // FRAME_HOST_INTERFACE_H
