/*
 * Keeps the host's list of named float RGBA images behind integer handles (slot index + 1) and
 * exposes it to modules through a static function table that acts on whichever list is active.
 * Each slot owns its pixels, and a parallel flat array of views holds each slot's pixel pointer,
 * width and height, so a pixel read costs one indexed load; any change to a slot's pixels must be
 * followed by refreshView before notify. Slots are never erased, only marked dead, while order_
 * holds the live handles in list order. Each change bumps the slot's revision and runs the
 * installed callbacks; loads and replaces go through the host-set loader and record failures in
 * lastError_ and failedLoads_.
 */
#include "host/services/image_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace standin {

namespace {

// A null handle (0) wraps to SIZE_MAX here, so every range check against the slot count rejects
// it; handle 3 maps to index 2.
size_t indexOf(ImageEntry entry) {
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(entry)) - 1;
}

// Index 0 becomes handle 1, so no entry is ever handed out as null.
ImageEntry handleOf(size_t index) {
    return reinterpret_cast<ImageEntry>(static_cast<uintptr_t>(index + 1));
}

}  // namespace

std::string entryNameFor(const std::string& fileName) {
    // "FILE#SELECT" keeps its selector (which may hold a '/', as in
    // "#PART/LAYER"), unless a file of the whole name exists, as the loader
    // reads it.
    size_t end = fileName.size();
    struct stat info {};
    const size_t hash = fileName.rfind('#');
    if (hash != std::string::npos && ::stat(fileName.c_str(), &info) != 0) end = hash;
    // Searching only before `end` keeps a '/' inside a selector from being taken for a folder. For
    // "renders/beauty.exr#0/diffuse" with no file of that whole name, end stops at '#' and the
    // result is "beauty.exr#0/diffuse"; if such a file exists, end is the full size and the result
    // is "diffuse".
    const size_t slash = end == 0 ? std::string::npos : fileName.find_last_of('/', end - 1);
    // With no folder part, or a name ending in '/', the whole name is returned unchanged.
    if (slash == std::string::npos || slash + 1 == fileName.size()) return fileName;
    return fileName.substr(slash + 1);
}

// ---- the module-facing table ----------------------------------------------

static ImageEntry listFirst() {
    ImageList* list = ImageList::active();
    return list ? list->first() : nullptr;
}

static ImageEntry listNext(ImageEntry entry) {
    ImageList* list = ImageList::active();
    return list ? list->next(entry) : nullptr;
}

static const char* listName(ImageEntry entry) {
    ImageList* list = ImageList::active();
    return list ? list->name(entry) : "";
}

