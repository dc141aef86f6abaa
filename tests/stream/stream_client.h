// A display-protocol client for the tests, the benchmark and the fuzzing
// seeds: packets of every type written field by field, the two patterns
// renderers send (pbrt-v4's and tevclient's), and a socket that sends them.
#ifndef TESTS_STREAM_STREAM_CLIENT_H
#define TESTS_STREAM_STREAM_CLIENT_H

#include <cstdint>
#include <string>
#include <vector>

namespace streamtest {

using Bytes = std::vector<uint8_t>;

// Writes one packet: the type now, the length when bytes() is called.
class PacketWriter {
public:
    explicit PacketWriter(int type);
    PacketWriter& u8(uint8_t value);
    PacketWriter& i32(int32_t value);
    PacketWriter& i64(int64_t value);
    PacketWriter& f32(float value);
    PacketWriter& floats(const std::vector<float>& values);
    PacketWriter& text(const std::string& value);  // with its NUL
    PacketWriter& raw(const Bytes& value);
    Bytes bytes() const;  // with the length field set

private:
    Bytes bytes_;
};

Bytes openImage(bool focus, const std::string& pathAndSelector);
Bytes openImageV2(bool focus, const std::string& path, const std::string& selector);
Bytes reloadImage(bool focus, const std::string& name);
Bytes closeImage(const std::string& name);
Bytes createImage(bool focus, const std::string& name, int width, int height, const std::vector<std::string>& channels);
Bytes updateImage(bool focus, const std::string& name, const std::string& channel, int x, int y, int w, int h,
                  const std::vector<float>& values);
Bytes updateImageV2(bool focus, const std::string& name, const std::vector<std::string>& channels, int x, int y, int w,
                    int h, const std::vector<float>& planes);
Bytes updateImageV3(bool focus, const std::string& name, const std::vector<std::string>& channels, int x, int y, int w,
                    int h, const std::vector<int64_t>& offsets, const std::vector<int64_t>& strides,
                    const std::vector<float>& values);
struct Command {
    int id;
    std::vector<float> args;
};
Bytes vectorGraphics(bool focus, const std::string& name, bool append, const std::vector<Command>& commands);

// An image as the patterns send it: width x height pixels of RGBA floats.
struct Frame {
    int width = 0, height = 0;
    std::vector<float> rgba;
};
// A frame of every kind of value: a ramp, values over one, negatives and a
// NaN, so statistics of a wrongly placed tile differ.
Frame testFrame(int width, int height);

// pbrt-v4: CreateImage (R, G, B), then per 128 x 128 tile one UpdateImage
// per channel; every tile is sent `rounds` times.
std::vector<Bytes> pbrtPattern(const std::string& name, const Frame& frame, int rounds);
// tevclient: OpenImageV2 of `openPath` (when not empty), CreateImage with
// layer-prefixed channels, UpdateImageV3 tiles of interleaved RGBA (offsets
// 0..3, stride 4), VectorGraphics tile marks, then CloseImage of `closeName`
// (when not empty).
std::vector<Bytes> tevclientPattern(const std::string& name, const Frame& frame, const std::string& openPath,
                                    const std::string& closeName);

// A client connection to 127.0.0.1:port, connecting until the server
// listens (up to 10 s).
class Client {
public:
    explicit Client(int port);
    ~Client();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const Bytes& bytes);
    bool sendAll(const std::vector<Bytes>& packets);
    void close();

private:
    int fd_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

}  // namespace streamtest

#endif
