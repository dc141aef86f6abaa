// The messages the window said, the latest kMessagesKept of them, errors
// marked, with the count of errors the user has not yet had on screen.
#ifndef HOST_WINDOW_MESSAGE_LOG_H
#define HOST_WINDOW_MESSAGE_LOG_H

#include <cstddef>
#include <deque>
#include <string>

namespace standin {

class MessageLog {
public:
    static constexpr size_t kMessagesKept = 1000;

    struct Message {
        std::string text;
        bool error = false;
        bool seen = false;  // has been on screen
    };

    void add(const std::string& text, bool error) {
        messages_.push_back({text, error, false});
        if (error) ++unseenErrors_;
        if (messages_.size() > kMessagesKept) {
            if (messages_.front().error && !messages_.front().seen) --unseenErrors_;
            messages_.pop_front();
        }
    }
    // Message `index` was on screen.
    void markSeen(size_t index) {
        Message& m = messages_[index];
        if (m.error && !m.seen) --unseenErrors_;
        m.seen = true;
    }

    size_t size() const { return messages_.size(); }
    const Message& operator[](size_t index) const { return messages_[index]; }
    size_t unseenErrors() const { return unseenErrors_; }
    // The first error not yet seen; size() when there is none.
    size_t firstUnseenError() const {
        for (size_t i = 0; i < messages_.size(); ++i)
            if (messages_[i].error && !messages_[i].seen) return i;
        return messages_.size();
    }

private:
    std::deque<Message> messages_;
    size_t unseenErrors_ = 0;
};

}  // namespace standin

#endif
