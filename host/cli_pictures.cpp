// Which panel picture saver the program uses.
#include "host/cli.h"

namespace standin {

std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)> panelPictureSaver() {
    return nullptr;
}

}  // namespace standin
