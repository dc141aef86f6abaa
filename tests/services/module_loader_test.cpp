// Loading modules as the host does: the descriptor checks, startup, the server
// table, activation versions, service lookup, and the `modules` command.
#include <gtest/gtest.h>

#include <fstream>

#include "host/services/host.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::Host;
using standin::LoadedModule;

std::string fixture(const std::string& name) {
    return std::string(FIXTURE_DIR) + "/" + name + ".so";
}

TEST(ModuleLoader, LoadsTonescopeAndReadsItsDescriptor) {
    std::string error;
    auto module = LoadedModule::open(TONESCOPE_MODULE, &error);
    ASSERT_TRUE(module) << error;
    const ModuleDescriptor& d = module->descriptor();
    EXPECT_EQ(d.syncCode, 0x04121994u);
    EXPECT_EQ(d.descriptorVersion, 3u);
    EXPECT_EQ(d.machineCode, 0x300u);
    EXPECT_EQ(module->startupResult(), 4);
    ASSERT_EQ(module->servers().size(), 2u);
    // Spelled out: the exported table is what another host reads.
    EXPECT_STREQ(module->servers()[0]->serverClass, "MasterHandler");
    EXPECT_STREQ(module->servers()[1]->serverClass, "MasterInterface");
    for (const ServerRecord* row : module->servers()) {
        EXPECT_STREQ(row->serverName, "quarn_tonescope3");
        EXPECT_EQ(row->infoTags, nullptr);
    }
    // The end row follows the two servers.
    const ServerRecord& end = d.serverTable[2];
    EXPECT_EQ(end.serverClass, nullptr);
    EXPECT_EQ(end.serverName, nullptr);
    EXPECT_EQ(end.activation, nullptr);
    EXPECT_EQ(end.infoTags, nullptr);
    EXPECT_NE(module->findServer(kMasterInterfaceClass, kViewerServerName), nullptr);
    EXPECT_EQ(module->findServer(kMasterInterfaceClass, "quarn_tonescope"), nullptr);
}

TEST(ModuleLoader, ReportsEveryKindOfBadFileByNameAndReason) {
    testsupport::ScratchDir dir;
    std::ofstream(dir.file("notes.txt")) << "not a library\n";
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("missing.so"), "no such file"},
        {dir.path(), "not a regular file"},
        {dir.file("notes.txt"), "not a loadable shared library"},
        {fixture("fake_nodescriptor"), "has no _mod_descrip symbol"},
        {fixture("fake_badsync"), "sync code 0x12345678, expected 0x04121994"},
        {fixture("fake_badversion"), "descriptor version 2, expected 3"},
        {fixture("fake_badmachine"), "machine code 0x200, expected 0x300"},
        {fixture("fake_nullstartup"), "startup returned null"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(LoadedModule::open(c.path, &error), nullptr) << c.path;
        EXPECT_EQ(error.rfind(c.path + ": " + c.reason, 0), 0u) << error;
    }
}

TEST(ModuleLoader, ActivationGetsTheVersionOfferedForItsClass) {
    EXPECT_EQ(standin::offeredVersion("MasterHandler"), 4);
    EXPECT_EQ(standin::offeredVersion("MasterInterface"), 4);
    EXPECT_EQ(standin::offeredVersion("FrameBufferHandler"), 4);
    EXPECT_EQ(standin::offeredVersion("FrameBufferInterface"), 4);
    EXPECT_EQ(standin::offeredVersion("ImageLoader"), 2);
    EXPECT_EQ(standin::offeredVersion("NoSuchClass"), 0);

    Host host;
    std::string error;
    LoadedModule* module = host.loadModule(fixture("fake_goodloader"), &error);
    ASSERT_NE(module, nullptr) << error;
    // The fake handler accepts exactly version 4.
    EXPECT_EQ(host.activate(*module, kMasterHandlerClass, "fake_handler", nullptr, &error), 0);
    EXPECT_EQ(host.activate(*module, kMasterHandlerClass, "other", nullptr, &error), -1);
    EXPECT_NE(error.find("no MasterHandler server named \"other\""), std::string::npos) << error;
}

