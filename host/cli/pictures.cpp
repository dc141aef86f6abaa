// Which panel picture saver the program uses: the OpenGL panel renderer.
// Session scripts install no area painter, so each save repaints the panel's
// OpenGL areas first and shows them as they are now.
#include "host/cli/commands.h"

#include <memory>

#include "host/gl/panel_renderer.h"
#include "host/services/host.h"

namespace standin {

std::function<bool(Host& host, PanelImpl& panel, const std::string& path, std::string* error)> panelPictureSaver() {
    std::shared_ptr<PanelRenderer> renderer;
    return [renderer](Host& host, PanelImpl& panel, const std::string& path, std::string* error) mutable {
        if (!renderer) renderer = std::make_shared<PanelRenderer>();
        if (!renderer->available(error)) return false;
        renderer->repaintAreas(panel);
        return renderer->save(panel, host.messages().all(), path, error);
    };
}

}  // namespace standin
