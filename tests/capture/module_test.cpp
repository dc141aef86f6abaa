// The shotkeep module as the host sees it: its one export, its descriptor
// and server table, and the activation of its three servers (versions,
// the services each fetches, what each writes into the host's record).
#include <gtest/gtest.h>

#include <cstring>

#include "host/imageio/image_files.h"
#include "tests/support/capture_test_support.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::Host;
using standin::LoadedModule;

// Each test gets a fresh host with the shotkeep module loaded into it, so lookups, services and
// panels never carry over from another test.
class CaptureModule : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = host.loadModule(SHOTKEEP_MODULE, &error);
        ASSERT_NE(module, nullptr) << error;
        // Loading may look up services itself; clearing the log here leaves only the lookups
        // caused by the test's own activations.
        host.clearLookupLog();
    }
    // Finds the module's server row of the given class and calls its activation with the host's
    // lookup. A missing row fails the test and returns -1, a value no activation here is expected
    // to answer.
    int activate(const char* serverClass, int version, void* record) {
        const ServerRecord* row = module->findServerOfClass(serverClass);
        EXPECT_NE(row, nullptr) << serverClass;
        return row ? row->activation(version, &Host::lookup, record, 0) : -1;
    }
    Host host;
    LoadedModule* module = nullptr;
};

TEST(CaptureExports, OnlyTheDescriptor) {
    // Lists only the symbols the built module defines for dynamic linking, so the test sees its
    // exports alone.
    testsupport::RunResult result = testsupport::run(std::string("nm -D --defined-only '") + SHOTKEEP_MODULE + "'");
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find(" _mod_descrip\n"), std::string::npos) << result.out;
    // The first newline being the last character means the output is exactly one line, the
    // descriptor's.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "more than one export:\n" << result.out;
}

TEST_F(CaptureModule, DescriptorAndServerTable) {
    const ModuleDescriptor& descriptor = module->descriptor();
    EXPECT_EQ(descriptor.syncCode, 0x04121994u);
    EXPECT_EQ(descriptor.descriptorVersion, 3u);
    EXPECT_EQ(descriptor.machineCode, 0x300u);
    EXPECT_EQ(descriptor.startup(), 4);
    // Called a second time to check that startup gives the same answer when repeated.
    EXPECT_EQ(descriptor.startup(), 4);

    struct Row {
        const char* serverClass;
        const char* serverName;
    };
    // Spelled out: the exported table is what another host reads.
    const Row expected[] = {{"FrameBufferHandler", "quarn_ShotkeepFP"},
                            {"FrameBufferInterface", "quarn_ShotkeepFP"},
                            {"ImageLoader", "quarn_HelpLoader"}};
    // The rows are walked in order; the row after the last expected one must be all null, which
    // marks the end of the table.
    const ServerRecord* row = descriptor.serverTable;
    for (const Row& want : expected) {
        EXPECT_STREQ(row->serverClass, want.serverClass);
        EXPECT_STREQ(row->serverName, want.serverName);
        EXPECT_NE(row->activation, nullptr);
        EXPECT_EQ(row->infoTags, nullptr);
        ++row;
    }
    EXPECT_EQ(row->serverClass, nullptr);
    EXPECT_EQ(row->serverName, nullptr);
    EXPECT_EQ(row->activation, nullptr);
    EXPECT_EQ(row->infoTags, nullptr);
}

// A wrong version is refused before anything is fetched or written.
TEST_F(CaptureModule, WrongVersionTouchesNothing) {
    struct Case {
        const char* serverClass;
        int version;
    };
    // Versions on either side of the ones the later tests activate with: 4 for both frame buffer
    // classes and 2 for the loader.
    const Case cases[] = {{kFrameBufferHandlerClass, 3},
                          {kFrameBufferHandlerClass, 5},
                          {kFrameBufferInterfaceClass, 3},
                          {kImageLoaderClass, 4},
                          {kImageLoaderClass, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serverClass) + " v" + std::to_string(c.version));
        unsigned char record[128];
        // Filling the buffer with a known byte lets the loop below catch any write the activation
        // makes.
        std::memset(record, 0xAB, sizeof record);
        LoaderRecord loader = {nullptr, 77, "Render|output", nullptr, nullptr};
        // The loader class gets a real LoaderRecord whose result starts at 77, so an unchanged
        // result shows the refusal wrote nothing; the other classes get the filled buffer.
        void* local = std::strcmp(c.serverClass, kImageLoaderClass) == 0 ? static_cast<void*>(&loader) : record;
        EXPECT_EQ(activate(c.serverClass, c.version, local), 1);
        EXPECT_TRUE(host.lookupLog().empty());
        for (unsigned char byte : record) ASSERT_EQ(byte, 0xAB);
        EXPECT_EQ(loader.result, 77);
    }
}

