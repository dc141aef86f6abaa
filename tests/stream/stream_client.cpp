/*
 * Builds display-protocol packets byte by byte and sends them over a loopback TCP socket. A
 * PacketWriter reserves a four-byte length, appends the type byte and then fields in call order,
 * and fills in the length only when bytes() copies the buffer out. Each per-type builder chains
 * one writer in that type's field order. testFrame makes a source image, and the two pattern
 * functions cut it into 128-pixel tiles and turn it into the packet sequences two renderers send.
 * Client connects with retries and writes whole packets, and freePort picks a port for the server
 * beforehand.
 */
#include "tests/stream/stream_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace streamtest {

// The four zero bytes hold the length until bytes() overwrites them, so the type is always byte 4
// and an empty packet is 5 bytes long.
PacketWriter::PacketWriter(int type) : bytes_(4, 0) {
    u8(static_cast<uint8_t>(type));
}

PacketWriter& PacketWriter::u8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

// Numbers are copied in the machine's own byte order, as the length field is; nothing is swapped.
PacketWriter& PacketWriter::i32(int32_t value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
    return *this;
}

PacketWriter& PacketWriter::i64(int64_t value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
    return *this;
}

PacketWriter& PacketWriter::f32(float value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
    return *this;
}

// The floats go in as one block with no count before them, so the reader must work out their
// number from the other fields.
PacketWriter& PacketWriter::floats(const std::vector<float>& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    bytes_.insert(bytes_.end(), p, p + values.size() * sizeof(float));
    return *this;
}

// An empty string still writes its NUL, one byte.
PacketWriter& PacketWriter::text(const std::string& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
    return *this;
}

