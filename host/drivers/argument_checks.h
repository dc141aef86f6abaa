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

// A channel name as users type it: "bw", "r", "g", "b" give 0 to 3, the
// viewer's channel choice items in order; anything else -1.
int channelFromName(const std::string& name);

}  // namespace standin

#endif
