// The packet reader: every type read as clients write it, and every kind of
// bad packet refused with what was wrong.
#include <gtest/gtest.h>

#include <cmath>

#include "host/stream/stream_packet.h"
#include "tests/stream/stream_client.h"

namespace {

using namespace streamtest;
using standin::ImageLimits;
using standin::PacketType;
using standin::parseStreamPacket;
using standin::StreamPacket;

// The pixel limit of 1 << 20 = 1048576 and the budget of 64 << 20 = 67108864 bytes are the numbers
// the expected errors below quote; with this budget the packet length limit is the budget, not
// kMaxPacketBytes.
ImageLimits smallLimits() {
    ImageLimits limits;
    limits.maxPixels = 1 << 20;
    limits.memoryBudget = 64 << 20;
    return limits;
}

// A failed parse is recorded with its error, but the packet is still returned, so the caller's own
// checks still run on it.
StreamPacket parsed(const Bytes& bytes) {
    StreamPacket packet;
    std::string error;
    EXPECT_TRUE(parseStreamPacket(bytes, smallLimits(), &packet, &error)) << error;
    return packet;
}

// Channel c of pixel p as the packet gives it.
float channelValue(const StreamPacket& p, size_t c, size_t pixel) {
    // The index is offset + pixel * stride, in floats: with offsets {1, 2} and strides {2, 2}
    // below, G of pixel 2 is float 2 + 4 = 6, which holds 30.
    return p.floatAt(size_t(p.offsets[c] + int64_t(pixel) * p.strides[c]));
}

TEST(StreamPacket, ReadsEveryTypeAsClientsWriteIt) {
    StreamPacket open = parsed(openImage(true, "/renders/a:b.exr:beauty"));
    EXPECT_EQ(open.type, PacketType::kOpenImage);
    EXPECT_TRUE(open.grabFocus);
    EXPECT_EQ(open.name, "/renders/a:b.exr");  // split at the last colon
    EXPECT_EQ(open.channelSelector, "beauty");
    // A path with no colon is all name.
    EXPECT_EQ(parsed(openImage(false, "plain.exr")).name, "plain.exr");

    StreamPacket open2 = parsed(openImageV2(false, "x.exr", "diffuse"));
    EXPECT_EQ(open2.type, PacketType::kOpenImageV2);
    EXPECT_EQ(open2.channelSelector, "diffuse");
    EXPECT_EQ(parsed(reloadImage(true, "x.exr")).name, "x.exr");
    EXPECT_EQ(parsed(closeImage("x.exr")).type, PacketType::kCloseImage);

    StreamPacket create = parsed(createImage(true, "render", 640, 480, {"R", "G", "B", "A", "Z"}));
    EXPECT_EQ(create.width, 640);
    EXPECT_EQ(create.height, 480);
    EXPECT_EQ(create.channels, (std::vector<std::string>{"R", "G", "B", "A", "Z"}));

    // The three update types give channel c of pixel p the same way.
    const std::vector<float> planes = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};  // 3 x 2, channels R then G
    // The leading -1 is never read: R starts at offset 1 and G at 2, both with stride 2, so pixel
    // 5's R is float 11, which holds 6.
    const std::vector<float> interleaved = {-1, 1, 10, 2, 20, 3, 30, 4, 40, 5, 50, 6, 60};
    // Each covers the 3 x 2 rectangle at (1, 2), six pixels per channel.
    const StreamPacket updates[] = {
        parsed(updateImage(false, "render", "R", 1, 2, 3, 2, {1, 2, 3, 4, 5, 6})),
        parsed(updateImageV2(false, "render", {"R", "G"}, 1, 2, 3, 2, planes)),
        parsed(updateImageV3(false, "render", {"R", "G"}, 1, 2, 3, 2, {1, 2}, {2, 2}, interleaved)),
    };
    for (const StreamPacket& u : updates) {
        EXPECT_TRUE(u.isUpdate());
        EXPECT_EQ(u.x, 1);
        EXPECT_EQ(u.h, 2);
        // Channel 0 of pixel p must read p + 1 and channel 1 ten times that; UpdateImage has only
        // R.
        for (size_t c = 0; c < u.channels.size(); ++c)
            for (size_t p = 0; p < 6; ++p) EXPECT_EQ(channelValue(u, c, p), float(p + 1) * (c ? 10 : 1));
    }

