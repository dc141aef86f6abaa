/*
 * Runs the listening side of the stream protocol on threads. An accept thread takes connections,
 * and each connection gets a reader thread that reads length-prefixed packets, parses them and
 * pushes events into a queue guarded by mutex_. The owner drains the queue with take(), which also
 * joins readers that have left. heldBytes_ bounds memory: a reader reserves a packet's length
 * before reading it, and the owner releases it after applying, so readers block when the queue is
 * full. Buffers return through recycle() and are reused through takeSpare(), while stop() wakes
 * every thread through an eventfd.
 */
#include "host/stream/stream_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace standin {

namespace {

// How much more of a packet's buffer a reader takes at a time: a client
// claiming a large packet costs what it sends, not what it claims.
constexpr size_t kReadStep = size_t(4) << 20;

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

// "HOST:PORT" of a socket address ("[V6]:PORT" for IPv6).
std::string describe(const sockaddr* address) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    // Every family other than IPv4 is read as IPv6.
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

}  // namespace

bool parseListenAddress(const std::string& text, std::string* host, int* port, std::string* error) {
    *host = "127.0.0.1";
    *port = kDefaultStreamPort;
    std::string portText;
    // Bracket form: "[::1]:9000" gives host "::1" and port 9000, "[::1]" keeps the default port,
    // and anything but a colon after the bracket is refused.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
            *error = "listen address \"" + text + "\" is not [IPV6]:PORT";
            return false;
        }
        *host = text.substr(1, close - 1);
        if (close + 1 < text.size()) portText = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // More than one colon outside brackets is taken for a bare IPv6 address and refused.
        if (colon != std::string::npos && text.find(':') != colon) {
            *error = "listen address \"" + text + "\": write an IPv6 address in brackets, [::1]:14158";
            return false;
        }
        // ":9000" keeps the default host, and "" keeps both defaults.
        if (colon != 0 && !text.empty()) *host = text.substr(0, colon);
        if (colon != std::string::npos) portText = text.substr(colon + 1);
        // "host:" with nothing after the colon becomes "-", which fails the digit test below and
        // is reported as a bad port.
        if (colon != std::string::npos && portText.empty()) portText = "-";
    }
    if (host->empty()) {
        *error = "listen address \"" + text + "\" has no host";
        return false;
    }
    if (!portText.empty()) {
        // At most five digits reach stoi, so it cannot throw or overflow; 0 passes, and the port
        // really bound is read back after binding.
        const bool digits = portText.size() <= 5 && std::all_of(portText.begin(), portText.end(), ::isdigit);
        if (!digits || std::stoi(portText) > 65535) {
            *error = "listen address \"" + text + "\": port \"" + portText + "\" is not from 0 to 65535";
            return false;
        }
        *port = std::stoi(portText);
    }
    return true;
}

struct StreamServer::Connection {
    int id = 0;
    int fd = -1;
    std::string client;
    std::thread thread;
    std::atomic<bool> closing{false};
    std::string closeReason;  // set by the owner before closing is
};

StreamServer::StreamServer(StreamServerOptions options) : options_(options) {}

StreamServer::~StreamServer() {
    stop();
}

bool StreamServer::listen(const std::string& text, std::string* error, std::string* warning) {
    warning->clear();
    if (listening()) {
        *error = "already listening on " + address_;
        return false;
    }
    std::string host;
    int port = 0;
    if (!parseListenAddress(text, &host, &port, error)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always passed as digits, hence AI_NUMERICSERV; only the first address
    // getaddrinfo returns is tried.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0 || !found) {
        *error = "listen address \"" + host + "\" is not known (" + ::gai_strerror(status) + ")";
        return false;
    }
    const std::string wanted = describe(found->ai_addr);
    const bool loopback = isLoopback(found->ai_addr);
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 64) == 0;
    // errno is saved before freeaddrinfo and close can change it.
    const int why = errno;
    ::freeaddrinfo(found);
    if (!bound) {
        if (fd >= 0) ::close(fd);
        *error = why == EADDRINUSE ? wanted + " is taken (another display server, tev say, may be listening there)"
                                   : "cannot listen on " + wanted + " (" + std::strerror(why) + ")";
        return false;
    }
    sockaddr_storage taken{};
    socklen_t size = sizeof taken;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&taken), &size);
    address_ = describe(reinterpret_cast<sockaddr*>(&taken));
    port_ = ntohs(reinterpret_cast<sockaddr_in*>(&taken)->sin_port);  // the same place in sockaddr_in6
    if (!loopback)
        *warning =
            "listening on " + address_ + ", which is not a loopback address: anyone who can reach it can send images";
    listenFd_ = fd;
    // stop() writes this eventfd once and nothing reads it, so it stays readable, and every later
    // poll on it returns at once.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void StreamServer::stop() {
    if (!listening()) return;
    // Set before the eventfd is written, so any thread woken by it sees stopping_.
    stopping_ = true;
    const uint64_t one = 1;
    if (::write(stopFd_, &one, sizeof one) < 0) {
        // The counter cannot overflow from one write; nothing else can fail here.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes readers blocked in reserve(), which then see stopping_ and give up.
        room_.notify_all();
    }
    // The accept thread is joined before connections_ is swapped out, so no connection can be
    // added afterwards.
    acceptThread_.join();
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(connections_);
    }
    for (auto& c : all) {
        // Each reader's readFully polls the eventfd and returns, so these joins end; readers
        // already joined by take() are no longer in the list.
        if (c->thread.joinable()) c->thread.join();
        ::close(c->fd);
    }
    ::close(listenFd_);
    ::close(stopFd_);
    listenFd_ = stopFd_ = -1;
}

void StreamServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // A poll error other than an interrupt ends the accept thread.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (stopping_) return;
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the client waits in the backlog while this
            // thread waits a little (or for the stop) before trying again.
            // Any other failure is a client that gave up already.
            if (errno == EMFILE || errno == ENFILE) {
                pollfd stop{stopFd_, POLLIN, 0};
                ::poll(&stop, 1, 100);
            }
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->client = describe(reinterpret_cast<sockaddr*>(&peer));
        std::lock_guard<std::mutex> lock(mutex_);
        // A refused client's socket is closed at once, and a kRefused event is queued so the owner
        // can report it.
        if (connections_.size() >= size_t(options_.maxClients)) {
            ::close(fd);
            StreamEvent refused;
            refused.kind = StreamEvent::kRefused;
            refused.client = connection->client;
            refused.reason = "already " + std::to_string(options_.maxClients) + " clients connected";
            queue_.push_back(std::move(refused));
            queued_.notify_all();
            continue;
        }
        // Ids are handed out under mutex_ and only to accepted connections, so each id in an event
        // names one connection for the server's life.
        connection->id = nextConnection_++;
        connections_.push_back(connection);
        // The thread holds its own shared_ptr, so the Connection outlives its removal from
        // connections_ until take() joins it.
        connection->thread = std::thread([this, connection] { readLoop(connection); });
    }
}

void StreamServer::push(StreamEvent event) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = queue_.empty();
        queue_.push_back(std::move(event));
        queued_.notify_all();
    }
    // The wake handler runs outside the lock, and only when the queue goes from empty to
    // non-empty: one wake per batch the owner has not yet taken.
    if (first && wake_) wake_();
}

bool StreamServer::reserve(Connection& connection, uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // One packet larger than the whole queue still passes, alone.
    room_.wait(lock, [&] {
        return stopping_ || connection.closing || heldBytes_ == 0 || heldBytes_ + bytes <= options_.queueBytes;
    });
    // Nothing is reserved on a stop or a close, so the caller has nothing to release.
    if (stopping_ || connection.closing) return false;
    heldBytes_ += bytes;
    return true;
}

std::vector<uint8_t> StreamServer::takeSpare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<uint8_t> bytes = std::move(spare_.back());
    spare_.pop_back();
    spareBytes_ -= bytes.capacity();
    return bytes;
}

void StreamServer::recycle(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept up to the queue's size: more would only hold memory no reader needs.
    if (bytes.capacity() == 0 || spareBytes_ + bytes.capacity() > options_.queueBytes) return;
    spareBytes_ += bytes.capacity();
    spare_.push_back(std::move(bytes));
}

