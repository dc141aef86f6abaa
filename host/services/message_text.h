// How the host writes what modules show as one line of text, the same in a
// panel picture, the window and a session's output.
#ifndef HOST_SERVICES_MESSAGE_TEXT_H
#define HOST_SERVICES_MESSAGE_TEXT_H

#include <string>
#include <vector>

#include "host/services/control_metrics.h"
#include "host/services/info_messages.h"

namespace standin {

// Items of a list in one line: "BW | R | G | B".
inline std::string joinItems(const std::vector<std::string>& items) {
    std::string line;
    for (const std::string& item : items) line += (line.empty() ? "" : " | ") + item;
    return line;
}

// Menu item labels as plain text in one line: "Info | [x] Autoupdate | ...".
inline std::string menuLine(const std::vector<std::string>& labels) {
    std::vector<std::string> texts;
    for (const std::string& label : labels) texts.push_back(labelAsText(label));
    return joinItems(texts);
}

// An info message: "kind: text1 | text2", or "kind: text1" without a second text.
inline std::string messageLine(const InfoMessage& message) {
    return message.kind + ": " + message.text1 + (message.text2.empty() ? "" : " | " + message.text2);
}

}  // namespace standin

#endif