TEST_F(CaptureModule, HandlerFetchesItsServicesAndFillsTheRecord) {
    InstanceOps ops{};
    // The host's address, cast to function pointers, serves as a marker: activation must leave
    // load, save and describe exactly as they were, and the test never calls them.
    auto* sentinel = reinterpret_cast<ErrorText (*)(InstanceHandle, void*)>(&host);
    ops.load = sentinel;
    ops.save = sentinel;
    auto* describe = reinterpret_cast<const char* (*)(InstanceHandle)>(&host);
    ops.describe = describe;
    int itemOps = 0;
    // itemOps is passed in only to check that the handler hands it back unchanged.
    FrameBufferRecord record{&ops, &itemOps, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(activate(kFrameBufferHandlerClass, 4, &record), 0);
    EXPECT_EQ(host.lookupLog(),
              (std::vector<std::string>{kPanelService, kImageUtilityService, kImageListService, kSceneInfoService}));
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.itemOps, &itemOps);
    EXPECT_NE(record.open, nullptr);
    EXPECT_NE(record.close, nullptr);
    EXPECT_NE(record.begin, nullptr);
    EXPECT_NE(record.write, nullptr);
    EXPECT_NE(record.pause, nullptr);
    EXPECT_NE(ops.create, nullptr);
    EXPECT_NE(ops.destroy, nullptr);
    EXPECT_NE(ops.copy, nullptr);
    EXPECT_EQ(ops.load, sentinel);
    EXPECT_EQ(ops.save, sentinel);
    EXPECT_EQ(ops.describe, describe);
}

// Each of the four services is required, the scene info too although the
// capture calls nothing of it; all four are still looked up.
TEST_F(CaptureModule, HandlerNeedsEveryService) {
    // Each pass withholds one service and restores it at the end, so the next pass starts from a
    // host that offers all four.
    for (const char* missing : {kPanelService, kImageUtilityService, kImageListService, kSceneInfoService}) {
        SCOPED_TRACE(missing);
        host.setServiceAvailable(missing, false);
        host.clearLookupLog();
        InstanceOps ops{};
        FrameBufferRecord record{&ops, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
        // Activation answers 2, yet all four lookups still happen, and neither the record nor the
        // ops are filled in.
        EXPECT_EQ(activate(kFrameBufferHandlerClass, 4, &record), 2);
        EXPECT_EQ(host.lookupLog().size(), 4u);
        EXPECT_EQ(record.open, nullptr);
        EXPECT_EQ(record.type, 0);
        EXPECT_EQ(ops.create, nullptr);
        host.setServiceAvailable(missing, true);
    }
}

TEST_F(CaptureModule, InterfaceSetsOnlyItsOptions) {
    int panel = 0;
    auto* command = reinterpret_cast<ErrorText (*)(InstanceHandle, const char*)>(&host);
    // panel and command start non-null so the test can see that activation clears them.
    InterfaceRecord record{nullptr, &panel, nullptr, command};
    ASSERT_EQ(activate(kFrameBufferInterfaceClass, 4, &record), 0);
    EXPECT_EQ(record.panel, nullptr);
    EXPECT_NE(record.options, nullptr);
    EXPECT_EQ(record.command, nullptr);
    EXPECT_TRUE(host.lookupLog().empty());
}

// The helper loader fetches the image services only while it lacks them,
// and an empty module (no instance yet) claims no name.
TEST_F(CaptureModule, LoaderFetchesImageServicesOnlyWhileMissing) {
    capturetest::LoaderProbe first("Render|output");
    // With no instance yet, the module lacks its image services and fetches both; it claims no
    // name, so the result is 1 and begin is never called.
    ASSERT_EQ(activate(kImageLoaderClass, 2, &first.record), 0);
    EXPECT_EQ(host.lookupLog(), (std::vector<std::string>{kImageUtilityService, kImageListService}));
    EXPECT_EQ(first.record.result, 1);
    EXPECT_EQ(first.beginType, -1);

    host.clearLookupLog();
    // A second activation, with a different name: the services are already held, so nothing is
    // looked up.
    capturetest::LoaderProbe second("photo.exr");
    ASSERT_EQ(activate(kImageLoaderClass, 2, &second.record), 0);
    EXPECT_TRUE(host.lookupLog().empty());
    EXPECT_EQ(second.record.result, 1);
}

// A module that is loaded but not asked for anything leaves ordinary image
// files to the host's own loaders.
TEST_F(CaptureModule, OrdinaryFilesStillLoad) {
    testsupport::ScratchDir dir;
    std::string error;
    // Writes a 2 x 2 EXR whose green channel is 2.0; reading that value back shows the host's own
    // loader handled the file.
    ASSERT_TRUE(standin::writeExrFile(dir.file("a.exr"), testsupport::uniformImage(2, 2, 0.5f, 2.0f, -1.0f), &error))
        << error;
    ImageEntry entry = host.images().load(dir.file("a.exr"), &error);
    ASSERT_NE(entry, nullptr) << error;
    EXPECT_EQ(host.images().image(entry)->rgba[1], 2.0f);
}

}  // namespace
