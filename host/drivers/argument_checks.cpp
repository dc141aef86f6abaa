#include "host/drivers/argument_checks.h"

namespace standin {

bool parseDigits(const std::string& text, size_t maxDigits, long long* value) {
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
    size_t cross = text.find_first_of("xX");
    return cross != std::string::npos && parseDigits(text.substr(0, cross), 9, width) &&
           parseDigits(text.substr(cross + 1), 9, height);
}

int channelFromName(const std::string& name) {
    const char* names[] = {"bw", "r", "g", "b"};
    for (int i = 0; i < 4; ++i) {
        if (name == names[i]) return i;
    }
    return -1;
}

}  // namespace standin
