// The binary interface between plug-in modules and the host that loads them.
//
// One header, included by both modules and by the stand-in host. Every record
// is a plain C record with natural x86-64 LP64 alignment unless it says
// "packed". Slot order is binding: changing it breaks every module built
// against an earlier copy.
//
// Ownership words used below:
//   host-owned   : allocated and freed by the host; a module only passes it back.
//   module-owned : allocated and freed by the module; the host only passes it back.
//   borrowed     : valid for the duration of the call only.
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

// Host lookup: returns the table of a named service, or null when the host
// has no such service. useMode is 0 at every call in this system.
typedef void* (*HostLookup)(const char* serviceName, int useMode);

// Activation: called by the host (one thread, one call at a time) to set a
// server up. `local` points at the host's record for the server class
// (MasterHandlerRecord, InterfaceRecord, FrameBufferRecord, LoaderRecord).
// Result: 0 set up, 1 wrong version, 2 a required service missing or the
// server cannot set itself up.
typedef int (*ActivationFunction)(int version, HostLookup lookup, void* local, Word serverData);

// One row of a module's server table. The table ends with a row of four nulls.
typedef struct ServerRecord {
    const char* serverClass;        // e.g. "MasterHandler"
    const char* serverName;         // e.g. "quarn_tonescope3"
    ActivationFunction activation;  // called by the host when it wants the server
    const void* infoTags;           // null in every row of both modules
} ServerRecord;

// Exported by each module as its one dynamic symbol, `_mod_descrip`.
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

typedef void* InstanceHandle;  // module-owned
typedef const char* ErrorText; // null = success; module-owned static text

// Instance operations. The host fills hostPrivate (and load/save where it
// wants); the handler's activation fills the function slots it implements.
typedef struct InstanceOps {
    Word hostPrivate;  // data, passed back to create
    InstanceHandle (*create)(Word hostPrivate, void* item, ErrorText* error);
    void (*destroy)(InstanceHandle instance);
    ErrorText (*copy)(InstanceHandle to, InstanceHandle from);
    ErrorText (*load)(InstanceHandle instance, void* loadState);
    ErrorText (*save)(InstanceHandle instance, void* saveState);
    const char* (*describe)(InstanceHandle instance);  // text owned by the instance
} InstanceOps;

// "MasterHandler"
typedef struct MasterHandlerRecord {
    InstanceOps* instanceOps;  // host-owned record; the module fills its slots
    void* itemOps;             // opaque to modules
    int handlerType;
    double (*event)(InstanceHandle instance, const void* eventRecord);
    unsigned int (*flags)(InstanceHandle instance);
} MasterHandlerRecord;

// "MasterInterface" and "FrameBufferInterface"
typedef struct InterfaceRecord {
    InstanceHandle instance;  // written by the host: the instance it asks about
    void* panel;
    ErrorText (*options)(InstanceHandle instance);
    ErrorText (*command)(InstanceHandle instance, const char* command);
} InterfaceRecord;

enum { kFrameBufferFloatLines = 1 };

// "FrameBufferHandler"
typedef struct FrameBufferRecord {
    InstanceOps* instanceOps;
    void* itemOps;
    int type;  // kFrameBufferFloatLines: lines of 32-bit floats
    ErrorText (*open)(InstanceHandle instance, int width, int height);
    void (*close)(InstanceHandle instance);
    ErrorText (*begin)(InstanceHandle instance);
    // Each line pointer addresses `width` floats, borrowed for the call.
    ErrorText (*write)(InstanceHandle instance, const float* red, const float* green,
                       const float* blue, const float* alpha);
    void (*pause)(InstanceHandle instance);
} FrameBufferRecord;

enum { kImageTypeFloatRgba = 6 };  // four 32-bit floats per pixel: r, g, b, a

// The host's side of one image transfer. priv is the first argument of every call.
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

// "ImageLoader": one record per load request, host-owned, valid during activation.
typedef struct LoaderRecord {
    void* priv;
    int result;            // written by the loader: 1 not recognised, 2 failed, else done()'s result
    const char* fileName;  // the requested name
    ImageProtocol* (*begin)(void* priv, int imageType);
    void (*done)(void* priv, ImageProtocol* protocol);
} LoaderRecord;

// ---------------------------------------------------------------------------
// Services: tables returned by the lookup function
// ---------------------------------------------------------------------------

typedef void* ImageEntry;  // host-owned image-list entry
typedef void* ImageHandle; // host-owned image of the image utility

typedef void (*ImageChangeCallback)(int eventCode, ImageEntry entry);

enum {
    kChangeInstall = 0,
    kChangeRemove = 1,
};

