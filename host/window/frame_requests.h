// What the user asked for while a frame was laid out. Each room adds what
// its windows were asked for; the window carries it all out once the frame
// is on screen, in the order asked. Carrying a request out may run frames
// of its own (a modal panel a module opens): each frame has its own list.
#ifndef HOST_WINDOW_FRAME_REQUESTS_H
#define HOST_WINDOW_FRAME_REQUESTS_H

#include <functional>
#include <utility>
#include <vector>

namespace standin {

class FrameRequests {
public:
    void add(std::function<void()> request) { requests_.push_back(std::move(request)); }
    bool empty() const { return requests_.empty(); }
    // Carries out every request, in order; true when there was any.
    bool carryOut() {
        std::vector<std::function<void()>> requests;
        requests.swap(requests_);
        for (const auto& request : requests) request();
        return !requests.empty();
    }

private:
    std::vector<std::function<void()>> requests_;
};

}  // namespace standin

#endif
