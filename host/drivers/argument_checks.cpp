/*
 * Checks the words a user types: plain decimal digits, WIDTHxHEIGHT sizes, frame sizes within the
 * frame limits, output file paths and channel names. parseFrameSize builds on parseSizeText, which
 * builds on parseDigits; each returns false on bad text, and those that take an error string fill
 * it with a message naming the text.
 */
#include "host/drivers/argument_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin {

bool parseDigits(const std::string& text, size_t maxDigits, long long* value) {
    // The cap of nine digits holds even when maxDigits is larger, so result stays under 10^9 and
    // fits an int; "007" gives 7.
    if (text.empty() || text.size() > maxDigits || text.size() > 9) return false;
    long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

bool parseSizeText(const std::string& text, long long* width, long long* height) {
    // Splits at the first x or X: "640x360" gives 640 and 360, while "640x" and "x360" fail on
    // their empty side.
    size_t cross = text.find_first_of("xX");
    return cross != std::string::npos && parseDigits(text.substr(0, cross), 9, width) &&
           parseDigits(text.substr(cross + 1), 9, height);
}

bool parseFrameSize(const std::string& option, const std::string& text, int* width, int* height, std::string* error) {
    long long w = 0, h = 0;
    // Sides in range can still be too many pixels: 16384x16384 passes the side checks but its
    // 268435456 pixels exceed kMaxFramePixels (67108864).
    if (!parseSizeText(text, &w, &h) || w < 1 || h < 1 || w > kMaxFrameSide || h > kMaxFrameSide ||
        w * h > kMaxFramePixels) {
        *error = option + " \"" + text + "\": expected WIDTHxHEIGHT, each side 1 to " + std::to_string(kMaxFrameSide) +
                 " pixels and at most " + std::to_string(kMaxFramePixels) + " pixels in all";
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

bool checkWritableFile(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "empty file name";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // The folder is the text before the last slash: "out.png" checks ".", "/out.png" checks "/",
    // "a/b/out.png" checks "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = path + ": cannot write (no folder " + folder + ")";
        return false;
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        *error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = path + ": cannot write (it is a folder)";
        return false;
    }
    return true;
}

int channelFromName(const std::string& name) {
    for (const NamedValue& channel : kChannelNames) {
        if (name == channel.name) return channel.value;
    }
    return -1;
}

}  // namespace standin
