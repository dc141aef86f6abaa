// The window's state: the shared context, the input queue and every room,
// in the order they are drawn.
#ifndef HOST_WINDOW_WINDOW_STATE_H
#define HOST_WINDOW_WINDOW_STATE_H

#include <GLFW/glfw3.h>

#include <chrono>
#include <memory>
#include <vector>

#include "host/gl/gl_context.h"
#include "host/gl/panel_renderer.h"
#include "host/window/image_list_room.h"
#include "host/window/image_view.h"
#include "host/window/input_queue.h"
#include "host/window/message_strip.h"
#include "host/window/modal_room.h"
#include "host/window/open_dialog.h"
#include "host/window/options_menu.h"
#include "host/window/panel_room.h"
#include "host/window/render_room.h"
#include "host/window/stream_room.h"
#include "host/window/window_context.h"

namespace standin {

struct HostWindow::State {
    State(Host& host, const WindowOptions& options)
        : context(host, options),
          optionsMenu(context),
          panels(context, optionsMenu),
          view(context, panels),
          modal(context, panels),
          images(context),
          openDialog(context, images),
          render(context),
          stream(context),
          strip(context, rooms) {
        images.setRowNote([this](ImageEntry entry) { return stream.note(entry); });
        view.setGraphicsSource([this](ImageEntry entry) { return stream.vectorGraphics(entry); });
    }

    WindowContext context;
    InputQueue input;

    OptionsMenu optionsMenu;
    PanelRoom panels;
    ImageViewRoom view;
    ModalRoom modal;
    ImageListRoom images;
    OpenDialog openDialog;
    RenderRoom render;
    StreamRoom stream;
    MessageStrip strip;
    // Drawn in this order each frame, and asked in this order for their
    // items of each menu. A new room is added here.
    std::vector<WindowRoom*> rooms{&panels, &view,   &modal,  &optionsMenu, &openDialog,
                                   &images, &render, &stream, &strip};

    GLFWwindow* glfw = nullptr;
    bool imguiBackend = false;
    bool answersModals = false;  // the window is the panels' modal responder
    std::unique_ptr<PanelRenderer> renderer;
    std::unique_ptr<GlAreaPainter> painter;
    bool screenshotWanted = false;
    bool actedLastFrame = false;
    std::chrono::milliseconds frameDelay{0};  // each frame lasts at least this long
};

}  // namespace standin

#endif
