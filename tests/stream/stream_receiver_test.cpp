// The display server end to end over loopback: what each client pattern
// and packet type does to the image list, the limits that close one client
// and only it, many clients at once, back-pressure, and one change
// notification per pump.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/imageio/image_files.h"
#include "host/services/host.h"
#include "host/stream/stream_receiver.h"
#include "tests/stream/stream_client.h"
#include "tests/support/host_test_support.h"

namespace {

using namespace streamtest;
using standin::Host;
using standin::StreamReceiver;
using standin::StreamServerOptions;

// Change notifications by event, counted by a plain C callback as modules install them.
int gNotified[4];
// Event numbers outside 0 to 3 are ignored, so an unexpected event cannot write past the four
// counters of gNotified.
void countChange(int event, ImageEntry) {
    if (event >= 0 && event < 4) ++gNotified[event];
}

// Each test gets its own Host and receiver. Clients reach the receiver over loopback, and the
// receiver's messages collect in `messages` for the string checks.
class StreamTest : public ::testing::Test {
protected:
    // gNotified is global and shared by every test, so it is zeroed here; otherwise counts from an
    // earlier test would carry into the notification checks.
    void SetUp() override { std::fill(std::begin(gNotified), std::end(gNotified), 0); }

    // Port 0 lets the system choose a free port. The port read back afterwards is the one every
    // Client connects to.
    void start(StreamServerOptions options = {}) {
        receiver = std::make_unique<StreamReceiver>(
            host.images(), [this](const std::string& m) { messages.push_back(m); }, options);
        std::string error;
        ASSERT_TRUE(receiver->listen("127.0.0.1:0", &error)) << error;
        port = receiver->port();
    }
    // Sends the packets from a client of its own, then closes it, and
    // applies everything once that client has left.
    void stream(const std::vector<Bytes>& packets) {
        // Taking the count of clients that have already ended makes waiting for one more mean this
        // client's own departure, whatever clients came before.
        const int before = receiver->endedClients();
        Client client(port);
        ASSERT_TRUE(client.connected());
        EXPECT_TRUE(client.sendAll(packets));
        client.close();
        ASSERT_TRUE(receiver->waitForEndedClients(before + 1, 10000));
    }
    // Pumps until `done` holds, at most 10 s: a client's packets arrive
    // through its own reader thread, whenever that thread is scheduled.
    template <typename Done>
    bool pumpUntil(Done done) {
        // `done` is tested after every pump, so a condition met by the first pump returns at once.
        // The deadline is checked only after a failed test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            receiver->pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Waiting for events between pumps lets a reader thread hand over its packets without
            // this loop spinning.
            receiver->waitForEvents(100);
        }
    }
    // A linear search that returns the first entry with this name. The tests read nullptr as "not
    // in the list".
    ImageEntry entryNamed(const std::string& name) {
        for (ImageEntry e : host.images().entries())
            if (name == host.images().name(e)) return e;
        return nullptr;
    }
    // Matches a substring of any message, so a test can check part of a longer message.
    bool saidSomething(const std::string& part) const {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    // Joins every message, one per line, for failure output only.
    std::string allMessages() const {
        std::string all;
        for (const std::string& m : messages) all += m + "\n";
        return all;
    }

    Host host;
    std::unique_ptr<StreamReceiver> receiver;
    std::vector<std::string> messages;
    int port = 0;
};

// Every float of the entry equals the frame's (NaN where the frame has NaN);
// `channels` of 3 compare R, G, B only and expect alpha 1.
void expectPixels(Host& host, ImageEntry entry, const Frame& frame, int channels) {
    // The ASSERTs return from this helper before rgba is indexed when the image is missing or its
    // size differs from the frame.
    const standin::FloatImage* image = host.images().image(entry);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, frame.width);
    ASSERT_EQ(image->height, frame.height);
    size_t wrong = 0;
    // Wrong floats are counted rather than checked one by one, so a bad image gives one failure
    // instead of thousands. With channels 3, index 7 (pixel 1's alpha) must be 1 whatever the
    // frame holds.
    for (size_t i = 0; i < frame.rgba.size(); ++i) {
        const float want = (i % 4 == 3 && channels == 3) ? 1.0f : frame.rgba[i];
        const float got = image->rgba[i];
        // NaN never equals NaN, so a NaN is right only where the frame also has NaN.
        if (!(got == want || (std::isnan(got) && std::isnan(want)))) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(StreamTest, PbrtAndTevclientPatternsArriveExactly) {
    start();
    const Frame frame = testFrame(300, 200);  // tiles cut at the right and bottom edges
    stream(pbrtPattern("pbrt render", frame, 2));
    stream(tevclientPattern("tev render", frame, "", ""));
    ImageEntry pbrt = entryNamed("pbrt render"), tev = entryNamed("tev render");
    expectPixels(host, pbrt, frame, 3);
    expectPixels(host, tev, frame, 4);
    // 6 tiles of 3 channels, sent twice; 6 interleaved tiles.
    EXPECT_EQ(receiver->images().info(pbrt)->tiles, 36u);
    EXPECT_EQ(receiver->images().info(tev)->tiles, 6u);
    // rfind with a start of 0 is a prefix test: the entry records the client's loopback address
    // and port.
    EXPECT_EQ(receiver->images().info(tev)->client.rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(receiver->images().vectorGraphics(tev)->size(), 6u * 4);
    EXPECT_TRUE(saidSomething("connected")) << allMessages();
    EXPECT_TRUE(saidSomething(" left")) << allMessages();
    // Both clients have left by now, so none is counted as connected.
    EXPECT_EQ(receiver->connectedClients(), 0);
}

TEST_F(StreamTest, ChannelsMapByNameAndOthersAreNamedOnce) {
    start();
    // One "Y" channel is shown as grey: pixel 1 of "grey" has Y 4 and reads back as 4, 4, 4 with
    // alpha 1.
    stream({createImage(false, "grey", 2, 1, {"Y"}), updateImage(false, "grey", "Y", 0, 0, 2, 1, {0.25f, 4}),
            createImage(false, "layers", 1, 1, {"beauty.B", "Z", "beauty.r", "N.x", "R"}),
            updateImageV2(false, "layers", {"Z", "beauty.r", "beauty.B", "R", "nope"}, 0, 0, 1, 1, {9, 2, 3, 7, 8}),
            updateImageV2(false, "layers", {"nope"}, 0, 0, 1, 1, {8})});
    float px[4];
    host.images().rgba(entryNamed("grey"), 1, 0, px);
    EXPECT_EQ(std::vector<float>(px, px + 4), (std::vector<float>{4, 4, 4, 1}));
    // In "layers", beauty.r 2 gives R and beauty.B 3 gives B. No channel gives G, so it stays 0,
    // and alpha is 1.
    host.images().rgba(entryNamed("layers"), 0, 0, px);
    // R comes from the first channel named R ("beauty.r"); the plain "R" is kept out.
    EXPECT_EQ(std::vector<float>(px, px + 4), (std::vector<float>{2, 0, 3, 1}));
    EXPECT_TRUE(saidSomething("\"layers\": channels Z, N.x, R are not shown (only R, G, B and A are)"))
        << allMessages();
    // The two packets name "nope" twice, yet exactly one message may mention it. Each bool adds 0
    // or 1 to the count.
    int unknown = 0;
    for (const std::string& m : messages) unknown += m.find("no channel \"nope\"") != std::string::npos;
    EXPECT_EQ(unknown, 1) << allMessages();
}

TEST_F(StreamTest, OpenReloadAndCloseActOnFilesAndEntries) {
    testsupport::ScratchDir dir;
    const std::string path = dir.file("shot.exr");
    std::string error;
    ASSERT_TRUE(standin::writeExrFile(path, testsupport::uniformImage(4, 3, 0.5f, 1, 2), &error)) << error;
    start();
    // The focus handler records the entry that OpenImage asks to focus. Only the first open passes
    // true for that.
    ImageEntry focused = nullptr;
    receiver->setFocusHandler([&](ImageEntry e) { focused = e; });
    // OpenImage's "path:selector": a path with a colon and no selector is opened whole.
    ASSERT_TRUE(standin::writeExrFile(dir.file("a:b.exr"), testsupport::uniformImage(1, 1, 1, 1, 1), &error));
    stream({openImageV2(true, path, ""), openImage(false, dir.file("missing.exr:beauty")),
            openImage(false, dir.file("a:b.exr"))});
    ImageEntry shot = entryNamed("shot.exr");
    ASSERT_TRUE(shot) << allMessages();
    EXPECT_EQ(focused, shot);
    // The path's ":beauty" selector is reported as "#beauty" in the message for the missing file.
    EXPECT_TRUE(saidSomething("missing.exr#beauty")) << allMessages();
    ImageEntry colon = entryNamed("a:b.exr");
    ASSERT_TRUE(colon) << allMessages();
    // Removing a:b.exr leaves only shot.exr, so once "made" is created the list holds the two
    // entries counted below.
    host.images().remove(colon);

    // The file is rewritten with 3 in its first channel; a reload must then show 3 where 0.5 was.
    ASSERT_TRUE(standin::writeExrFile(path, testsupport::uniformImage(4, 3, 3, 1, 2), &error)) << error;
    stream({reloadImage(false, "shot.exr"), reloadImage(false, "nothing"), createImage(false, "made", 1, 1, {"R"}),
            reloadImage(false, "made")});
    float px[4];
    host.images().rgba(shot, 0, 0, px);
    EXPECT_EQ(px[0], 3.0f);
    EXPECT_TRUE(saidSomething("ReloadImage: no image named \"nothing\"")) << allMessages();
    EXPECT_TRUE(saidSomething("\"made\" was streamed, not loaded from a file")) << allMessages();

    // CreateImage of a name in the list replaces that entry, keeping its place.
    stream({createImage(false, "made", 2, 2, {"R", "G", "B"})});
    EXPECT_EQ(host.images().entries().size(), 2u);
    EXPECT_EQ(gNotified[standin::kImageReplaced], 0);  // no callback installed yet
    // The second close of "made" finds nothing and says so, and the client is not closed for it.
    stream({closeImage("shot.exr"), closeImage("made"), closeImage("made")});
    EXPECT_TRUE(host.images().entries().empty());
    EXPECT_TRUE(saidSomething("CloseImage: no image named \"made\"")) << allMessages();
}

TEST_F(StreamTest, OnePumpNotifiesEachWrittenEntryOnce) {
    start();
    // The callback stays installed only for this test and is removed at its end.
    host.images().installChangeCallback(countChange);
    const Frame frame = testFrame(512, 256);
    const std::vector<Bytes> packets = tevclientPattern("render", frame, "", "");
    Client client(port);
    ASSERT_TRUE(client.sendAll(packets));
    client.close();
    // Everything the client sent, between its arrival and its departure, is queued; one pump applies it.
    while (receiver->queuedEvents() < packets.size() + 2) receiver->waitForEvents(100);
    // A single pump applies the whole queue and returns the number of events applied.
    EXPECT_EQ(receiver->pump(), packets.size() + 2);
    EXPECT_EQ(receiver->endedClients(), 1);
    EXPECT_EQ(gNotified[standin::kImageAdded], 1);
    EXPECT_EQ(gNotified[standin::kImageEdited], 1) << "8 tiles, one notification";
    // With an empty queue the pump applies nothing and notifies nothing.
    EXPECT_EQ(receiver->pump(), 0u);
    EXPECT_EQ(gNotified[standin::kImageEdited], 1) << "nothing new, no notification";
    host.images().removeChangeCallback(countChange);
}

TEST_F(StreamTest, ABadPacketClosesOnlyItsClient) {
    // maxPixels is 1048576 and memoryBudget is 33554432 bytes, the numbers that appear in the
    // expected messages.
    StreamServerOptions options;
    options.limits.maxPixels = 1 << 20;
    options.limits.memoryBudget = 32 << 20;
    // stallMilliseconds is the time-out after which a client stopped partway through a packet is
    // closed.
    options.stallMilliseconds = 300;
    start(options);
    // A client that keeps streaming well while each bad one is closed.
    Client good(port);
    ASSERT_TRUE(good.send(createImage(false, "good", 4, 4, {"R"})));
    // The good image is in the list before any bad client takes the budget.
    ASSERT_TRUE(pumpUntil([&] { return entryNamed("good") != nullptr; })) << allMessages();
    // Reads 0 while the entry is missing, so the wait below cannot pass by accident.
    const auto goodPixel = [&] {
        float px[4] = {};
        if (ImageEntry e = entryNamed("good")) host.images().rgba(e, 0, 0, px);
        return px[0];
    };
    Bytes stalled = updateImage(false, "good", "R", 0, 0, 2, 2, {1, 2, 3, 4});
    // Cutting off the last 3 bytes means the 45-byte packet never completes, so the server closes
    // the client after 300 ms of silence.
    stalled.resize(stalled.size() - 3);
    struct Bad {
        const char* what;
        std::vector<Bytes> packets;
        const char* message;
    };
    // Read little-endian, the length bytes 4,0,0,0 give 4, below the 5-byte minimum. 0,0,0,4 give
    // 67108864, over the 33554432 budget. {9, 0} sends only two bytes of a length. A 2048 x 1024
    // image is 2097152 pixels, over 1048576. Two 1024 x 1024 images each meet the pixel limit, but
    // the second no longer fits the budget left.
    const Bad bad[] = {
        {"short length", {{4, 0, 0, 0}}, "closed: packet length 4 is less than 5 bytes"},
        {"over the budget", {{0, 0, 0, 4, 4}}, "closed: packet length 67108864 is over the limit of 33554432 bytes"},
        {"unknown type", {PacketWriter(42).bytes()}, "closed: unknown packet type 42"},
        {"no channels", {createImage(false, "x", 2, 2, {})}, "closed: CreateImage \"x\": channel count 0"},
        {"over max pixels", {createImage(false, "x", 2048, 1024, {"R"})}, "over the limit of 1048576 pixels"},
        {"over the memory budget left",
         {createImage(false, "x", 1024, 1024, {"R"}), createImage(false, "y", 1024, 1024, {"R"})},
         "closed: CreateImage \"y\": image too large for the memory budget"},
        {"rectangle outside",
         {updateImage(false, "good", "R", 3, 3, 2, 1, {1, 2})},
         "closed: UpdateImage \"good\": the rectangle 2 x 1 at 3, 3 is outside the image (4 x 4)"},
        {"offset outside",
         {updateImageV3(false, "good", {"R"}, 0, 0, 1, 1, {5}, {1}, {1})},
         "reads outside the 1 floats of pixel data"},
        {"stops mid-packet", {stalled}, "closed: sent nothing for 300 ms in the middle of a packet of 45 bytes"},
        {"stops inside the length", {{9, 0}}, "closed: sent nothing for 300 ms in the middle of a packet's length"},
    };
    for (const Bad& b : bad) {
        messages.clear();
        const int before = receiver->endedClients();
        Client client(port);
        client.sendAll(b.packets);
        // The server closes the client (a stalled one after its time-out) with no close from this side.
        ASSERT_TRUE(receiver->waitForEndedClients(before + 1, 10000)) << b.what;
        EXPECT_TRUE(saidSomething(b.message)) << b.what << "\n" << allMessages();
        // After each bad client the good one sends a new value, before + 1. Seeing that value
        // proves the good client was still read and applied.
        ASSERT_TRUE(good.send(updateImage(false, "good", "R", 0, 0, 1, 1, {float(before + 1)}))) << b.what;
        ASSERT_TRUE(pumpUntil([&] { return goodPixel() == float(before + 1); })) << b.what << "\n" << allMessages();
        // Removing "x" means the next case does not find an entry of that name left over.
        if (ImageEntry x = entryNamed("x")) host.images().remove(x);
    }
    good.close();
    // The good client is the next one to end, so the wait is for one more ended client than now.
    ASSERT_TRUE(receiver->waitForEndedClients(receiver->endedClients() + 1, 10000));
    float px[4];
    host.images().rgba(entryNamed("good"), 0, 0, px);
    // The last case has before 9 and writes 10, which equals the number of bad cases.
    EXPECT_EQ(px[0], float(std::size(bad))) << "the good client's last tile arrived";
}

TEST_F(StreamTest, TwentyClientsAtOnce) {
    start();
    constexpr int kClients = 20;
    const Frame frame = testFrame(256, 130);
    std::vector<std::thread> senders;
    // Incremented from many threads, so it is atomic.
    std::atomic<int> sent{0};
    for (int i = 0; i < kClients; ++i) {
        senders.emplace_back([&, i] {
            Client client(port);
            const std::string name = "render " + std::to_string(i);
            // Odd clients send the pbrt pattern (3 channels) and even clients the tevclient
            // pattern (4). expectPixels below compares them the same way.
            if (client.sendAll(i % 2 ? pbrtPattern(name, frame, 1) : tevclientPattern(name, frame, "", ""))) ++sent;
        });
    }
    // The wait comes before the joins, and a sender whose send fails still returns, so the joins
    // end.
    const bool ended = receiver->waitForEndedClients(kClients, 30000);
    for (std::thread& t : senders) t.join();
    ASSERT_TRUE(ended) << allMessages();
    EXPECT_EQ(sent, kClients);
    for (int i = 0; i < kClients; ++i)
        expectPixels(host, entryNamed("render " + std::to_string(i)), frame, i % 2 ? 3 : 4);
}

TEST_F(StreamTest, ClientsPastTheMostAreRefused) {
    StreamServerOptions options;
    options.maxClients = 2;
    start(options);
    Client first(port), second(port), third(port);
    // The third is accepted and closed at once: its reads end.
    char byte;
    // recv returning 0 is the server's orderly close: the third client was accepted and then
    // closed.
    EXPECT_EQ(::recv(third.fd(), &byte, 1, 0), 0);
    // The first two clients are still served after the third is refused.
    ASSERT_TRUE(first.send(createImage(false, "still served", 1, 1, {"R"})));
    first.close();
    second.close();
    ASSERT_TRUE(receiver->waitForEndedClients(2, 10000));
    EXPECT_TRUE(saidSomething("refused: already 2 clients connected")) << allMessages();
    EXPECT_TRUE(entryNamed("still served"));
}

TEST_F(StreamTest, AFastClientIsReadNoFasterThanPacketsAreApplied) {
    StreamServerOptions options;
    options.queueBytes = 1 << 20;
    start(options);
    const Frame frame = testFrame(2048, 1024);  // 32 MiB of tiles: more than the queue and the kernel buffers
    std::atomic<bool> done{false};
    std::thread sender([&] {
        Client client(port);
        client.sendAll(tevclientPattern("big", frame, "", ""));
        done = true;
    });
    // Without a pump the reader stops at the queue's size: the client
    // cannot finish, its bytes wait in the kernel's buffers.
    const uint64_t tile = tevclientPattern("t", testFrame(128, 128), "", "")[1].size();
    while (receiver->heldBytes() + tile <= options.queueBytes) std::this_thread::yield();
    EXPECT_LE(receiver->heldBytes(), options.queueBytes);
    EXPECT_FALSE(done);
    // Waiting for the client to end lets the receiver apply the queue, so the reader can take the
    // rest of the bytes.
    ASSERT_TRUE(receiver->waitForEndedClients(1, 30000));
    sender.join();
    expectPixels(host, entryNamed("big"), frame, 4);
}

TEST_F(StreamTest, ListenSaysWhatWentWrongInOneMessage) {
    start();
    std::string error;
    // A second receiver on the same image list cannot bind the port the first one holds.
    StreamReceiver second(host.images(), [](const std::string&) {});
    EXPECT_FALSE(second.listen("127.0.0.1:" + std::to_string(port), &error));
    EXPECT_EQ(error, "127.0.0.1:" + std::to_string(port) +
                         " is taken (another display server, tev say, may be listening there)");
    const std::pair<const char*, const char*> bad[] = {
        {"127.0.0.1:65536", "listen address \"127.0.0.1:65536\": port \"65536\" is not from 0 to 65535"},
        {"127.0.0.1:", "listen address \"127.0.0.1:\": port \"-\" is not from 0 to 65535"},
        {"::1:80", "listen address \"::1:80\": write an IPv6 address in brackets, [::1]:14158"},
        {"[::1", "listen address \"[::1\" is not [IPV6]:PORT"},
        {"no.such.host.invalid:0", "listen address \"no.such.host.invalid\" is not known"},
    };
    for (const auto& [address, message] : bad) {
        EXPECT_FALSE(second.listen(address, &error)) << address;
        // Only the start of each error is compared (rfind at 0), so the text that follows it may
        // vary.
        EXPECT_EQ(error.rfind(message, 0), 0u) << error;
    }
    std::string host_;
    int port_ = 0;
    ASSERT_TRUE(standin::parseListenAddress("", &host_, &port_, &error));
    EXPECT_EQ(host_ + ":" + std::to_string(port_), standin::kDefaultStreamAddress);
    ASSERT_TRUE(standin::parseListenAddress(":9000", &host_, &port_, &error));
    EXPECT_EQ(host_ + ":" + std::to_string(port_), "127.0.0.1:9000");
    ASSERT_TRUE(standin::parseListenAddress("[::1]", &host_, &port_, &error));
    EXPECT_EQ(host_ + ":" + std::to_string(port_), "::1:14158");

    // An address others can reach is taken when asked for, with a warning.
    std::vector<std::string> said;
    StreamReceiver open(host.images(), [&](const std::string& m) { said.push_back(m); });
    ASSERT_TRUE(open.listen("0.0.0.0:0", &error)) << error;
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "warning: listening on " + open.address() +
                           ", which is not a loopback address: anyone who can reach it can send images");
}

}  // namespace

namespace {

// Applies packets straight to the streamed images, as a pump would.
void applyAll(standin::StreamImages& images, const std::vector<Bytes>& packets) {
    // Each packet is parsed with default options and applied for the client "here". finishBatch
    // runs once after all of them, as at the end of a pump. A failed ASSERT returns from this
    // helper only.
    for (const Bytes& bytes : packets) {
        standin::StreamPacket packet;
        std::string error;
        ASSERT_TRUE(standin::parseStreamPacket(bytes, {}, &packet, &error)) << error;
        ASSERT_TRUE(images.apply("here", packet, &error)) << error;
    }
    images.finishBatch();
}

TEST(StreamImages, VectorGraphicsAreKeptPerEntryUpToALimit) {
    standin::ImageList list;
    std::vector<std::string> said;
    standin::StreamImages images(list, {}, [&](const std::string& m) { said.push_back(m); });
    // Two replacing commands, then one appended command, give 3, and the last has id 15.
    applyAll(images, {createImage(false, "a", 2, 2, {"R"}), vectorGraphics(false, "a", false, {{6, {}}, {5, {}}}),
                      vectorGraphics(false, "a", true, {{15, {1, 1, 1}}})});
    ImageEntry a = list.first();
    ASSERT_EQ(images.vectorGraphics(a)->size(), 3u);
    EXPECT_EQ(images.vectorGraphics(a)->back().id, 15);
    applyAll(images, {vectorGraphics(false, "a", false, {{7, {}}})});  // not appended: replaces
    ASSERT_EQ(images.vectorGraphics(a)->size(), 1u);
    // Past the limit the oldest go, said once.
    const std::vector<Command> many(standin::kMaxVectorCommands / 2 + 1, Command{3, {}});
    applyAll(images, {vectorGraphics(false, "a", true, many), vectorGraphics(false, "a", true, many),
                      vectorGraphics(false, "a", true, many)});
    EXPECT_EQ(images.vectorGraphics(a)->size(), standin::kMaxVectorCommands);
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(said.back(), "VectorGraphics \"a\": more than 1048576 drawing commands; the oldest are dropped");
    // Removed with its entry.
    list.remove(a);
    // Once the entry is removed, lookups made with the old entry return nullptr.
    EXPECT_EQ(images.vectorGraphics(a), nullptr);
    EXPECT_EQ(images.info(a), nullptr);
}

}  // namespace
