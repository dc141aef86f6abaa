// The service tables handed to modules are plain C functions, so each finds
// the object behind it as the active one of its class: the most recently
// constructed one still alive. Objects of one class come and go in nested
// order (a test's host inside the program's); when the active one goes, the
// one before it is active again.
#ifndef HOST_SERVICES_ACTIVE_OBJECT_H
#define HOST_SERVICES_ACTIVE_OBJECT_H

namespace standin {

// Base of a class T whose objects take turns being active: T derives from
// ActiveObject<T> and is then neither copied nor moved.
template <class T>
class ActiveObject {
public:
    static T* active() { return static_cast<T*>(current_); }

protected:
    ActiveObject() : previous_(current_) { current_ = this; }
    // The object that becomes active again when this one goes.
    T* previousActive() const { return static_cast<T*>(previous_); }
    ~ActiveObject() {
        if (current_ == this) current_ = previous_;
    }
    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

private:
    ActiveObject* previous_;
    static inline ActiveObject* current_ = nullptr;
};

}  // namespace standin

#endif