    StreamPacket vector = parsed(vectorGraphics(false, "render", true, {{6, {}}, {18, {1, 2, 3, 4}}, {5, {}}}));
    ASSERT_EQ(vector.commands.size(), 3u);
    EXPECT_TRUE(vector.append);
    EXPECT_EQ(vector.commands[1].argCount, 4);
    EXPECT_EQ(vector.commands[1].args[3], 4.0f);
    // Every command id with its floats.
    std::vector<Command> all;
    // Floats per command id, indexed by id 0..20; since no counts are sent, the parse yields 21
    // commands only if each count matches what the reader takes for that id. Id 18 takes four, as
    // in the rectangle above.
    const int args[] = {0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 2, 2, 5, 6, 6, 3, 4, 4, 4, 5, 8};
    for (int id = 0; id <= 20; ++id) all.push_back({id, std::vector<float>(size_t(args[id]), 0.5f)});
    EXPECT_EQ(parsed(vectorGraphics(false, "render", false, all)).commands.size(), 21u);
    // An empty rectangle is an update of nothing.
    EXPECT_EQ(parsed(updateImage(false, "render", "R", 0, 0, 0, 5, {})).floatCount, 0u);
}

// Appends bytes to a packet, its length field kept as written.
Bytes withTail(Bytes packet, const Bytes& tail, bool fixLength) {
    // With fixLength false the length still gives the old size, so the reader's length check
    // fails; with true that check passes and a later one meets the extra bytes.
    packet.insert(packet.end(), tail.begin(), tail.end());
    if (fixLength) {
        const uint32_t length = uint32_t(packet.size());
        std::memcpy(packet.data(), &length, 4);
    }
    return packet;
}

