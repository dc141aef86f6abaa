// "Info Messages 2": messages a module shows to the user, collected in order.
#ifndef HOST_SERVICES_INFO_MESSAGES_H
#define HOST_SERVICES_INFO_MESSAGES_H

#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "host/services/active_object.h"

namespace standin {

struct InfoMessage {
    std::string kind;  // "info", "warning" or "error"
    std::string text1;
    std::string text2;
};

class InfoMessages : public ActiveObject<InfoMessages> {
public:
    static InfoMessageServices* services();

    void add(const char* kind, const char* text1, const char* text2);
    const std::vector<InfoMessage>& all() const { return messages_; }

private:
    std::vector<InfoMessage> messages_;
};

}  // namespace standin

#endif
