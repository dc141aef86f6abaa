/*
 * Gives modules the context-menu service table: the free functions forward each call to the active
 * ContextMenus, or answer null, -1 or nothing when there is none. create copies the descriptor
 * into a MenuImpl that menus_ owns for the object's life, and destroy only marks it dead. show
 * asks the module for the items, lets the responder choose, turns an out-of-range choice into -1
 * and records every showing.
 */
#include "host/services/context_menus.h"

#include <algorithm>
#include <cstring>

namespace standin {

namespace {

MenuHandle menuCreate(ControlDescriptor* descriptor, void* userData) {
    ContextMenus* menus = ContextMenus::active();
    return menus ? menus->create(descriptor, userData) : nullptr;
}
int menuShow(MenuHandle menu, PanelHandle panel, int initialItem) {
    ContextMenus* menus = ContextMenus::active();
    return menus ? menus->show(menu, panel, initialItem) : -1;
}
void menuDestroy(MenuHandle menu) {
    if (ContextMenus* menus = ContextMenus::active()) menus->destroy(menu);
}
}  // namespace

ContextMenuServices* ContextMenus::services() {
    // One static table serves every ContextMenus object; its functions reach whichever object is
    // active at the time of each call.
    static ContextMenuServices table = {menuCreate, menuShow, menuDestroy};
    return &table;
}

// Compares the handle with each owned pointer, so a handle this object never made returns null
// instead of being dereferenced.
MenuImpl* ContextMenus::find(MenuHandle menu) const {
    for (const auto& owned : menus_) {
        if (owned.get() == menu) return owned.get();
    }
    return nullptr;
}

MenuHandle ContextMenus::create(const ControlDescriptor* descriptor, void* userData) {
    if (!descriptor) return nullptr;
    auto menu = std::make_unique<MenuImpl>();
    menu->descriptor = *descriptor;
    menu->userData = userData;
    menus_.push_back(std::move(menu));
    return menus_.back().get();
}

std::vector<std::string> ContextMenus::itemsOf(const MenuImpl& menu) const {
    std::vector<std::string> items;
    auto count = reinterpret_cast<MenuCountFunction>(menu.descriptor.words[2]);
    auto name = reinterpret_cast<MenuNameFunction>(menu.descriptor.words[3]);
    if (!count) return items;
    // A count of 1000 asks for 256 names; a negative count gives no items.
    int n = std::clamp(count(menu.userData), 0, kMaxItems);
    for (int i = 0; i < n; ++i) {
        const char* text = name ? name(menu.userData, i) : nullptr;
        // Each name is cut at 4096 bytes; a null name, or a null name function, gives an empty
        // text.
        items.push_back(text ? std::string(text, ::strnlen(text, 4096)) : std::string());
    }
    return items;
}

int ContextMenus::show(MenuHandle handle, PanelHandle, int initialItem) {
    MenuImpl* menu = find(handle);
    if (!menu || !menu->alive) return -1;
    MenuShowing showing;
    showing.menu = menu;
    showing.items = itemsOf(*menu);
    showing.initialItem = initialItem;
    int chosen = responder_ ? responder_(showing) : -1;
    // With 3 items, a responder answer of 3 or -5 is recorded and returned as -1.
    if (chosen < 0 || chosen >= static_cast<int>(showing.items.size())) chosen = -1;
    showing.chosen = chosen;
    showings_.push_back(showing);
    return chosen;
}

void ContextMenus::destroy(MenuHandle handle) {
    // The menu stays in menus_, so a later show still finds it and returns -1.
    if (MenuImpl* menu = find(handle)) menu->alive = false;
}

}  // namespace standin
