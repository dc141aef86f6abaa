// A display server's sockets: a listening socket, one reader thread per
// client, and one bounded queue of checked packets for the thread that owns
// the image list to take.
//
// Back-pressure: a reader reserves a packet's bytes in the queue before it
// reads them, and waits while the queue is full, so a client that sends
// faster than packets are applied is read no faster than that (its sends
// block in its own kernel buffers); the owner never waits for a reader. A
// client that stops in the middle of a packet is closed after a time-out.
// Whatever goes wrong with one client closes that client only.
#ifndef HOST_STREAM_STREAM_SERVER_H
#define HOST_STREAM_STREAM_SERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/imageio/image_limits.h"
#include "host/stream/stream_packet.h"

namespace standin {

constexpr int kDefaultStreamPort = 14158;
constexpr const char* kDefaultStreamAddress = "127.0.0.1:14158";

// Splits "HOST:PORT", "[V6]:PORT", "HOST" or ":PORT" (an empty text is the
// default address; a missing part takes the default's). Port 0 asks for any
// free port. False with what was wrong otherwise.
bool parseListenAddress(const std::string& text, std::string* host, int* port, std::string* error);

// What a reader hands the owner, in the order it happened.
struct StreamEvent {
    enum Kind { kConnected, kPacket, kLeft, kRefused };
    Kind kind = kPacket;
    int connection = 0;  // numbered from 1 in the order clients connected
    std::string client;  // the peer's address, "127.0.0.1:53412"
    StreamPacket packet;
    std::string reason;      // kLeft, kRefused: empty when the client simply closed
    uint64_t heldBytes = 0;  // queue room the event holds until released
};

struct StreamServerOptions {
    ImageLimits limits;
    uint64_t queueBytes = uint64_t(64) << 20;  // packets read but not yet applied
    int stallMilliseconds = 10000;             // most time between two reads inside one packet
    int maxClients = 64;
};

class StreamServer {
public:
    explicit StreamServer(StreamServerOptions options = {});
    ~StreamServer();  // closes every connection and waits for its thread
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Listens on the address (see parseListenAddress). False with one
    // message when the address is bad or cannot be listened on (a port that
    // is taken, say). *warning names an address other than a loopback one,
    // which anyone who can reach it can send to.
    bool listen(const std::string& address, std::string* error, std::string* warning);
    bool listening() const { return listenFd_ >= 0; }
    // "127.0.0.1:14158", with the port actually taken.
    const std::string& address() const { return address_; }
    int port() const { return port_; }

    // Takes every event queued so far. Their heldBytes stay reserved until
    // release() is called with them, once they have been applied.
    std::vector<StreamEvent> take();
    void release(uint64_t bytes);
    // Hands back an applied packet's buffer for a reader to read into.
    void recycle(std::vector<uint8_t> bytes);
    // Waits until an event is queued or the deadline passes; true when one is.
    bool waitForEvents(std::chrono::steady_clock::time_point deadline);
    // Called from a reader thread when an event is queued into an empty
    // queue (to wake an owner that sleeps in its own event wait). Set it
    // before listening.
    void setWakeHandler(std::function<void()> wake) { wake_ = std::move(wake); }
    // Closes one client from the owner's side (a packet that did not fit the
    // image list); the reader's kLeft event then carries the reason.
    void closeConnection(int connection, const std::string& reason);
    // Bytes of packets being read or waiting in the queue, and the events queued.
    uint64_t heldBytes();
    size_t queuedEvents();

private:
    struct Connection;
    void acceptLoop();
    void readLoop(std::shared_ptr<Connection> connection);
    void push(StreamEvent event);
    std::vector<uint8_t> takeSpare();
    bool reserve(Connection& connection, uint64_t bytes);
    // Reads `size` bytes; `waitForever` while no byte of a packet has come.
    enum class ReadResult { kOk, kClosed, kStalled, kFailed, kStopped };
    ReadResult readFully(Connection& connection, uint8_t* into, size_t size, bool waitForever);
    void stop();

    StreamServerOptions options_;
    int listenFd_ = -1;
    int stopFd_ = -1;  // an eventfd every poll also waits on
    std::string address_;
    int port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable queued_;  // an event was pushed
    std::condition_variable room_;    // queue room was released
    std::deque<StreamEvent> queue_;
    uint64_t heldBytes_ = 0;
    std::vector<std::shared_ptr<Connection>> connections_;
    int nextConnection_ = 1;
    std::function<void()> wake_;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of applied packets
    uint64_t spareBytes_ = 0;
};

}  // namespace standin

#endif
