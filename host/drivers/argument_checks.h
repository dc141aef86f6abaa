// Checks of the words a user types on the command line or in a session
// script, shared by every command that takes them.
#ifndef HOST_DRIVERS_ARGUMENT_CHECKS_H
#define HOST_DRIVERS_ARGUMENT_CHECKS_H

#include <string>

namespace standin {

// Plain decimal digits, at most `maxDigits` of them (at most 9), nothing else.
bool parseDigits(const std::string& text, size_t maxDigits, long long* value);

// "WIDTHxHEIGHT" (x or X), each side plain digits of at most 9; the ranges
// are for the caller to check.
bool parseSizeText(const std::string& text, long long* width, long long* height);

// The frames that commands render take each side from 1 to kMaxFrameSide
// pixels and at most kMaxFramePixels in all (1 GiB of float RGBA per copy).
constexpr int kMaxFrameSide = 16384;
// The frame size of commands that render, unless given.
constexpr int kDefaultFrameWidth = 640;
constexpr int kDefaultFrameHeight = 360;
constexpr long long kMaxFramePixels = 8192LL * 8192LL;

// A frame size given with `option` ("--size"): "WIDTHxHEIGHT" within the
// limits above; otherwise false with a message naming the option and text.
bool parseFrameSize(const std::string& option, const std::string& text, int* width, int* height, std::string* error);

// A file the command will write: its folder exists and takes files, and the
// name is not a folder. False with a message naming the path otherwise.
bool checkWritableFile(const std::string& path, std::string* error);

// A word a user types and the value it stands for.
struct NamedValue {
    const char* name;
    int value;
};

// The channels as users type them, with the viewer's channel choice items
// in order: "bw", "r", "g", "b" are items 0 to 3.
constexpr NamedValue kChannelNames[] = {{"bw", 0}, {"r", 1}, {"g", 2}, {"b", 3}};

// A channel name's item (see kChannelNames); anything else -1.
int channelFromName(const std::string& name);

}  // namespace standin

#endif