// "LW Image List 4"
typedef struct ImageListServices {
    ImageEntry (*first)(void);
    ImageEntry (*next)(ImageEntry entry);
    const char* (*name)(ImageEntry entry);  // host-owned text
    void (*size)(ImageEntry entry, int* width, int* height);
    void (*rgb)(ImageEntry entry, int x, int y, float rgb[3]);
    ImageEntry (*load)(const char* fileName);
    int (*replace)(ImageEntry entry, const char* fileName);  // non-zero: replaced
    void (*changeEvent)(ImageChangeCallback callback, int code);
} ImageListServices;

// "Image Utility 2"
typedef struct ImageUtilityServices {
    ImageHandle (*create)(int width, int height, int type);
    void (*destroy)(ImageHandle image);
    void (*setPixel)(ImageHandle image, int x, int y, const void* pixel);
    void (*getPixel)(ImageHandle image, int x, int y, void* pixel);
} ImageUtilityServices;

typedef void* PanelHandle; // host-owned
typedef void* MenuHandle;  // host-owned

// Value record exchanged with control get/set: word 0 the type code,
// words 1..9 the value. Callers zero it before use.
typedef struct ValueRecord {
    Word words[10];
} ValueRecord;

enum {
    kValueText = 1,    // word 1 buffer pointer, word 2 buffer length
    kValueInteger = 2, // word 1 (also a function or pointer for tags 14 and 16)
    kValueInt3 = 5,    // words 1..3
};

// Control descriptor passed to addControl: word 0 the type code.
typedef struct ControlDescriptor {
    Word words[4];
} ControlDescriptor;

enum {
    kControlEdit = 1,        // word 1: width in characters
    kControlButton = 2,
    kControlBool = 8,
    kControlChoice = 9,      // word 1: null-terminated item list; word 2: 0 horizontal
    kControlCustomPopup = 18,// width, count function, name function
    kControlOpenGL = 19,     // width, height in pixels
    kControlDragButton = 19, // width, height; 0 or less: host default
};

// A control: three operations the module calls, then data the module never touches.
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
    kPanelTagHeight = 3,      // value: pointer to an int
    kPanelTagMouseButton = 15,// value: the callback itself
    kPanelTagMouseMove = 16,  // value: the callback itself
};

enum {
    kPanelOpenModal = 1,       // blocks; returns non-zero on confirm, 0 on cancel
    kPanelOpenFloating = 0xD0, // returns at once, panel stays open
};

enum { kDrawRedraw = 1 };
enum { kQualifierButton = 0x80 };

// Callbacks a module hands to the panel services.
typedef void (*ControlCallback)(Control* control, void* userData);
typedef void (*PointerCallback)(PanelHandle panel, void* userData, int qualifiers, int x, int y);
typedef int (*MenuCountFunction)(void* userData);
typedef const char* (*MenuNameFunction)(void* userData, int index);

// "LWPanelServices"
typedef struct PanelServices {
    PanelHandle (*create)(const char* title, void* reserved);
    void (*destroy)(PanelHandle panel);
    int (*open)(PanelHandle panel, int flags);
    void (*set)(PanelHandle panel, int tag, void* value);
    Control* (*addControl)(PanelHandle panel, const char* typeName,
                           ControlDescriptor* descriptor, const char* label);
    HostLookup lookup;  // data slot: written by a module before it builds panels
} PanelServices;

// "ContextMenuServices"
typedef struct ContextMenuServices {
    MenuHandle (*create)(ControlDescriptor* descriptor, void* userData);
    int (*show)(MenuHandle menu, PanelHandle panel, int initialItem);  // index from 0, or -1
    void (*destroy)(MenuHandle menu);
} ContextMenuServices;

// "Info Messages 2"
typedef struct InfoMessageServices {
    void (*info)(const char* text1, const char* text2);
    void (*warning)(const char* text1, const char* text2);
    void (*error)(const char* text1, const char* text2);
} InfoMessageServices;

// Service names, exactly as the host spells them.
#define SERVICE_IMAGE_LIST "LW Image List 4"
#define SERVICE_IMAGE_UTILITY "Image Utility 2"
#define SERVICE_PANELS "LWPanelServices"
#define SERVICE_CONTEXT_MENUS "ContextMenuServices"
#define SERVICE_INFO_MESSAGES "Info Messages 2"
#define SERVICE_FILE_REQUEST "File Request 2"
#define SERVICE_SCENE_INFO "LW Scene Info 4"

// Server class names.
#define CLASS_MASTER_HANDLER "MasterHandler"
#define CLASS_MASTER_INTERFACE "MasterInterface"
#define CLASS_FRAMEBUFFER_HANDLER "FrameBufferHandler"
#define CLASS_FRAMEBUFFER_INTERFACE "FrameBufferInterface"
#define CLASS_IMAGE_LOADER "ImageLoader"

#ifdef __cplusplus
}  // extern "C"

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
