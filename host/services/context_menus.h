// "ContextMenuServices": menus built from a popup descriptor. When a module
// shows one, the host asks the descriptor's count and name functions for the
// items, records what was shown, and answers with the choice of whoever
// stands in for the user (a responder), or -1 when nobody chooses.
#ifndef HOST_SERVICES_CONTEXT_MENUS_H
#define HOST_SERVICES_CONTEXT_MENUS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "host/services/active_object.h"

namespace standin {

struct MenuImpl {
    ControlDescriptor descriptor{};
    void* userData = nullptr;
    bool alive = true;
};

// One showing of a menu: the item texts as the module named them (null
// names kept as empty texts) and the initial item.
struct MenuShowing {
    MenuImpl* menu = nullptr;
    std::vector<std::string> items;
    int initialItem = 0;
    int chosen = -1;
};

using MenuResponder = std::function<int(const MenuShowing& showing)>;

class ContextMenus : public ActiveObject<ContextMenus> {
public:
    static ContextMenuServices* services();

    // Most items the host asks a menu for.
    static constexpr int kMaxItems = 256;

    MenuHandle create(const ControlDescriptor* descriptor, void* userData);
    int show(MenuHandle menu, PanelHandle panel, int initialItem);
    void destroy(MenuHandle menu);

    // The item texts a menu has now, asked of its module.
    std::vector<std::string> itemsOf(const MenuImpl& menu) const;

    // Answers the next showings; a choice outside the items becomes -1.
    void setResponder(MenuResponder responder) { responder_ = std::move(responder); }
    const std::vector<std::unique_ptr<MenuImpl>>& all() const { return menus_; }
    const std::vector<MenuShowing>& showings() const { return showings_; }

private:
    MenuImpl* find(MenuHandle menu) const;
    std::vector<std::unique_ptr<MenuImpl>> menus_;
    std::vector<MenuShowing> showings_;
    MenuResponder responder_;
};

}  // namespace standin

#endif
