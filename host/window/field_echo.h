// With --echo-fields, the one place that writes what whoever drives the
// window from outside reads: the viewer's four fields after every change,
// its controls' places once, each pointer event carried out, drags, popup
// lists and menus shown, and where menu items, dialog buttons and modal
// controls are on screen ("item NAME x y w h", window pixels). Without the
// option every call does nothing. With STANDIN_ECHO_FRAMES=1 in the
// environment as well, every frame shown is echoed as "frame MICROSECONDS"
// (the monotonic clock, once its buffers are swapped), for measuring the
// gaps between frames from outside.
#ifndef HOST_WINDOW_FIELD_ECHO_H
#define HOST_WINDOW_FIELD_ECHO_H

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

namespace standin {

class ViewerDriver;
struct PanelInteraction;

class FieldEcho {
public:
    // `scale` is the window's content scale, followed as it changes.
    FieldEcho(FILE* out, bool on, const float& scale);

    bool on() const { return on_; }

    // Places on screen, in ImGui coordinates: noted during a frame, the new
    // ones echoed at its end.
    void beginFrame() { shownItems_.clear(); }
    void noteRect(const std::string& name, ImVec2 min, ImVec2 max);
    // The item just drawn, once its window has been laid out (ImGui places a
    // window unseen in its first frame).
    void noteItem(const std::string& name);
    void endFrame();

    // A menu of the menu bar or a submenu, its title's place noted under
    // `name`: ImGui knows it only outside the open menu.
    bool beginMenu(const std::string& name, const char* label, bool enabled = true);
    void endMenu(const std::string& name);
    // A menu item, its place noted under `name`; true when clicked.
    bool menuItem(const std::string& name, const char* label, const char* shortcut = nullptr, bool* selected = nullptr,
                  bool enabled = true);

    // A pointer event carried out: echoed after the fields it led to.
    void pointer(const PanelInteraction& what, const char* state);
    void drag(const std::string& control, int steps);
    // The message log's lines fully on screen, its size and the errors not
    // yet seen ("log FIRST LAST SIZE UNSEEN"), when they change.
    void logView(int first, int last, size_t size, size_t unseen);
    // A frame took `events` input events ("input N").
    void input(int events);
    // "KIND: a | b | c".
    void list(const std::string& kind, const std::vector<std::string>& items);

    // After a frame: the first viewer's layout once (its panel at `panelAt`),
    // the fields when they changed, then the pointer events carried out.
    void afterFrame(const ViewerDriver& viewer, ImVec2 panelAt);

    // The four fields as one line.
    static std::string fieldsLine(const ViewerDriver& viewer);

private:
    int px(float v) const;
    void line(const std::string& text);

    FILE* out_;
    bool on_;
    bool frames_;
    const float& scale_;
    std::vector<std::string> shownItems_, echoedItems_;
    std::vector<std::string> pointerEchoes_;
    std::string lastFields_;
    std::string lastLog_;
    bool layoutShown_ = false;
};

}  // namespace standin

#endif