TEST(StreamPacket, RefusesBadPacketsSayingWhatWasWrong) {
    // One byte over the string limit, which the error gives as 4096.
    const std::string longName(standin::kMaxPacketStringBytes + 1, 'n');
    // One more than the 1024 channels allowed.
    const std::vector<std::string> tooManyChannels(1025, "C");
    // Type 2 is CloseImage; raw leaves "ab" without its NUL.
    Bytes noNul = PacketWriter(2).raw({'a', 'b'}).bytes();
    struct Bad {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    // Worked cases: {0, 0, 0, 8, 4} is the length 8 << 24 = 134217728 read low byte first;
    // closeImage("a") is 4 + 1 + 2 = 7 bytes and one more makes 8; the truncated CreateImage stops
    // after its width; 2 x 2 of one channel needs 16 bytes but three floats give 12; the 65536 x
    // 65536 rectangle fails on its pixel count before its single float is weighed; G at offset 1
    // with stride 2 reaches float 3 at pixel 1, past floats 0..2.
    const Bad bad[] = {
        {"empty", {}, "packet length 0 is less than 5 bytes"},
        {"length 4", {4, 0, 0, 0}, "packet length 4 is less than 5 bytes"},
        {"length over the budget",
         {0, 0, 0, 8, 4},
         "packet length 134217728 is over the limit of 67108864 bytes (the memory budget; --memory-budget raises it)"},
        {"length and bytes differ", withTail(closeImage("a"), {0}, false), "packet length 7 but 8 bytes"},
        {"unknown type", PacketWriter(9).bytes(), "unknown packet type 9"},
        {"type 255", PacketWriter(255).u8(0).bytes(), "unknown packet type 255"},
        {"string without NUL", noNul, "CloseImage: the image name has no NUL before the packet ends"},
        {"string too long", closeImage(longName), "CloseImage: the image name is longer than 4096 bytes"},
        {"truncated field", PacketWriter(4).u8(1).text("img").i32(5).bytes(),
         "CreateImage \"img\": the packet ends inside the height (0 bytes left, 4 needed)"},
        {"bytes after the fields", withTail(closeImage("a"), {7}, true),
         "CloseImage \"a\": 1 bytes follow the packet's last field"},
        {"no channels", createImage(false, "img", 4, 4, {}),
         "CreateImage \"img\": channel count 0 is not from 1 to 1024"},
        {"1025 channels", createImage(false, "img", 4, 4, tooManyChannels),
         "CreateImage \"img\": channel count 1025 is not from 1 to 1024"},
        {"negative channel count", PacketWriter(5).u8(0).text("img").i32(-1).bytes(),
         "UpdateImageV2 \"img\": channel count -1 is not from 1 to 1024"},
        {"zero width", createImage(false, "img", 0, 4, {"R"}), "CreateImage \"img\": no pixels (0 x 4)"},
        {"over max pixels", createImage(false, "img", 2048, 1024, {"R"}),
         "CreateImage \"img\": image too large (2048 x 1024, over the limit of 1048576 pixels; --max-pixels raises "
         "it)"},
        {"width x height overflows", createImage(false, "img", 2147483647, 2147483647, {"R"}),
         "CreateImage \"img\": image too large (2147483647 x 2147483647, over the limit of 1048576 pixels; "
         "--max-pixels raises it)"},
        {"negative rectangle", updateImage(false, "img", "R", -1, 0, 1, 1, {0}),
         "UpdateImage \"img\": the rectangle 1 x 1 at -1, 0 has a negative corner or side"},
        {"huge rectangle", updateImage(false, "img", "R", 0, 0, 65536, 65536, {0}),
         "UpdateImage \"img\": the rectangle 65536 x 65536 at 0, 0 has more pixels than the limit of 1048576"},
        {"too few floats", updateImage(false, "img", "R", 0, 0, 2, 2, {1, 2, 3}),
         "UpdateImage \"img\": the packet holds 12 bytes of pixels, 1 channels of 2 x 2 need 16"},
        {"too many floats", updateImageV2(false, "img", {"R", "G"}, 0, 0, 1, 1, {1, 2, 3}),
         "UpdateImageV2 \"img\": the packet holds 12 bytes of pixels, 2 channels of 1 x 1 need 8"},
        {"partial float", withTail(updateImageV3(false, "img", {"R"}, 0, 0, 1, 1, {0}, {1}, {1}), {0}, true),
         "UpdateImageV3 \"img\": the pixel data of 5 bytes is not a whole number of floats"},
        {"offset past the data", updateImageV3(false, "img", {"R"}, 0, 0, 1, 1, {1}, {1}, {1}),
         "UpdateImageV3 \"img\": channel \"R\" (offset 1, stride 1) reads outside the 1 floats of pixel data"},
        {"negative offset", updateImageV3(false, "img", {"R"}, 0, 0, 1, 1, {-1}, {1}, {1}),
         "UpdateImageV3 \"img\": channel \"R\" (offset -1, stride 1) reads outside the 1 floats of pixel data"},
        {"stride past the data", updateImageV3(false, "img", {"R", "G"}, 0, 0, 2, 1, {0, 1}, {2, 2}, {1, 2, 3}),
         "UpdateImageV3 \"img\": channel \"G\" (offset 1, stride 2) reads outside the 3 floats of pixel data"},
        {"stride overflows", updateImageV3(false, "img", {"R"}, 0, 0, 2, 1, {0}, {INT64_MAX}, {1, 2}),
         "UpdateImageV3 \"img\": channel \"R\" (offset 0, stride 9223372036854775807) reads outside the 2 floats of "
         "pixel data"},
        {"negative stride below 0", updateImageV3(false, "img", {"R"}, 0, 0, 2, 1, {0}, {-1}, {1, 2}),
         "UpdateImageV3 \"img\": channel \"R\" (offset 0, stride -1) reads outside the 2 floats of pixel data"},
        {"unknown command", vectorGraphics(false, "img", false, {{21, {}}}),
         "VectorGraphics \"img\": command 0 has the unknown id 21"},
        {"command count past the bytes", PacketWriter(8).u8(0).text("img").u8(0).i32(1000000).bytes(),
         "VectorGraphics \"img\": command count 1000000 does not fit the 0 bytes left"},
        {"command without its floats", vectorGraphics(false, "img", false, {{18, {1, 2}}}),
         "VectorGraphics \"img\": the packet ends inside a command's floats (8 bytes left, 16 needed)"},
    };
    // Each bad packet must fail with exactly its expected text and leave the packet's bytes empty.
    for (const Bad& b : bad) {
        StreamPacket packet;
        std::string error;
        EXPECT_FALSE(parseStreamPacket(b.bytes, smallLimits(), &packet, &error)) << b.what;
        EXPECT_EQ(error, b.error) << b.what;
        EXPECT_TRUE(packet.bytes.empty()) << b.what;
    }
    // One pixel reads at its offset whatever its stride.
    StreamPacket single = parsed(updateImageV3(false, "img", {"R"}, 0, 0, 1, 1, {1}, {INT64_MAX}, {1, 2}));
    // With one pixel the stride is multiplied by 0, so offset 1 reads float 1, holding 2, even
    // with the stride that failed for two pixels above.
    EXPECT_EQ(channelValue(single, 0, 0), 2.0f);
    // A negative stride that stays inside the data reads backwards.
    StreamPacket backwards = parsed(updateImageV3(false, "img", {"R"}, 0, 0, 2, 1, {1}, {-1}, {1, 2}));
    EXPECT_EQ(channelValue(backwards, 0, 0), 2.0f);
    EXPECT_EQ(channelValue(backwards, 0, 1), 1.0f);
}

// Set beside the 64 MiB case above, the lower of kMaxPacketBytes and the budget sets the limit:
// here 1073741824 passes, one more fails, and the error names no option. Five bytes, the shortest
// length the bad cases allow, passes.
TEST(StreamPacket, PacketLengthLimits) {
    std::string error;
    ImageLimits limits;  // a budget of 4 GiB: the 1 GiB limit holds
    EXPECT_TRUE(standin::checkPacketLength(standin::kMaxPacketBytes, limits, &error));
    EXPECT_FALSE(standin::checkPacketLength(standin::kMaxPacketBytes + 1, limits, &error));
    EXPECT_EQ(error, "packet length 1073741825 is over the limit of 1073741824 bytes");
    EXPECT_TRUE(standin::checkPacketLength(5, limits, &error));
}

}  // namespace
