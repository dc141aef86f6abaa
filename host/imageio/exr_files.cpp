// OpenEXR through the OpenEXR library: any part (scanline or tiled) and any
// layer of it, read as 32-bit floats. Only the data window is read; the
// display window is named when it differs. Sizes are checked from the header
// before pixel memory is taken, and the part must hold every pixel block.
#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/openexr.h>

#include <cstring>
#include <exception>
#include <new>
#include <set>

#include "host/imageio/decode_clock.h"
#include "host/imageio/decoders.h"
#include "host/imageio/exr_blocks.h"
#include "host/imageio/image_files.h"

namespace standin {

namespace {

// An OpenEXR input stream over a file's bytes, the start of which (its
// headers and offset tables, read field by field) is held in memory; reading
// past its end throws, which the library reports as a truncated file. Each
// read (a header field, an offset table, a chunk of pixels) checks the
// decode's clock.
class SourceStream : public Imf::IStream {
public:
    SourceStream(const ByteSource& source, const std::vector<uint8_t>& head, DecodeClock* clock)
        : Imf::IStream("OpenEXR file"), source_(source), head_(head), clock_(clock) {}
    bool read(char c[], int n) override {
        if (clock_->expired()) throw IEX_NAMESPACE::InputExc(kTooLongToDecode);
        const uint64_t size = source_.size();
        if (n < 0 || position_ > size || uint64_t(n) > size - position_)
            throw IEX_NAMESPACE::InputExc("the file ends early");
        if (position_ + uint64_t(n) <= head_.size())
            std::memcpy(c, head_.data() + position_, size_t(n));
        else if (source_.read(c, position_, uint64_t(n)) != uint64_t(n))
            throw IEX_NAMESPACE::InputExc("the file ends early");
        position_ += uint64_t(n);
        return position_ < size;
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }
    void clear() override {}

private:
    const ByteSource& source_;
    const std::vector<uint8_t>& head_;
    uint64_t position_ = 0;
    DecodeClock* clock_;
};

// Bytes of the file's start read into memory at first, then four times as
// many until its headers fit: the headers and offset tables of most files.
constexpr uint64_t kFirstHeadBytes = uint64_t(1) << 20;

// Rows of pixels read per call: about 16 MiB of float RGBA.
constexpr int64_t kBandBytes = int64_t(16) << 20;
// The widest and tallest data window accepted before the library allocates
// anything per row (its tables of pixel blocks).
constexpr int kMaxSide = 1 << 20;
// The library allocates buffers of whole tiles as it opens a tiled part. A
// tile may be larger than a small image (64 x 64 tiles for a 10 x 10 image
// are common), but not larger than both the image and this many pixels.
constexpr uint64_t kTilePixelsAnyImage = 256 * 256;
// Bytes of slack in the expansion bound, for rounding and block headers.
constexpr uint64_t kExpansionSlack = 4096;

bool isNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool fail(std::string* reason, const std::string& what) {
    *reason = "corrupt OpenEXR file (" + what + ")";
    return false;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string windowText(const Imath::Box2i& box) {
    return "(" + std::to_string(box.min.x) + "," + std::to_string(box.min.y) + ")-(" + std::to_string(box.max.x) + "," +
           std::to_string(box.max.y) + ")";
}

std::string partName(const Imf::Header& header, int index) {
    return header.hasName() ? std::to_string(index) + " " + quoted(header.name()) : std::to_string(index);
}

// The layers of a part, "a, b, c", or "" when it has none.
std::string layerList(const Imf::Header& header) {
    std::set<std::string> layers;
    header.channels().layers(layers);
    std::string text;
    for (const std::string& layer : layers) text += (text.empty() ? "" : ", ") + layer;
    return text;
}

bool hasLayer(const Imf::Header& header, const std::string& layer) {
    std::set<std::string> layers;
    header.channels().layers(layers);
    return layers.count(layer) != 0;
}

bool hasChannel(const Imf::Header& header, const std::string& name) {
    return header.channels().findChannel(name) != nullptr;
}

// The channels of a layer; for "" the unnamed layer's (names without a dot).
std::vector<std::string> layerChannels(const Imf::Header& header, const std::string& layer) {
    std::vector<std::string> names;
    const Imf::ChannelList& channels = header.channels();
    if (layer.empty()) {
        for (auto i = channels.begin(); i != channels.end(); ++i)
            if (!std::strchr(i.name(), '.')) names.push_back(i.name());
        return names;
    }
    Imf::ChannelList::ConstIterator first, last;
    channels.channelsInLayer(layer, first, last);
    for (auto i = first; i != last; ++i) names.push_back(i.name());
    return names;
}

// What an OpenEXR file offers, for messages: its numbered and named parts,
// and the layers of the part read (e.g. `parts 0 "a", 1 "b"; layers of part 0: x, y`).
std::string offered(const Imf::MultiPartInputFile& file, int part) {
    std::string text;
    if (file.parts() > 1) {
        text = "parts";
        for (int i = 0; i < file.parts(); ++i) text += (i ? ", " : " ") + partName(file.header(i), i);
    }
    const std::string layers = layerList(file.header(part));
    if (!layers.empty())
        text += (text.empty() ? "" : "; ") + std::string("layers of part ") + std::to_string(part) + ": " + layers;
    return text;
}

// Finds the part and the layer or single channel `select` names (a layer
// before a channel of the same name); false with the reason.
bool choose(const Imf::MultiPartInputFile& file, const std::string& select, int* part, std::string* layer,
            std::string* channel, std::string* reason) {
    *part = 0;
    layer->clear();
    channel->clear();
    if (select.empty()) return true;
    const size_t slash = select.find('/');
    const std::string partText = select.substr(0, slash);
    bool partFound = false;
    if (isNumber(partText)) {
        const long number = std::stol(partText);
        if (number >= file.parts()) {
            *reason = "no part " + partText + " in the file (it has " + std::to_string(file.parts()) +
                      (file.parts() == 1 ? " part, 0)" : " parts, 0 to " + std::to_string(file.parts() - 1) + ")");
            return false;
        }
        *part = int(number);
        partFound = true;
    } else {
        for (int i = 0; i < file.parts() && !partFound; ++i) {
            if (file.header(i).hasName() && file.header(i).name() == partText) {
                *part = i;
                partFound = true;
            }
        }
    }
    if (slash != std::string::npos) {
        const std::string name = select.substr(slash + 1);
        if (!partFound) {
            *reason = "no part " + quoted(partText) + " in the file (" + offered(file, 0) + ")";
            return false;
        }
        if (hasLayer(file.header(*part), name)) {
            *layer = name;
        } else if (hasChannel(file.header(*part), name)) {
            *channel = name;
        } else {
            *reason = "no layer or channel " + quoted(name) + " in part " + partName(file.header(*part), *part) + " (" +
                      offered(file, *part) + ")";
            return false;
        }
        return true;
    }
    if (partFound) return true;
    // Not a part: a layer, else a channel, of the first part that has one of
    // that name.
    for (bool layers : {true, false}) {
        for (int i = 0; i < file.parts(); ++i) {
            if (layers ? hasLayer(file.header(i), select) : hasChannel(file.header(i), select)) {
                *part = i;
                *(layers ? layer : channel) = select;
                return true;
            }
        }
    }
    const std::string choices = offered(file, 0);
    *reason = "no part, layer or channel named " + quoted(select) + " in the file" +
              (choices.empty() ? " (it has one part and no layers)" : " (" + choices + ")");
    return false;
}

struct Mapping {
    std::string red, green, blue, alpha;  // alpha: "" when the layer has none
    bool grey = false;
    std::string text;
};

bool mapChannels(const Imf::Header& header, const std::string& layer, int part, Mapping* mapping, std::string* reason) {
    const Imf::ChannelList& channels = header.channels();
    const std::string prefix = layer.empty() ? "" : layer + ".";
    auto usable = [&](const std::string& name) {
        const Imf::Channel* channel = channels.findChannel(name);
        return channel && channel->xSampling == 1 && channel->ySampling == 1;
    };
    if (usable(prefix + "R") && usable(prefix + "G") && usable(prefix + "B")) {
        mapping->red = prefix + "R";
        mapping->green = prefix + "G";
        mapping->blue = prefix + "B";
        mapping->text = mapping->red + " " + mapping->green + " " + mapping->blue + " -> R G B";
    } else {
        // Luminance, or a layer of exactly one channel (depth, a mask, a
        // lone G): shown as grey.
        const std::vector<std::string> own = layerChannels(header, layer);
        const std::string grey =
            usable(prefix + "Y") ? prefix + "Y" : (own.size() == 1 && usable(own[0]) ? own[0] : "");
        if (grey.empty()) {
            std::string names;
            int shown = 0;
            for (auto i = channels.begin(); i != channels.end() && shown < 12; ++i, ++shown)
                names += (shown ? " " : "") + std::string(i.name());
            *reason = "no " + prefix + "R, " + prefix + "G, " + prefix + "B (or " + prefix + "Y) channels in " +
                      (layer.empty() ? "the unnamed layer of part " : "part ") + partName(header, part) +
                      " (channels: " + names + (shown == 12 ? " ..." : "") + "; read one as FILE#CHANNEL)";
            const std::string layers = layerList(header);
            if (!layers.empty()) *reason += "; its layers: " + layers + " (read one as FILE#LAYER)";
            return false;
        }
        mapping->red = mapping->green = mapping->blue = grey;
        mapping->grey = true;
        mapping->text = grey + " -> R G B";
    }
    if (usable(prefix + "A")) {
        mapping->alpha = prefix + "A";
        mapping->text += ", " + mapping->alpha + " -> A";
    } else {
        mapping->text += ", A = 1";
    }
    return true;
}

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The byte count of attribute types the library reads by their layout, not
// by the count the file gives; 0 for the others.
size_t fixedSize(const std::string& type) {
    static const std::pair<const char*, size_t> sizes[] = {{"box2i", 16},
                                                           {"box2f", 16},
                                                           {"v2i", 8},
                                                           {"v2f", 8},
                                                           {"v2d", 16},
                                                           {"v3i", 12},
                                                           {"v3f", 12},
                                                           {"v3d", 24},
                                                           {"float", 4},
                                                           {"double", 8},
                                                           {"int", 4},
                                                           {"compression", 1},
                                                           {"lineOrder", 1},
                                                           {"envmap", 1},
                                                           {"deepImageState", 1},
                                                           {"tiledesc", 9},
                                                           {"chromaticities", 32},
                                                           {"keycode", 28},
                                                           {"timecode", 8},
                                                           {"rational", 8},
                                                           {"m33f", 36},
                                                           {"m44f", 64},
                                                           {"m33d", 72},
                                                           {"m44d", 128}};
    for (const auto& entry : sizes)
        if (type == entry.first) return entry.second;
    return 0;
}

// Whether an attribute value that the library walks by its content ends
// exactly at its byte count: a channel list (name, 16 bytes, up to an empty
// name), a string vector (lengths and strings) or a preview (its size, then
// 4 bytes a pixel).
bool contentFits(const std::string& type, const uint8_t* value, size_t count) {
    size_t at = 0;
    if (type == "chlist") {
        for (;;) {
            const void* end = std::memchr(value + at, 0, count - at);
            if (!end) return false;
            const size_t name = size_t(static_cast<const uint8_t*>(end) - (value + at));
            at += name + 1;
            if (name == 0) return at == count;
            if (name > 255 || count - at < 16) return false;
            at += 16;
        }
    }
    if (type == "stringvector") {
        while (at < count) {
            if (count - at < 4) return false;
            const uint32_t length = littleEndian32(value + at);
            at += 4;
            if (length > count - at) return false;
            at += length;
        }
        return true;
    }
    if (type == "preview") {
        if (count < 8) return false;
        const uint64_t pixels = uint64_t(littleEndian32(value)) * littleEndian32(value + 4);
        return pixels * 4 == count - 8;
    }
    const size_t fixed = fixedSize(type);
    return fixed == 0 || fixed == count;
}

// Walks the header attributes (name, type, byte count, value) of every part
// and checks that each value lies inside the file and fills its byte count
// exactly. The library allocates what a count or a preview size claims
// before reading it, and reads some values by their content, so a small
// file could otherwise make it take gigabytes or misread the rest.
bool checkHeaders(const uint8_t* data, size_t size, std::string* reason) {
    if (size < 8) return fail(reason, "the header ends early");
    const bool multipart = (data[5] & 0x10) != 0;
    size_t at = 8;
    auto text = [&](std::string* out) {
        if (at >= size) return false;
        const void* end = std::memchr(data + at, 0, std::min<size_t>(size - at, 256));
        if (!end) return false;
        out->assign(reinterpret_cast<const char*>(data + at), size_t(static_cast<const uint8_t*>(end) - (data + at)));
        at += out->size() + 1;
        return true;
    };
    for (;;) {
        for (;;) {
            std::string name, type;
            if (!text(&name)) return fail(reason, "the header ends early");
            if (name.empty()) break;
            if (!text(&type) || size - at < 4) return fail(reason, "the header ends early");
            const uint32_t count = littleEndian32(data + at);
            at += 4;
            if (count > size - at) {
                *reason = "corrupt OpenEXR file (attribute \"" + name + "\" claims " + std::to_string(count) +
                          " bytes, more than the file holds)";
                return false;
            }
            if (!contentFits(type, data + at, count))
                return fail(reason, "attribute \"" + name + "\" does not fit its " + std::to_string(count) + " bytes");
            at += count;
        }
        // Multi-part files end their list of headers with an empty one.
        if (!multipart) return true;
        if (at >= size) return fail(reason, "the header ends early");
        if (data[at] == 0) return true;
    }
}

// The most each compression can expand: decoded bytes per byte of the file.
// RLE: 128 bytes from 2; ZIP and PXR24: Deflate's 1032 (PXR24 stores 32-bit
// floats in 24 bits); PIZ: Huffman codes of at least one bit with runs of up
// to 255 16-bit values; B44 and B44A: 14 and 3 bytes for 4 x 4 half values;
// DWAA and DWAB code a flat 8 x 8 block in a few bits before Deflate.
uint64_t maxExpansion(Imf::Compression compression) {
    switch (compression) {
    case Imf::NO_COMPRESSION: return 1;
    case Imf::RLE_COMPRESSION: return 64;
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION: return 1032;
    case Imf::PXR24_COMPRESSION: return 1376;
    case Imf::PIZ_COMPRESSION: return 1024;
    case Imf::B44_COMPRESSION: return 3;
    case Imf::B44A_COMPRESSION: return 11;
    default: return uint64_t(1) << 17;
    }
}

// The bytes a part's pixel data decodes to, every channel of it.
uint64_t decodedBytes(const Imf::Header& header, int64_t width, int64_t height) {
    uint64_t bytes = 0;
    for (auto i = header.channels().begin(); i != header.channels().end(); ++i) {
        const Imf::Channel& channel = i.channel();
        const uint64_t sampleBytes = channel.type == Imf::HALF ? 2 : 4;
        const uint64_t xs = uint64_t(std::max(channel.xSampling, 1)), ys = uint64_t(std::max(channel.ySampling, 1));
        bytes += (uint64_t(width) + xs - 1) / xs * ((uint64_t(height) + ys - 1) / ys) * sampleBytes;
    }
    return bytes;
}

// Reads the part through the OpenEXR library's own reader, a band of rows at
// a time: for compressions the core library does not decompress.
void readWithImf(Imf::InputPart& part, const Mapping& mapping, FloatImage* image) {
    const Imath::Box2i window = part.header().dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    RowCollector rows(image, int(width), int(height));
    const int64_t band = std::max<int64_t>(1, std::min<int64_t>(height, kBandBytes / (width * 16)));
    const size_t xStride = 4 * sizeof(float);
    const size_t yStride = xStride * size_t(width);
    for (int64_t top = window.min.y; top <= window.max.y; top += band) {
        const int64_t count = std::min<int64_t>(band, int64_t(window.max.y) - top + 1);
        float* out = rows.addRows(size_t(count));
        const Imath::V2i origin(window.min.x, int(top));
        Imf::FrameBuffer frame;
        auto slice = [&](int offset, double fill) {
            return Imf::Slice::Make(Imf::FLOAT, out + offset, origin, width, count, xStride, yStride, 1, 1, fill);
        };
        frame.insert(mapping.red, slice(0, 0.0));
        if (!mapping.grey) {
            frame.insert(mapping.green, slice(1, 0.0));
            frame.insert(mapping.blue, slice(2, 0.0));
        }
        if (!mapping.alpha.empty()) frame.insert(mapping.alpha, slice(3, 1.0));
        part.setFrameBuffer(frame);
        part.readPixels(int(top), int(top + count - 1));
        for (size_t i = 0; i < size_t(count) * size_t(width); ++i) {
            if (mapping.grey) out[i * 4 + 1] = out[i * 4 + 2] = out[i * 4];
            if (mapping.alpha.empty()) out[i * 4 + 3] = 1.0f;
        }
    }
}

// Reads the file's start into `head`, as much of it as its headers need (the
// check of every attribute passes, or the whole file was read).
bool readHead(const ByteSource& source, std::vector<uint8_t>* head, std::string* reason) {
    for (uint64_t want = std::min(source.size(), kFirstHeadBytes);; want = std::min(source.size(), want * 4)) {
        head->resize(size_t(want));
        if (source.read(head->data(), 0, want) != want) {
            *reason = "cannot be read (it changed while being read)";
            return false;
        }
        if (checkHeaders(head->data(), head->size(), reason)) return true;
        if (want == source.size()) return false;
    }
}

bool decodeExrUnguarded(const ByteSource& source, const std::string& select, const ImageReadOptions& options,
                        DecodeClock* clock, FloatImage* image, std::string* reason) {
    const int side = int(std::min<uint64_t>(options.limits.maxPixels, kMaxSide));
    Imf::Header::setMaxImageSize(side, side);
    Imf::Header::setMaxTileSize(side, side);
    const uint64_t size = source.size();
    std::vector<uint8_t> head;
    if (!readHead(source, &head, reason)) return false;
    SourceStream stream(source, head, clock);
    Imf::MultiPartInputFile file(stream);
    int partIndex = 0;
    std::string layer, channel;
    if (!choose(file, select, &partIndex, &layer, &channel, reason)) return false;
    const Imf::Header& header = file.header(partIndex);
    if (header.hasType() && Imf::isDeepData(header.type())) {
        *reason = "part " + partName(header, partIndex) + " holds deep data, which is not read";
        return false;
    }
    const Imath::Box2i window = header.dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (!checkImageSize(width, height, options, reason)) return false;
    // Pixel data cannot expand beyond what its compression allows: a tiny
    // file claiming a large image is refused before any chunk is read.
    const uint64_t decoded = decodedBytes(header, width, height);
    if (decoded > maxExpansion(header.compression()) * uint64_t(size) + kExpansionSlack) {
        *reason = "OpenEXR file too short for its size of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    clock->allowPixels(uint64_t(width) * uint64_t(height));
    Mapping mapping;
    if (!channel.empty()) {
        const Imf::Channel* chosen = header.channels().findChannel(channel);
        if (chosen->xSampling != 1 || chosen->ySampling != 1) {
            *reason = "channel " + quoted(channel) + " is subsampled (" + std::to_string(chosen->xSampling) + " x " +
                      std::to_string(chosen->ySampling) + "), which is not read";
            return false;
        }
        mapping.red = mapping.green = mapping.blue = channel;
        mapping.grey = true;
        mapping.text = channel + " -> R G B, A = 1";
    } else if (!mapChannels(header, layer, partIndex, &mapping, reason)) {
        // A part whose channels all sit in one layer: that layer.
        std::set<std::string> layers;
        header.channels().layers(layers);
        if (!layer.empty() || layers.size() != 1) return false;
        layer = *layers.begin();
        if (!mapChannels(header, layer, partIndex, &mapping, reason)) return false;
    }
    if (header.hasTileDescription()) {
        const Imf::TileDescription tiles = header.tileDescription();
        const uint64_t tilePixels = uint64_t(tiles.xSize) * tiles.ySize;
        if (tilePixels > std::max<uint64_t>(uint64_t(width) * uint64_t(height), kTilePixelsAnyImage))
            return fail(reason, "tiles of " + std::to_string(tiles.xSize) + " x " + std::to_string(tiles.ySize) +
                                    " pixels for a " + std::to_string(width) + " x " + std::to_string(height) +
                                    " image");
    }
    Imf::InputPart part(file, partIndex);
    if (!part.isComplete()) {
        *reason = "truncated OpenEXR file (pixel blocks are missing)";
        return false;
    }
    // Each pixel block is decoded once, straight into the image, on all
    // cores; a compression the core library cannot decompress is read by
    // the library's own reader instead.
    FloatImage result;
    ExrBlockRequest request;
    request.part = partIndex;
    request.red = mapping.red;
    request.green = mapping.green;
    request.blue = mapping.blue;
    request.alpha = mapping.alpha;
    request.grey = mapping.grey;
    request.maxSide = side;
    switch (readExrBlocks(source, request, clock, &result, reason)) {
    case ExrBlockResult::kRead: break;
    case ExrBlockResult::kFailed: return false;
    case ExrBlockResult::kNotImplemented: readWithImf(part, mapping, &result); break;
    }

    result.description = "OpenEXR part " + partName(header, partIndex) + " of " + std::to_string(file.parts()) + ", " +
                         (!channel.empty() ? "channel " + quoted(channel)
                          : layer.empty()  ? "unnamed layer"
                                           : "layer " + quoted(layer)) +
                         ": " + mapping.text;
    const Imath::Box2i display = header.displayWindow();
    if (display != window)
        result.description += "; data window " + windowText(window) + " read, display window " + windowText(display);
    std::string others;
    if (file.parts() > 1) {
        for (int i = 0; i < file.parts(); ++i)
            if (i != partIndex) others += (others.empty() ? "" : ", ") + partName(file.header(i), i);
        others = "parts " + others;
    }
    std::set<std::string> layers;
    header.channels().layers(layers);
    layers.erase(layer);
    std::string layerNames;
    for (const std::string& name : layers) layerNames += (layerNames.empty() ? "" : ", ") + name;
    if (!layerNames.empty()) others += (others.empty() ? "" : "; ") + std::string("layers ") + layerNames;
    // Channels of the unnamed layer besides its colours (Z, an ID), each
    // readable alone.
    const std::set<std::string> colours = {
        "R", "G", "B", "A", "Y", channel, layer.empty() && channel.empty() ? mapping.red : ""};
    std::string channelNames;
    for (const std::string& name : layerChannels(header, ""))
        if (!colours.count(name)) channelNames += (channelNames.empty() ? "" : ", ") + name;
    if (!channelNames.empty()) others += (others.empty() ? "" : "; ") + std::string("channels ") + channelNames;
    if (!others.empty())
        result.description += "; also in the file: " + others + " (FILE#PART, FILE#LAYER, FILE#CHANNEL)";
    *image = std::move(result);
    return true;
}

}  // namespace

bool decodeExr(const uint8_t* data, size_t size, const std::string& select, const ImageReadOptions& options,
               FloatImage* image, std::string* reason) {
    return decodeExr(MemorySource(data, size), select, options, image, reason);
}

bool decodeExr(const ByteSource& source, const std::string& select, const ImageReadOptions& options, FloatImage* image,
               std::string* reason) {
    DecodeClock clock(size_t(source.size()), options);
    try {
        return decodeExrUnguarded(source, select, options, &clock, image, reason);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        *reason =
            clock.hasExpired() ? std::string(kTooLongToDecode) : "corrupt OpenEXR file (" + std::string(e.what()) + ")";
        return false;
    }
}

bool writeExrFile(const std::string& path, const FloatImage& image, std::string* error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        if (error) *error = path + ": no image to write";
        return false;
    }
    try {
        Imf::Header header(image.width, image.height);
        for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer frame;
        char* base = const_cast<char*>(reinterpret_cast<const char*>(image.rgba.data()));
        const size_t xStride = 4 * sizeof(float);
        const size_t yStride = xStride * static_cast<size_t>(image.width);
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), xStride, yStride));
        file.setFrameBuffer(frame);
        file.writePixels(image.height);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = path + ": cannot write OpenEXR file (" + e.what() + ")";
        return false;
    }
}

}  // namespace standin
