// File > Open: a path entry, Tab completing the path, Enter or Open loading
// the file into the image list.
#ifndef HOST_WINDOW_OPEN_DIALOG_H
#define HOST_WINDOW_OPEN_DIALOG_H

#include "host/window/image_list_room.h"

namespace standin {

class OpenDialog : public WindowRoom {
public:
    OpenDialog(WindowContext& context, ImageListRoom& images) : context_(context), images_(images) {}

    bool offersMenu(const std::string& title) const override { return title == "File"; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void draw(FrameRequests& requests) override;

private:
    WindowContext& context_;
    ImageListRoom& images_;
    bool wanted_ = false;
    char path_[1024] = {0};
};

}  // namespace standin

#endif