TEST(HostLookup, AnswersEveryServiceUnlessMadeUnavailable) {
    Host host;
    // Spelled out: these are the names a module written to the interface asks for.
    const char* names[] = {"LW Image List 4", "Image Utility 2", "LWPanelServices", "ContextMenuServices",
                           "Info Messages 2", "File Request 2",  "LW Scene Info 4"};
    for (const char* name : names) EXPECT_NE(Host::lookup(name, 0), nullptr) << name;
    EXPECT_EQ(Host::lookup("LW Image List 3", 0), nullptr);
    EXPECT_EQ(Host::lookup(nullptr, 0), nullptr);

    host.setServiceAvailable(kFileRequestService, false);
    EXPECT_EQ(Host::lookup(kFileRequestService, 0), nullptr);
    host.setServiceAvailable(kFileRequestService, true);
    EXPECT_NE(Host::lookup(kFileRequestService, 0), nullptr);
    EXPECT_EQ(host.lookupLog().size(), 10u);  // every named request, null names aside
    EXPECT_EQ(host.lookupLog().back(), kFileRequestService);
}

}  // namespace

namespace {

// The C service tables reach the most recently made host still alive; when
// it goes, the one before it answers again, with its own images.
TEST(HostLookup, AnInnerHostAnswersUntilItGoes) {
    standin::Host outer;
    const ImageEntry first = outer.images().add("outer", testsupport::uniformImage(1, 1, 0.25f, 0.5f, 0.75f));
    auto* list = static_cast<ImageListServices*>(standin::Host::lookup("LW Image List 4", 0));
    float rgb[3];
    {
        standin::Host inner;
        EXPECT_EQ(standin::Host::active(), &inner);
        EXPECT_EQ(standin::ImageList::active(), &inner.images());
        EXPECT_EQ(list->first(), nullptr);
        list->rgb(first, 0, 0, rgb);  // the inner list has no image yet
        EXPECT_EQ(rgb[0], 0.0f);
        // The inner list's first image has the same handle as the outer's.
        ASSERT_EQ(inner.images().add("inner", testsupport::uniformImage(2, 1, 2, 3, 4)), first);
        list->rgb(first, 1, 0, rgb);
        EXPECT_EQ(rgb[2], 4.0f);
    }
    EXPECT_EQ(standin::Host::active(), &outer);
    EXPECT_EQ(standin::Panels::active(), &outer.panels());
    ASSERT_NE(list->first(), nullptr);
    EXPECT_STREQ(list->name(list->first()), "outer");
    // The outer list's pixels again, and its bounds: 1 x 1.
    list->rgb(first, 0, 0, rgb);
    EXPECT_EQ(rgb[1], 0.5f);
    list->rgb(first, 1, 0, rgb);
    EXPECT_EQ(rgb[2], 0.0f);
}

// The same for the image utility's pixels.
TEST(HostLookup, AnInnerHostsImagesGoWithIt) {
    standin::Host outer;
    auto* utility = static_cast<ImageUtilityServices*>(standin::Host::lookup("Image Utility 2", 0));
    ImageHandle image = utility->create(1, 1, kImageTypeFloatRgba);
    const float outerPixel[4] = {1, 2, 3, 4};
    utility->setPixel(image, 0, 0, outerPixel);
    float pixel[4];
    {
        standin::Host inner;
        utility->getPixel(image, 0, 0, pixel);  // the inner utility has no image yet
        EXPECT_EQ(pixel[0], 0.0f);
        // The inner utility's first image has the same handle as the outer's.
        ASSERT_EQ(utility->create(2, 1, kImageTypeFloatRgba), image);
        const float innerPixel[4] = {5, 6, 7, 8};
        utility->setPixel(image, 1, 0, innerPixel);
        utility->getPixel(image, 1, 0, pixel);
        EXPECT_EQ(pixel[3], 8.0f);
    }
    utility->getPixel(image, 0, 0, pixel);
    EXPECT_EQ(pixel[1], 2.0f);
    utility->getPixel(image, 1, 0, pixel);  // outside the outer's 1 x 1
    EXPECT_EQ(pixel[3], 0.0f);
    utility->destroy(image);
}

}  // namespace