static void listSize(ImageEntry entry, int* width, int* height) {
    int w = 0, h = 0;
    // Zeros are written first, so both outputs are set even when no list is active; null output
    // pointers are skipped.
    if (ImageList* list = ImageList::active()) list->size(entry, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

// The hot path of every histogram: a range check of the handle and the
// coordinates, three floats copied. No allocation, no lock.
static void imageListRgb(ImageEntry entry, int x, int y, float* rgb) {
    // Reads the static views of the active list, never the list object; only the first three of
    // the pixel's four floats are copied, so alpha is dropped. An unknown or removed handle or an
    // outside coordinate gives black.
    if (const float* pixel = ImageList::activePixelAt(entry, x, y)) {
        std::memcpy(rgb, pixel, 3 * sizeof(float));
        return;
    }
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
}

static ImageEntry listLoad(const char* fileName) {
    ImageList* list = ImageList::active();
    if (!list || !fileName) return nullptr;
    // The reason is discarded here, but load still stores it in lastError_.
    std::string error;
    return list->load(fileName, &error);
}

static int listReplace(ImageEntry entry, const char* fileName) {
    ImageList* list = ImageList::active();
    if (!list || !fileName) return 0;
    std::string error;
    return list->replace(entry, fileName, &error) ? 1 : 0;
}

static void listChangeEvent(ImageChangeCallback callback, int code) {
    ImageList* list = ImageList::active();
    if (!list || !callback) return;
    // Any other code is ignored; a callback installed twice is kept once.
    if (code == kChangeInstall)
        list->installChangeCallback(callback);
    else if (code == kChangeRemove)
        list->removeChangeCallback(callback);
}

ImageListServices* ImageList::services() {
    // The order of these functions must match the fields of ImageListServices; the table is built
    // once and the same pointer is returned on every call.
    static ImageListServices table = {listFirst,    listNext, listName,    listSize,
                                      imageListRgb, listLoad, listReplace, listChangeEvent};
    return &table;
}

// ---- host side -------------------------------------------------------------

ImageList::ImageList() {
    // A new list has no views yet, so the shared static views are cleared to match it.
    activeViews_ = ActiveViews{};
}

ImageList::~ImageList() {
    // Only the active list hands the static views back, to the previous active list's views or to
    // none, so the module-facing reads never keep pointing into this list's freed vectors.
    if (active() != this) return;
    const ImageList* previous = previousActive();
    activeViews_ = previous ? ActiveViews{previous->viewData_, previous->viewCount_} : ActiveViews{};
}

ImageList::Slot* ImageList::slotOf(ImageEntry entry) {
    size_t index = indexOf(entry);
    // Null for an out-of-range handle and for a removed slot.
    if (index >= slots_.size() || !slots_[index]->alive) return nullptr;
    return slots_[index].get();
}

const ImageList::Slot* ImageList::slotOf(ImageEntry entry) const {
    size_t index = indexOf(entry);
    if (index >= slots_.size() || !slots_[index]->alive) return nullptr;
    return slots_[index].get();
}

void ImageList::refreshView(size_t index) {
    const Slot& slot = *slots_[index];
    PixelView& view = views_[index];
    // An empty image gets a zeroed view (0 by 0, null pixels), so pixelIn's bounds check rejects
    // every coordinate before it could reach the null pointer.
    if (slot.alive && !slot.image.rgba.empty()) {
        view.pixels = slot.image.rgba.data();
        view.width = static_cast<unsigned>(slot.image.width);
        view.height = static_cast<unsigned>(slot.image.height);
    } else {
        view = PixelView{};
    }
}

void ImageList::notify(int event, ImageEntry entry) {
    // The revision is bumped before any callback runs, so callbacks read the new value; a removed
    // entry is no longer alive and gets no bump.
    if (Slot* slot = slotOf(entry)) ++slot->revision;
    // A callback may install or remove callbacks; walk a copy, and skip one
    // that was removed by an earlier callback of this round.
    std::vector<ImageChangeCallback> round = callbacks_;
    for (ImageChangeCallback callback : round) {
        if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) callback(event, entry);
    }
}

ImageEntry ImageList::add(const std::string& name, FloatImage image, const std::string& source) {
    if (image.width < 0 || image.height < 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        // An image whose size disagrees with its pixel count (2 by 3 needs 24 floats) is stored as
        // an empty 0 by 0 image instead of being rejected.
        image = FloatImage{};
    }
    auto slot = std::make_unique<Slot>();
    slot->name = name;
    slot->source = source.empty() ? name : source;
    slot->image = std::move(image);
    slot->alive = true;
    slots_.push_back(std::move(slot));
    views_.emplace_back();
    // emplace_back may move the view array, so its pointer and count are republished, and for the
    // active list the static copy too, before any read.
    viewData_ = views_.data();
    viewCount_ = views_.size();
    if (active() == this) activeViews_ = ActiveViews{viewData_, viewCount_};
    size_t index = slots_.size() - 1;
    refreshView(index);
    ImageEntry entry = handleOf(index);
    order_.push_back(entry);
    notify(kImageAdded, entry);
    return entry;
}

ImageEntry ImageList::load(const std::string& fileName, std::string* error) {
    FloatImage image;
    // The spare buffer's memory is offered to the loader; clear() leaves spare_ empty whatever the
    // move left in it.
    image.rgba = std::move(spare_);
    spare_.clear();
    std::string reason;
    if (!loader_) {
        reason = fileName + ": no image loader";
    } else if (!loader_(fileName, &image, &reason)) {
        if (reason.empty()) reason = fileName + ": could not be loaded";
    } else {
        ImageEntry entry = add(entryNameFor(fileName), std::move(image));
        // add stored the entry name as source; the full path replaces it.
        slots_[indexOf(entry)]->source = fileName;
        return entry;
    }
    lastError_ = reason;
    ++failedLoads_;
    if (error) *error = reason;
    return nullptr;
}

bool ImageList::replace(ImageEntry entry, const std::string& fileName, std::string* error) {
    std::string reason;
    FloatImage image;
    image.rgba = std::move(spare_);
    spare_.clear();
    // The entry is checked before loading, so nothing is loaded for a handle that cannot take the
    // result.
    if (!slotOf(entry)) {
        reason = fileName + ": the entry to replace is not in the image list";
    } else if (!loader_) {
        reason = fileName + ": no image loader";
    } else if (!loader_(fileName, &image, &reason)) {
        if (reason.empty()) reason = fileName + ": could not be loaded";
    } else {
        // The loader may have run a plug-in that changed the list; look again.
        Slot* slot = slotOf(entry);
        if (!slot) {
            reason = fileName + ": the entry was removed while loading";
        } else {
            // The replaced pixels' memory is kept for the next load: an image
            // replaced again and again (a render updating its entry) then
            // streams into memory that is already mapped.
            spare_ = std::move(slot->image.rgba);
            slot->image = std::move(image);
            slot->source = fileName;
            // The view still points at the old pixels until this refresh.
            refreshView(indexOf(entry));
            notify(kImageReplaced, entry);
            return true;
        }
    }
    lastError_ = reason;
    ++failedLoads_;
    if (error) *error = reason;
    return false;
}

std::string ImageList::source(ImageEntry entry) const {
    const Slot* slot = slotOf(entry);
    return slot ? slot->source : std::string();
}

bool ImageList::remove(ImageEntry entry) {
    Slot* slot = slotOf(entry);
    if (!slot) return false;
    // The slot stays in place with its pixels freed, so its handle keeps failing slotOf and is
    // never given to a new entry.
    slot->alive = false;
    slot->image = FloatImage{};
    refreshView(indexOf(entry));
    // A live slot's handle is always in order_, so find never returns end here.
    order_.erase(std::find(order_.begin(), order_.end(), entry));
    notify(kImageRemoved, entry);
    // The observer runs only after every change callback has seen the removal.
    if (removalObserver_) removalObserver_(entry);
    return true;
}

bool ImageList::setPixel(ImageEntry entry, int x, int y, const float rgba[4]) {
    Slot* slot = slotOf(entry);
    if (!slot || x < 0 || y < 0 || x >= slot->image.width || y >= slot->image.height) return false;
    // All four floats are written, alpha included; at width 10, pixel (3, 2) starts at float (2 *
    // 10 + 3) * 4 = 92. The view needs no refresh because the pixels stay where they are.
    std::memcpy(&slot->image.rgba[(static_cast<size_t>(y) * slot->image.width + x) * 4], rgba, 4 * sizeof(float));
    notify(kImageEdited, entry);
    return true;
}

bool ImageList::replaceImage(ImageEntry entry, FloatImage image, FloatImage* replaced) {
    Slot* slot = slotOf(entry);
    // The same size rule as add, but a mismatched image is refused and the entry keeps its pixels.
    if (!slot || image.width < 0 || image.height < 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return false;
    if (replaced) *replaced = std::move(slot->image);
    slot->image = std::move(image);
    refreshView(indexOf(entry));
    notify(kImageReplaced, entry);
    return true;
}

float* ImageList::pixelsForWriting(ImageEntry entry) {
    Slot* slot = slotOf(entry);
    // No notification is sent; the caller calls markEdited after writing. The pointer is good only
    // until the entry's pixels are replaced or removed.
    return slot && !slot->image.rgba.empty() ? slot->image.rgba.data() : nullptr;
}

bool ImageList::markEdited(ImageEntry entry) {
    if (!slotOf(entry)) return false;
    notify(kImageEdited, entry);
    return true;
}

uint64_t ImageList::revision(ImageEntry entry) const {
    const Slot* slot = slotOf(entry);
    return slot ? slot->revision : 0;
}

std::vector<ImageEntry> ImageList::entries() const {
    return order_;
}

ImageEntry ImageList::first() const {
    return order_.empty() ? nullptr : order_.front();
}

ImageEntry ImageList::next(ImageEntry entry) const {
    // A linear search; an unknown or removed handle ends the walk with null.
    auto at = std::find(order_.begin(), order_.end(), entry);
    if (at == order_.end() || ++at == order_.end()) return nullptr;
    return *at;
}

bool ImageList::contains(ImageEntry entry) const {
    return slotOf(entry) != nullptr;
}

const char* ImageList::name(ImageEntry entry) const {
    const Slot* slot = slotOf(entry);
    return slot ? slot->name.c_str() : "";
}

void ImageList::size(ImageEntry entry, int* width, int* height) const {
    const Slot* slot = slotOf(entry);
    *width = slot ? slot->image.width : 0;
    *height = slot ? slot->image.height : 0;
}

void ImageList::rgba(ImageEntry entry, int x, int y, float out[4]) const {
    // Reads this list's own views rather than the active list's, with alpha included.
    if (const float* pixel = pixelAt(entry, x, y))
        std::memcpy(out, pixel, 4 * sizeof(float));
    else
        out[0] = out[1] = out[2] = out[3] = 0.0f;
}

const FloatImage* ImageList::image(ImageEntry entry) const {
    const Slot* slot = slotOf(entry);
    return slot ? &slot->image : nullptr;
}

void ImageList::installChangeCallback(ImageChangeCallback callback) {
    if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end()) callbacks_.push_back(callback);
}

void ImageList::removeChangeCallback(ImageChangeCallback callback) {
    // Removes every copy; a callback not installed is a no-op.
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

}  // namespace standin
