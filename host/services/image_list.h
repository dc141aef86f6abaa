// The host's image list: named entries of float RGBA pixels, in list order.
//
// Entry handles handed to modules are small integers (slot number + 1), never
// pointers, and slots are never reused: a handle of a removed entry stays a
// valid slot whose pixels are gone, so it is answered as 0 by 0 with zero
// pixels instead of being read through a dangling pointer. Any other value a
// module passes is range-checked the same way.
#ifndef HOST_SERVICES_IMAGE_LIST_H
#define HOST_SERVICES_IMAGE_LIST_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "host/imageio/float_image.h"
#include "host/services/active_object.h"

namespace standin {

// Event codes passed to image-change callbacks.
enum ImageChangeEvent {
    kImageAdded = 0,
    kImageReplaced = 1,
    kImageRemoved = 2,
    kImageEdited = 3,
};

class ImageList : public ActiveObject<ImageList> {
public:
    // Loads a name through the image loaders into a FloatImage; set by the
    // host. The image passed in may carry pixel memory for the loader to
    // reuse. Returns false with a reason on failure.
    using Loader = std::function<bool(const std::string& fileName, FloatImage* image, std::string* error)>;

    ImageList();
    ~ImageList();

    // The table handed to modules as "LW Image List 4". Its functions act on
    // the image list that is active (the most recently constructed one still alive).
    static ImageListServices* services();

    void setLoader(Loader loader) { loader_ = std::move(loader); }

    // Host-side operations. Each one that changes the list notifies the
    // installed change callbacks.
    ImageEntry load(const std::string& fileName, std::string* error);
    bool replace(ImageEntry entry, const std::string& fileName, std::string* error);
    // `source`: the file the pixels were read from ("" when none: the name
    // is kept as the source, as for a render).
    ImageEntry add(const std::string& name, FloatImage image, const std::string& source = "");
    bool remove(ImageEntry entry);
    bool setPixel(ImageEntry entry, int x, int y, const float rgba[4]);
    // Pixels that arrive from elsewhere (a render streamed in over a
    // socket): replaceImage swaps in new pixels (any size) and notifies
    // kImageReplaced; pixelsForWriting hands out an entry's pixels to be
    // written in place without notifying, and markEdited notifies
    // kImageEdited once for however many writes went before it.
    // `replaced`, when given, receives the pixels replaced, for the caller
    // to let go of where freeing a large image holds nobody up.
    bool replaceImage(ImageEntry entry, FloatImage image, FloatImage* replaced = nullptr);
    float* pixelsForWriting(ImageEntry entry);
    bool markEdited(ImageEntry entry);

    // Queries, safe for any handle value.
    std::vector<ImageEntry> entries() const;
    ImageEntry first() const;
    ImageEntry next(ImageEntry entry) const;
    bool contains(ImageEntry entry) const;
    const char* name(ImageEntry entry) const;  // "" for an unknown handle
    // The file an entry was loaded from; "" when it was not (a render, a scene).
    std::string source(ImageEntry entry) const;
    void size(ImageEntry entry, int* width, int* height) const;
    void rgba(ImageEntry entry, int x, int y, float out[4]) const;
    const FloatImage* image(ImageEntry entry) const;  // null for an unknown handle
    // Counts the changes notified for an entry (added, replaced, edited):
    // pixels written in place show as a new revision. 0 for an unknown handle.
    uint64_t revision(ImageEntry entry) const;

    // Told after an entry has left the list (after the change callbacks),
    // so that the host can repaint what may have shown it.
    void setRemovalObserver(std::function<void(ImageEntry)> observer) { removalObserver_ = std::move(observer); }

    // Change callbacks currently installed, in installation order.
    const std::vector<ImageChangeCallback>& changeCallbacks() const { return callbacks_; }
    void installChangeCallback(ImageChangeCallback callback);
    void removeChangeCallback(ImageChangeCallback callback);

    // The reason of the last failed load or replace requested by a module.
    const std::string& lastError() const { return lastError_; }
    // Loads and replaces failed so far: compared around a call that may
    // load (a module publishing its capture), it tells whether one failed.
    size_t failedLoads() const { return failedLoads_; }

    // The pixel's four floats, or null for an unknown or removed handle or a
    // pixel outside the image: the one range check behind rgb (the hot path
    // of every histogram) and rgba.
    const float* pixelAt(ImageEntry entry, int x, int y) const { return pixelIn(viewData_, viewCount_, entry, x, y); }
    // pixelAt of the active list, as rgb calls it: the active list's views
    // are kept where rgb reaches them with no load of the list itself.
    static const float* activePixelAt(ImageEntry entry, int x, int y) {
        return pixelIn(activeViews_.data, activeViews_.count, entry, x, y);
    }

    // One entry as the host keeps it.
    struct Slot {
        std::string name;
        std::string source;  // the name it was loaded from
        FloatImage image;
        bool alive = false;
        uint64_t revision = 0;
    };

private:
    Slot* slotOf(ImageEntry entry);
    const Slot* slotOf(ImageEntry entry) const;
    void notify(int event, ImageEntry entry);

    // What rgb needs of a slot, kept flat so the hot path is one indexed load.
    struct PixelView {
        const float* pixels = nullptr;
        unsigned width = 0;
        unsigned height = 0;
    };
    void refreshView(size_t index);
    // The range checks behind pixelAt. The hardware prefetcher follows a
    // scan along rows by itself.
    static const float* pixelIn(const PixelView* views, size_t count, ImageEntry entry, int x, int y) {
        const size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(entry)) - 1;
        if (index >= count) return nullptr;
        const PixelView& view = views[index];
        const unsigned column = static_cast<unsigned>(x), row = static_cast<unsigned>(y);
        if (column >= view.width || row >= view.height) return nullptr;
        // A view with pixels inside its bounds has its pixels.
        if (!view.pixels) __builtin_unreachable();
        return view.pixels + (static_cast<size_t>(row) * view.width + column) * 4;
    }

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<PixelView> views_;
    // views_'s data and size, read by pixelAt without going through the
    // vector; set whenever views_ grows.
    const PixelView* viewData_ = nullptr;
    size_t viewCount_ = 0;
    // The active list's viewData_ and viewCount_, kept in step by the
    // constructor, the destructor and every growth of views_.
    struct ActiveViews {
        const PixelView* data;
        size_t count;
    };
    static inline ActiveViews activeViews_{nullptr, 0};
    std::vector<ImageEntry> order_;
    std::vector<ImageChangeCallback> callbacks_;
    std::function<void(ImageEntry)> removalObserver_;
    Loader loader_;
    size_t failedLoads_ = 0;
    std::string lastError_;
    // At most one buffer of pixels from the last replace, offered to the next
    // load or replace for reuse.
    std::vector<float> spare_;
};

// The name an image file gets in the list: its path without folders, with
// any part, layer or channel selector ("beauty.exr#0/diffuse").
std::string entryNameFor(const std::string& fileName);

}  // namespace standin

#endif