void StreamServer::release(uint64_t bytes) {
    if (bytes == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped, so releasing more than is held leaves 0 instead of wrapping.
    heldBytes_ -= std::min(bytes, heldBytes_);
    room_.notify_all();
}

StreamServer::ReadResult StreamServer::readFully(Connection& connection, uint8_t* into, size_t size, bool waitForever) {
    size_t got = 0;
    while (got < size) {
        pollfd fds[2] = {{connection.fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // The wait before a packet's first byte can be unbounded; once bytes have arrived, or when
        // waitForever is false, each wait is limited to stallMilliseconds.
        const int ready = ::poll(fds, 2, waitForever && got == 0 ? -1 : options_.stallMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        // Tested after every wake, including one from the eventfd or from closeConnection's
        // shutdown().
        if (stopping_ || connection.closing) return ReadResult::kStopped;
        if (ready == 0) return ReadResult::kStalled;
        const ssize_t n = ::recv(connection.fd, into + got, size - got, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return ReadResult::kFailed;
        // End of stream before any byte of a length is a client leaving between packets; anywhere
        // else, it cuts a packet short.
        if (n == 0) return got == 0 && waitForever ? ReadResult::kClosed : ReadResult::kFailed;
        got += size_t(n);
    }
    return ReadResult::kOk;
}

void StreamServer::readLoop(std::shared_ptr<Connection> connection) {
    Connection& c = *connection;
    StreamEvent connected;
    connected.kind = StreamEvent::kConnected;
    connected.connection = c.id;
    connected.client = c.client;
    push(std::move(connected));
    std::string reason;
    // kStopped and kClosed give an empty reason: a stop, a clean departure, or a close by the
    // owner, whose reason replaces it below.
    const auto readError = [&](ReadResult result, const std::string& where) {
        if (result == ReadResult::kStalled)
            return "sent nothing for " + std::to_string(options_.stallMilliseconds) + " ms in the middle of " + where;
        if (result == ReadResult::kFailed) return "the connection ended in the middle of " + where;
        return std::string();
    };
    for (;;) {
        uint8_t header[4];
        ReadResult result = readFully(c, header, sizeof header, true);
        if (result != ReadResult::kOk) {
            reason = readError(result, "a packet's length");
            break;
        }
        uint32_t length = 0;
        std::memcpy(&length, header, sizeof length);
        if (!checkPacketLength(length, options_.limits, &reason)) break;
        // Blocks until the queue has room; on false nothing was reserved, so nothing is released.
        if (!reserve(c, length)) break;
        // A buffer an applied packet left, as it is: its pages are mapped
        // already and only what grows it is filled.
        std::vector<uint8_t> bytes = takeSpare();
        // A spare buffer keeps its old size; only the first 4 bytes are set here, and the rest is
        // overwritten as it is read.
        if (bytes.size() < sizeof header) bytes.resize(sizeof header);
        std::memcpy(bytes.data(), header, sizeof header);
        for (size_t got = sizeof header; got < length && result == ReadResult::kOk;) {
            // Each step adds at least 4 MiB and otherwise doubles: for a 20 MiB packet, reads end
            // at 4 MiB + 4, 8 MiB + 8, 16 MiB + 16 and 20 MiB, so memory follows what actually
            // arrives.
            const size_t want = std::min<size_t>(length, got + std::max(kReadStep, got));
            if (bytes.size() < want) bytes.resize(want);
            result = readFully(c, bytes.data() + got, want - got, false);
            // `got` moves on even after a failed read; the loop stops on the result instead.
            got = want;
        }
        // Trims a larger spare buffer down to the packet's length.
        bytes.resize(length);
        StreamEvent event;
        event.kind = StreamEvent::kPacket;
        event.connection = c.id;
        event.client = c.client;
        event.heldBytes = length;
        if (result != ReadResult::kOk) {
            reason = readError(result, "a packet of " + std::to_string(length) + " bytes");
        } else if (parseStreamPacket(std::move(bytes), options_.limits, &event.packet, &reason)) {
            // The reservation now travels with the event as heldBytes, and the owner releases it
            // after applying the packet.
            push(std::move(event));
            continue;
        }
        // A packet that failed to read or to parse gives back its reservation here, and the
        // connection ends.
        release(length);
        break;
    }
    // The owner writes closeReason before setting closing, so it is complete when read here.
    if (c.closing) reason = c.closeReason;
    StreamEvent left;
    left.kind = StreamEvent::kLeft;
    left.connection = c.id;
    left.client = c.client;
    left.reason = reason;
    ::shutdown(c.fd, SHUT_RDWR);
    push(std::move(left));
}

std::vector<StreamEvent> StreamServer::take() {
    std::vector<StreamEvent> events;
    std::vector<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events.reserve(queue_.size());
        for (StreamEvent& e : queue_) {
            if (e.kind == StreamEvent::kLeft) {
                auto at = std::find_if(connections_.begin(), connections_.end(),
                                       [&](const auto& c) { return c->id == e.connection; });
                if (at != connections_.end()) {
                    ended.push_back(*at);
                    connections_.erase(at);
                }
            }
            events.push_back(std::move(e));
        }
        queue_.clear();
    }
    // A reader's kLeft is its last act: its thread is ending.
    for (auto& c : ended) {
        // Joined outside the lock, because a reader may still be running the wake handler after
        // queuing its kLeft.
        c->thread.join();
        ::close(c->fd);
    }
    return events;
}

bool StreamServer::waitForEvents(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns the predicate's value: true whenever events are queued, even if the deadline has
    // also passed.
    return queued_.wait_until(lock, deadline, [&] { return !queue_.empty(); });
}

void StreamServer::closeConnection(int connection, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
        // A connection already closing is skipped so its first reason stands; if the reader has
        // already left, no entry matches.
        if (c->id != connection || c->closing) continue;
        c->closeReason = reason;
        c->closing = true;
        ::shutdown(c->fd, SHUT_RDWR);
        room_.notify_all();
    }
}

}  // namespace standin

namespace standin {

uint64_t StreamServer::heldBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldBytes_;
}

size_t StreamServer::queuedEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

}  // namespace standin
