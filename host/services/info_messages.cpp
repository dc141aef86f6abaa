/*
 * Collects the messages modules send through a three-function table into the active InfoMessages
 * object. Each one is tagged "info", "warning" or "error" and kept in call order.
 */
#include "host/services/info_messages.h"

#include <cstring>

namespace standin {

namespace {

void messageInfo(const char* a, const char* b) {
    if (InfoMessages* messages = InfoMessages::active()) messages->add("info", a, b);
}
void messageWarning(const char* a, const char* b) {
    if (InfoMessages* messages = InfoMessages::active()) messages->add("warning", a, b);
}
void messageError(const char* a, const char* b) {
    if (InfoMessages* messages = InfoMessages::active()) messages->add("error", a, b);
}

std::string copyText(const char* text) {
    // Null gives an empty string, and at most 4096 bytes are read, so text without a terminator is
    // cut there.
    return text ? std::string(text, ::strnlen(text, 4096)) : std::string();
}
}  // namespace

InfoMessageServices* InfoMessages::services() {
    static InfoMessageServices table = {messageInfo, messageWarning, messageError};
    return &table;
}

void InfoMessages::add(const char* kind, const char* text1, const char* text2) {
    messages_.push_back({kind, copyText(text1), copyText(text2)});
}

}  // namespace standin
