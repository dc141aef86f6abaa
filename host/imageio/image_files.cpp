/*
 * Turns an image file into a FloatImage. A "#SELECT" suffix may be split off the path, the file is
 * checked with stat, and its first bytes are sniffed to pick a format. OpenEXR is decoded straight
 * from the open descriptor; every other format is read whole into memory and passed to
 * decodeImage. readImageFile writes the image only on success; on failure, including running out
 * of memory, it reports the reason prefixed with the path.
 */
#include "host/imageio/image_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/imageio/decoders.h"

namespace standin {

namespace {

enum class Format { Unknown, Exr, Hdr, Png, Jpeg, Tiff };

// A buffer shorter than a signature never matches it, so a file of one or two bytes is always
// Unknown.
Format sniff(const uint8_t* magic, size_t length) {
    auto starts = [&](const char* text, size_t n) { return length >= n && std::memcmp(magic, text, n) == 0; };
    if (starts("\x76\x2f\x31\x01", 4)) return Format::Exr;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return Format::Png;
    if (starts("\xff\xd8\xff", 3)) return Format::Jpeg;
    if (starts("#?RADIANCE", 10) || starts("#?RGBE", 6)) return Format::Hdr;
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return Format::Tiff;
    return Format::Unknown;
}

// `error` may be null, and then only false is returned.
bool fail(const std::string& path, const std::string& reason, std::string* error) {
    if (error) *error = path + ": " + reason;
    return false;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Opens a regular file that is not empty and fits in the memory budget; its
// size in `bytes`.
std::unique_ptr<FILE, FileCloser> openImageFile(const std::string& path, const ImageReadOptions& options,
                                                uint64_t* bytes, std::string* reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        *reason = errno == ENOENT ? "no such file" : std::string("cannot be read (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = "not a regular file";
        return nullptr;
    }
    if (info.st_size == 0) {
        *reason = "empty file";
        return nullptr;
    }
    // The file must fit in what is left of the budget, because every format except OpenEXR is held
    // whole in memory before decoding.
    if (uint64_t(info.st_size) > options.memoryLeft()) {
        *reason = "file larger than the memory budget left (--memory-budget raises it)";
        return nullptr;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    // When fopen fails, the reason is set and a null pointer is returned. Callers test only the
    // pointer.
    if (!file) *reason = std::string("cannot be read (") + std::strerror(errno) + ")";
    *bytes = uint64_t(info.st_size);
    return file;
}

constexpr const char* kChanged = "cannot be read (it changed while being read)";

// Reads the rest of an open file of `size` bytes, `start` of them already
// in `bytes`.
bool readRest(FILE* file, uint64_t size, std::vector<uint8_t>* bytes, std::string* reason) {
    const size_t start = bytes->size();
    // Reserving first and touching the pages with prefaultPages means resize and fread work on
    // memory already mapped.
    bytes->reserve(size_t(size));
    prefaultPages(bytes->data(), bytes->capacity());
    bytes->resize(size_t(size));
    const size_t got = std::fread(bytes->data() + start, 1, bytes->size() - start, file);
    // A short read means the file shrank since stat. A byte after the expected end means it grew.
    // Either way the bytes no longer match the checked size.
    if (got != bytes->size() - start || std::fgetc(file) != EOF) {
        *reason = kChanged;
        return false;
    }
    return true;
}

// Decodes the file whole. An OpenEXR file is read in pieces as its decoder
// needs them (the pixel blocks straight from the file, without holding
// them all); any other file is read into memory first.
bool decodeFile(const std::string& path, const std::string& select, const ImageReadOptions& options, FloatImage* image,
                std::string* reason) {
    uint64_t size = 0;
    std::unique_ptr<FILE, FileCloser> file = openImageFile(path, options, &size, reason);
    if (!file) return false;
    // At most 16 bytes is enough for the longest signature sniff checks (10 bytes). openImageFile
    // rejects empty files, so at least one byte is read.
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(size, 16)));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        *reason = kChanged;
        return false;
    }
    if (sniff(bytes.data(), bytes.size()) != Format::Exr) {
        // The sniffed bytes stay at the front of `bytes`, and readRest appends the rest after
        // them.
        return readRest(file.get(), size, &bytes, reason) &&
               decodeImage(bytes.data(), bytes.size(), select, options, image, reason);
    }
    const int descriptor = fileno(file.get());
    const bool decoded = decodeExr(FileSource(descriptor, size), select, options, image, reason);
    struct stat after {};
    // The size is checked again after decoding, so a file that changed size fails even if its
    // decode succeeded.
    if (::fstat(descriptor, &after) != 0 || uint64_t(after.st_size) != size) {
        *reason = kChanged;
        return false;
    }
    return decoded;
}

}  // namespace

bool decodeImage(const uint8_t* data, size_t size, const std::string& select, const ImageReadOptions& options,
                 FloatImage* image, std::string* reason) {
    const Format format = sniff(data, size);
    // A selector on a file of unknown format is not rejected here; it gets the unsupported-format
    // reason below.
    if (!select.empty() && format != Format::Exr && format != Format::Unknown) {
        *reason = "only OpenEXR files have parts and layers to choose with '#'";
        return false;
    }
    switch (format) {
    case Format::Exr: return decodeExr(data, size, select, options, image, reason);
    case Format::Hdr: return decodeHdr(data, size, options, image, reason);
    case Format::Png: return decodePng(data, size, options, image, reason);
    case Format::Jpeg: return decodeJpeg(data, size, options, image, reason);
    case Format::Tiff: return decodeTiff(data, size, options, image, reason);
    case Format::Unknown: break;
    }
    *reason = "unsupported image format (OpenEXR, Radiance HDR, PNG, JPEG and TIFF are read)";
    return false;
}

bool readImageFile(const std::string& path, FloatImage* image, std::string* error) {
    ImageReadOptions options;
    // The limits come from processImageLimits; every other option keeps its default.
    options.limits = processImageLimits();
    return readImageFile(path, options, image, error);
}

bool readImageFile(const std::string& path, const ImageReadOptions& options, FloatImage* image, std::string* error) {
    // "FILE#SELECT" chooses a part or layer, unless a file of the whole name exists.
    std::string file = path, select;
    struct stat info {};
    const size_t hash = path.rfind('#');
    // The '#' split happens only when no file has the whole name. For example, "a.exr#beauty" with
    // no such file opens "a.exr" with select "beauty". The last '#' is used, so "x#y#z" opens
    // "x#y" with select "z".
    if (hash != std::string::npos && ::stat(path.c_str(), &info) != 0) {
        file = path.substr(0, hash);
        select = path.substr(hash + 1);
        if (select.empty()) return fail(path, "nothing after '#' (give a part or layer of an OpenEXR file)", error);
    }
    std::string reason;
    try {
        // Decoding goes into a local result, so *image is replaced only on success.
        FloatImage result;
        if (!decodeFile(file, select, options, &result, &reason)) return fail(path, reason, error);
        *image = std::move(result);
        return true;
    } catch (const std::bad_alloc&) {
        return fail(path, "not enough memory to load it", error);
    }
}

}  // namespace standin