// Adds bytes with no terminator, which lets a test build a string that runs to the end of the
// packet.
PacketWriter& PacketWriter::raw(const Bytes& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

// The length counts the whole packet, its own four bytes included: PacketWriter(2).text("a") gives
// 4 + 1 + 2 = 7 bytes with 7 in the length. Working on a copy leaves the writer as it was.
Bytes PacketWriter::bytes() const {
    Bytes out = bytes_;
    const uint32_t length = static_cast<uint32_t>(out.size());
    std::memcpy(out.data(), &length, sizeof length);
    return out;
}

Bytes openImage(bool focus, const std::string& pathAndSelector) {
    return PacketWriter(0).u8(focus).text(pathAndSelector).bytes();
}

Bytes openImageV2(bool focus, const std::string& path, const std::string& selector) {
    return PacketWriter(7).u8(focus).text(path).text(selector).bytes();
}

Bytes reloadImage(bool focus, const std::string& name) {
    return PacketWriter(1).u8(focus).text(name).bytes();
}

Bytes closeImage(const std::string& name) {
    return PacketWriter(2).text(name).bytes();
}

Bytes createImage(bool focus, const std::string& name, int width, int height,
                  const std::vector<std::string>& channels) {
    PacketWriter w(4);
    w.u8(focus).text(name).i32(width).i32(height).i32(static_cast<int32_t>(channels.size()));
    for (const std::string& c : channels) w.text(c);
    return w.bytes();
}

// Type 3 carries one channel; values should hold w * h floats row by row, since their count is not
// written.
Bytes updateImage(bool focus, const std::string& name, const std::string& channel, int x, int y, int w, int h,
                  const std::vector<float>& values) {
    return PacketWriter(3).u8(focus).text(name).text(channel).i32(x).i32(y).i32(w).i32(h).floats(values).bytes();
}

Bytes updateImageV2(bool focus, const std::string& name, const std::vector<std::string>& channels, int x, int y, int w,
                    int h, const std::vector<float>& planes) {
    PacketWriter p(5);
    p.u8(focus).text(name).i32(static_cast<int32_t>(channels.size()));
    for (const std::string& c : channels) p.text(c);
    return p.i32(x).i32(y).i32(w).i32(h).floats(planes).bytes();
}

// All offsets are written first, then all strides, one int64 each; their counts are neither
// written nor checked here, so they must match channels.size() for the reader to find the floats.
Bytes updateImageV3(bool focus, const std::string& name, const std::vector<std::string>& channels, int x, int y, int w,
                    int h, const std::vector<int64_t>& offsets, const std::vector<int64_t>& strides,
                    const std::vector<float>& values) {
    PacketWriter p(6);
    p.u8(focus).text(name).i32(static_cast<int32_t>(channels.size()));
    for (const std::string& c : channels) p.text(c);
    p.i32(x).i32(y).i32(w).i32(h);
    for (int64_t o : offsets) p.i64(o);
    for (int64_t s : strides) p.i64(s);
    return p.floats(values).bytes();
}

// Each command is its id byte followed by its floats with no per-command count, so the reader must
// know how many floats each id takes.
Bytes vectorGraphics(bool focus, const std::string& name, bool append, const std::vector<Command>& commands) {
    PacketWriter p(8);
    p.u8(focus).text(name).u8(append).i32(static_cast<int32_t>(commands.size()));
    for (const Command& c : commands) {
        p.u8(static_cast<uint8_t>(c.id));
        for (float f : c.args) p.f32(f);
    }
    return p.bytes();
}

// Every pixel's value comes from its position, so a tile placed at the wrong spot reads different
// values: red runs from 0 to just under 3, green starts at -0.25, alpha falls from 1 toward 0.5.
Frame testFrame(int width, int height) {
    Frame frame{width, height, std::vector<float>(size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = &frame.rgba[(size_t(y) * width + x) * 4];
            p[0] = 3.0f * x / width;
            p[1] = float(y) / height - 0.25f;
            p[2] = 0.5f + 0.25f * std::sin(0.1f * float(x + 2 * y));
            p[3] = 1.0f - 0.5f * float(x) / width;
        }
    }
    // Red 24 at column width / 3 of the middle row, e.g. pixel (3, 2) of a 10 x 4 frame is float
    // 92; width and height must be at least 1 for this write and the next to land inside the
    // buffer.
    frame.rgba[(size_t(height / 2) * width + width / 3) * 4] = 24.0f;
    frame.rgba[(size_t(height - 1) * width + width - 1) * 4 + 1] = std::nanf("");
    return frame;
}

namespace {

constexpr int kTile = 128;

// Calls `each(x, y, w, h)` for every tile of the frame, row by row.
template <typename Each>
void forEachTile(const Frame& frame, Each each) {
    // Edge tiles are clipped to the frame: a width of 300 gives tiles at x 0, 128 and 256, the
    // last 44 wide.
    for (int y = 0; y < frame.height; y += kTile)
        for (int x = 0; x < frame.width; x += kTile)
            each(x, y, std::min(kTile, frame.width - x), std::min(kTile, frame.height - y));
}

}  // namespace

// Alpha is never sent; each tile is split into three single-channel updates, so one round of a 300
// x 200 frame is 3 x 2 tiles x 3 = 18 packets. With rounds 0 only the create packet is returned.
std::vector<Bytes> pbrtPattern(const std::string& name, const Frame& frame, int rounds) {
    const char* channels[] = {"R", "G", "B"};
    std::vector<Bytes> packets{createImage(true, name, frame.width, frame.height, {"R", "G", "B"})};
    for (int round = 0; round < rounds; ++round) {
        forEachTile(frame, [&](int x, int y, int w, int h) {
            for (int c = 0; c < 3; ++c) {
                std::vector<float> values;
                for (int row = y; row < y + h; ++row)
                    for (int col = x; col < x + w; ++col)
                        values.push_back(frame.rgba[(size_t(row) * frame.width + col) * 4 + c]);
                packets.push_back(updateImage(false, name, channels[c], x, y, w, h, values));
            }
        });
    }
    return packets;
}

std::vector<Bytes> tevclientPattern(const std::string& name, const Frame& frame, const std::string& openPath,
                                    const std::string& closeName) {
    const std::vector<std::string> channels = {"beauty.R", "beauty.G", "beauty.B", "beauty.A"};
    std::vector<Bytes> packets;
    if (!openPath.empty()) packets.push_back(openImageV2(false, openPath, ""));
    packets.push_back(createImage(true, name, frame.width, frame.height, channels));
    forEachTile(frame, [&](int x, int y, int w, int h) {
        std::vector<float> values;
        for (int row = y; row < y + h; ++row) {
            // A tile row of RGBA is already contiguous in the frame, so w * 4 floats are copied as
            // they are; offsets 0..3 with stride 4 then place channel c of pixel p at float c +
            // 4p.
            const float* start = &frame.rgba[(size_t(row) * frame.width + x) * 4];
            values.insert(values.end(), start, start + size_t(w) * 4);
        }
        packets.push_back(updateImageV3(false, name, channels, x, y, w, h, {0, 1, 2, 3}, {4, 4, 4, 4}, values));
        // Four commands follow each tile with the append flag set; only the second carries numbers
        // from the tile, its x, y, w and h.
        packets.push_back(vectorGraphics(
            false, name, true, {{6, {}}, {18, {float(x), float(y), float(w), float(h)}}, {4, {1, 0, 0, 1}}, {5, {}}}));
    });
    if (!closeName.empty()) packets.push_back(closeImage(closeName));
    return packets;
}

Client::Client(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Tries every 5 ms for up to 10 seconds, closing each failed socket and opening a new one. If
    // the deadline passes, fd_ stays -1 and connected() reports false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
        ::close(fd_);
        fd_ = -1;
        // Not listening yet: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Client::~Client() {
    close();
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a vanished peer return
// an error instead of raising SIGPIPE; an error or a zero-byte send returns false. An unconnected
// client returns false at once.
bool Client::send(const Bytes& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return fd_ >= 0;
}

// Stops at the first failed packet; those before it have already gone out.
bool Client::sendAll(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets)
        if (!send(p)) return false;
    return true;
}

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Binding to port 0, the zeroed sin_port, lets the kernel choose a free port, which getsockname
// reads back; the socket is closed before returning, so another process can take the port before
// the server binds it.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace streamtest
