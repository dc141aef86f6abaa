// The tonescope module loaded for real through the stand-in host: its
// exports, the master handler and its instances, the panel it builds, the
// options menu and the image-change notification, all observed from the host.
#include <gtest/gtest.h>

#include <cstring>

#include "host/services/host.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::ControlImpl;
using standin::Host;
using standin::PanelImpl;

// Runs nm over the built module, listing only its defined dynamic symbols; a nonzero status stops
// the test before any output is parsed.
TEST(ViewerModule, ExportsOnlyTheDescriptor) {
    testsupport::RunResult result = testsupport::run(std::string("nm -D --defined-only '") + TONESCOPE_MODULE + "'");
    ASSERT_EQ(result.status, 0) << result.out;
    std::vector<std::string> names;
    size_t start = 0;
    // Splits the nm output into lines and keeps the last space-separated field of each, the symbol
    // name in nm's "address type name" layout. Empty lines add nothing, and a last line without a
    // newline ends at the end of the output.
    while (start < result.out.size()) {
        size_t end = result.out.find('\n', start);
        if (end == std::string::npos) end = result.out.size();
        std::string line = result.out.substr(start, end - start);
        size_t space = line.find_last_of(' ');
        if (!line.empty()) names.push_back(space == std::string::npos ? line : line.substr(space + 1));
        // Steps past the newline; when end was set to size(), start passes size() and the loop
        // stops.
        start = end + 1;
    }
    // Exactly one defined symbol may be exported; any extra or missing name fails and prints the
    // raw nm output.
    EXPECT_EQ(names, std::vector<std::string>{"_mod_descrip"}) << result.out;
}

// The module loaded with its handler activated, as the host keeps it.
class LoadedViewer : public ::testing::Test {
protected:
    // Loads the module, then activates its master handler with a record pointing at the fixture's
    // ops table, so the module fills ops with the instance callbacks the tests call directly. A
    // failed load stops SetUp before activation.
    void SetUp() override {
        std::string error;
        module = host.loadModule(TONESCOPE_MODULE, &error);
        ASSERT_NE(module, nullptr) << error;
        handler.instanceOps = &ops;
        ASSERT_EQ(host.activate(*module, kMasterHandlerClass, kViewerServerName, &handler, &error), 0) << error;
    }
    // Destroys only the instances still tracked; those passed to destroy() were already removed
    // from the list, so none is destroyed twice.
    void TearDown() override {
        for (InstanceHandle instance : instances) ops.destroy(instance);
    }
    // Passes back the host private word the module stored in ops; a null result is returned to the
    // caller but not tracked.
    InstanceHandle create() {
        InstanceHandle instance = ops.create(ops.hostPrivate, nullptr, nullptr);
        if (instance) instances.push_back(instance);
        return instance;
    }
    // The instance must be in the list, since erasing the end iterator that find returns for a
    // missing one is undefined.
    void destroy(InstanceHandle instance) {
        instances.erase(std::find(instances.begin(), instances.end(), instance));
        ops.destroy(instance);
    }
    // Activates the interface for an instance; returns the panel it opened.
    PanelImpl* open(InstanceHandle instance) {
        // Returns the most recently live panel after activation, or null when no panel is live.
        InterfaceRecord record{instance, nullptr, nullptr, nullptr};
        std::string error;
        EXPECT_EQ(host.activate(*module, kMasterInterfaceClass, kViewerServerName, &record, &error), 0) << error;
        return host.panels().live().empty() ? nullptr : host.panels().live().back();
    }
    // at() throws if the index is past the panel's control count.
    ControlImpl& control(PanelImpl* panel, size_t index) { return *panel->controls.at(index); }

    Host host;
    standin::LoadedModule* module = nullptr;
    InstanceOps ops{};
    MasterHandlerRecord handler{};
    // Instances created through create() and not yet destroyed; TearDown destroys what remains.
    std::vector<InstanceHandle> instances;
};

// Control indices in creation order, matching panel->controls; the Expected and Place tables below
// rely on this order.
enum { kPopup, kArea, kOptions, kChannel, kRange, kZoom, kScale, kOffset, kReset, kSelection, kHigh, kLow, kPos, kVal };

TEST(ViewerModuleVersion, WrongVersionWritesNothing) {
    Host host;
    std::string error;
    standin::LoadedModule* module = host.loadModule(TONESCOPE_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    const ServerRecord* row = module->findServer(kMasterHandlerClass, kViewerServerName);
    ASSERT_NE(row, nullptr);
    InstanceOps ops{};
    // The handler record is prefilled with distinctive values so that any write by the activation
    // would show in the checks below.
    MasterHandlerRecord handler{&ops, reinterpret_cast<void*>(0x1234), 77, nullptr, nullptr};
    // Calls the activation directly with version 2 rather than through Host::activate; it returns
    // 1 and leaves ops.create, handlerType and event as they were.
    EXPECT_EQ(row->activation(2, &Host::lookup, &handler, 0), 1);
    EXPECT_EQ(ops.create, nullptr);
    EXPECT_EQ(handler.handlerType, 77);
    EXPECT_EQ(handler.event, nullptr);

    InterfaceRecord record{nullptr, nullptr, nullptr, nullptr};
    // Clearing the log first means an empty log after the call shows that the interface activation
    // at version 3 fetched no service.
    host.clearLookupLog();
    EXPECT_EQ(module->findServer(kMasterInterfaceClass, kViewerServerName)->activation(3, &Host::lookup, &record, 0),
              1);
    EXPECT_TRUE(host.lookupLog().empty());
}

TEST_F(LoadedViewer, HandlerFillsItsRecordsAndInstancesBehave) {
    // The module keeps the lookup function it was given as the host private word, which create()
    // later passes back to it.
    EXPECT_EQ(ops.hostPrivate, reinterpret_cast<Word>(&Host::lookup));
    EXPECT_EQ(ops.load, nullptr);
    EXPECT_EQ(ops.save, nullptr);
    EXPECT_EQ(handler.handlerType, 0);
    EXPECT_EQ(handler.itemOps, nullptr);
    ASSERT_NE(handler.event, nullptr);
    ASSERT_NE(handler.flags, nullptr);
    EXPECT_TRUE(host.lookupLog().empty());  // the handler fetches no service

    InstanceHandle a = create();
    InstanceHandle b = create();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(ops.describe(a), "quarn_tonescope3");
    EXPECT_STREQ(ops.describe(b), "quarn_tonescope3");
    // A fresh instance answers null event data with 0.0 and reports flags of zero.
    EXPECT_EQ(handler.event(a, nullptr), 0.0);
    EXPECT_EQ(handler.flags(a), 0u);

    // Three doubles of 0.8, then the host private data: a copy changes neither.
    const double* numbers = static_cast<const double*>(a);
    // The instance memory begins with three doubles of 0.8, and word index 3 holds the same lookup
    // pointer as ops.hostPrivate.
    EXPECT_EQ(numbers[0], 0.8);
    EXPECT_EQ(numbers[2], 0.8);
    EXPECT_EQ(reinterpret_cast<const Word*>(a)[3], reinterpret_cast<Word>(&Host::lookup));
    unsigned char before[120];  // 3 doubles, a word, 80 bytes of text, the panel
    // Snapshots the first 120 bytes so the check below can show that copying between a and b
    // returns null and leaves a byte for byte unchanged.
    std::memcpy(before, a, sizeof before);
    EXPECT_EQ(ops.copy(a, b), nullptr);
    EXPECT_EQ(std::memcmp(before, a, sizeof before), 0);
}

// Makes one of five services unavailable at a time; activation must return 2 after looking up all
// six services, and open no panel. Each service is restored before the next round, so exactly one
// is missing per round.
TEST_F(LoadedViewer, InterfaceNeedsItsServices) {
    InstanceHandle instance = create();
    for (const char* service :
         {kContextMenuService, kPanelService, kImageUtilityService, kFileRequestService, kInfoMessageService}) {
        SCOPED_TRACE(service);
        host.setServiceAvailable(service, false);
        host.clearLookupLog();
        InterfaceRecord record{instance, nullptr, nullptr, nullptr};
        std::string error;
        EXPECT_EQ(host.activate(*module, kMasterInterfaceClass, kViewerServerName, &record, &error), 2);
        EXPECT_EQ(host.lookupLog().size(), 6u);  // all six fetched before the test
        EXPECT_TRUE(host.panels().all().empty());
        host.setServiceAvailable(service, true);
    }
    host.clearLookupLog();
    // With every service back, a successful open fetches in the listed order, the panel service
    // twice: once among the six and once more at the end.
    PanelImpl* panel = open(instance);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(host.lookupLog(),
              (std::vector<std::string>{kPanelService, kInfoMessageService, kImageUtilityService, kImageListService,
                                        kFileRequestService, kContextMenuService, kPanelService}));
    EXPECT_EQ(standin::Panels::services()->lookup, &Host::lookup);
}

TEST_F(LoadedViewer, PanelControlsDescriptorsAndLayout) {
    PanelImpl* panel = open(create());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title, "Tonescope v3.0");
    EXPECT_EQ(panel->openFlags, 0xD0);
    // The tags the module sets on the opened panel, in the order it sets them.
    EXPECT_EQ(panel->setTags, (std::vector<int>{kPanelTagHeight, kPanelTagMouseMove, kPanelTagMouseButton}));
    // Fourteen controls, one per enum index above; a different count fails before the tables are
    // indexed.
    ASSERT_EQ(panel->controls.size(), 14u);

    struct Expected {
        const char* type;
        const char* label;
        int code;
    };
    // Type name, label and type code for each control, in creation order.
    const Expected expected[] = {
        {"CustomPopupControl", "", 18},    {"OpenGLControl", "", 19},     {"ButtonControl", "\x03(i:16) Options", 2},
        {"ChoiceControl", "", 9},          {"ChoiceControl", "", 9},      {"DragButtonControl", "", 19},
        {"DragButtonControl", "", 19},     {"DragButtonControl", "", 19}, {"ButtonControl", "Reset", 2},
        {"ButtonControl", "Selection", 2}, {"EditControl", "High: ", 1},  {"EditControl", "Low : ", 1},
        {"EditControl", "Pos: ", 1},       {"EditControl", "Val: ", 1},
    };
    for (size_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(control(panel, i).typeName, expected[i].type);
        EXPECT_EQ(control(panel, i).label, expected[i].label);
        EXPECT_EQ(control(panel, i).typeCode, expected[i].code);
    }

    // Descriptor words, including those carried over from the previous control.
    const Word nameFunction = control(panel, kPopup).descriptor.words[3];
    auto words = [&](size_t i) {
        return std::vector<Word>(control(panel, i).descriptor.words, control(panel, i).descriptor.words + 4);
    };
    EXPECT_EQ(control(panel, kPopup).descriptor.words[1], 100);
    // The area writes 19, 320 and 160 into words 0 to 2; the Options button then changes only word
    // 0 to 2, keeping 320 and 160.
    EXPECT_EQ(words(kArea), (std::vector<Word>{19, 320, 160, nameFunction}));
    EXPECT_EQ(words(kOptions), (std::vector<Word>{2, 320, 160, nameFunction}));
    EXPECT_EQ(control(panel, kChannel).items, (std::vector<std::string>{"BW", "R", "G", "B"}));
    EXPECT_EQ(control(panel, kRange).items, (std::vector<std::string>{"HDR", "LDR"}));
    EXPECT_EQ(words(kRange)[2], 0);
    EXPECT_EQ(words(kRange)[3], nameFunction);
    // Zoom and Scale put -1 in one size word and 0 in the other.
    EXPECT_EQ(words(kZoom), (std::vector<Word>{19, -1, 0, nameFunction}));
    EXPECT_EQ(words(kScale), (std::vector<Word>{19, 0, -1, nameFunction}));
    const ControlImpl& zoom = control(panel, kZoom);
    // Offset, Reset and Selection carry the zoom control's measured width and height, so those
    // words are compared against host measurements, not constants.
    EXPECT_EQ(words(kOffset), (std::vector<Word>{19, zoom.width, zoom.height, nameFunction}));
    EXPECT_EQ(words(kReset), (std::vector<Word>{2, zoom.width, zoom.height, nameFunction}));
    EXPECT_EQ(words(kSelection), words(kReset));
    EXPECT_EQ(words(kHigh), (std::vector<Word>{1, 10, zoom.height, nameFunction}));
    EXPECT_EQ(words(kVal), words(kHigh));

    // Positions from the measured sizes.
    auto W = [&](size_t i) { return control(panel, i).width; };
    auto H = [&](size_t i) { return control(panel, i).height; };
    // The area starts one pixel below the popup; the row under it starts 5 pixels above the area's
    // bottom; the fields start one Selection height lower. For example, a popup 20 high and an
    // area 160 high give areaTop 21 and areaRowY 176.
    const int areaTop = H(kPopup) + 1;
    const int areaRowY = areaTop + H(kArea) - 5;
    const int fieldRowY = areaRowY + H(kSelection);
    struct Place {
        size_t control;
        int x, y;
    };
    // Options and Range end at the area's right edge, 5 + W(kArea). In the row, Zoom starts at 5,
    // and each control after Scale starts 5 pixels further left than the widths before it add up
    // to: Offset at W(Zoom) + W(Scale) - 5.
    const Place places[] = {
        {kPopup, 0, 0},
        {kArea, 5, areaTop},
        {kOptions, 5 + W(kArea) - W(kOptions), 0},
        {kChannel, W(kPopup) + 2, 0},
        {kRange, 5 + W(kArea) - W(kRange), areaRowY},
        {kZoom, 5, areaRowY},
        {kScale, W(kZoom), areaRowY},
        {kOffset, W(kZoom) + W(kScale) - 5, areaRowY},
        {kSelection, W(kZoom) + W(kScale) + W(kOffset) - 10, areaRowY},
        {kReset, W(kZoom) + W(kScale) + W(kOffset) + W(kSelection) - 15, areaRowY},
        {kHigh, 5, fieldRowY},
        {kLow, 5, fieldRowY + H(kHigh)},
        {kPos, 5 + W(kLow), fieldRowY},
        {kVal, 5 + W(kLow) + W(kPos) + 2, fieldRowY},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.control);
        EXPECT_EQ(control(panel, place.control).x, place.x);
        EXPECT_EQ(control(panel, place.control).y, place.y);
    }
    // The panel is as tall as the area's bottom plus the Reset height plus 45.
    EXPECT_EQ(panel->height, areaTop + H(kArea) + H(kReset) + 45);

    // Values and wiring: fields show a dash; the ten controls before the
    // fields have callbacks, the range choice among them.
    for (size_t field : {kHigh, kLow, kPos, kVal}) EXPECT_EQ(control(panel, field).text, "-");
    EXPECT_EQ(control(panel, kScale).value, 0);
    // kHigh is 10, so exactly the ten controls before it must have a callback and the four edit
    // fields none.
    for (size_t i = 0; i < 14; ++i) {
        const bool wired = i < kHigh;
        EXPECT_EQ(control(panel, i).callback != 0, wired) << i;
    }
    EXPECT_EQ(control(panel, kArea).userData, 0);
    EXPECT_NE(panel->mouseMove, nullptr);
    // The same function handles both mouse moves and mouse buttons.
    EXPECT_EQ(panel->mouseMove, panel->mouseButton);
}

TEST_F(LoadedViewer, PopupListsNoneThenTheImages) {
    PanelImpl* panel = open(create());
    ControlImpl& popup = control(panel, kPopup);
    // The count is the number of images plus one for "none" at item 0, so item 2 names the second
    // image. Indexes outside 0 to count-1 give null on either side.
    EXPECT_EQ(popup.countFunction(nullptr), 1);  // empty list: "none" only
    host.images().add("first", testsupport::uniformImage(1, 1, 0, 0, 0));
    host.images().add("second", testsupport::uniformImage(1, 1, 0, 0, 0));
    EXPECT_EQ(popup.countFunction(nullptr), 3);
    EXPECT_STREQ(popup.nameFunction(nullptr, 0), "none");
    EXPECT_STREQ(popup.nameFunction(nullptr, 2), "second");
    EXPECT_EQ(popup.nameFunction(nullptr, 3), nullptr);
    EXPECT_EQ(popup.nameFunction(nullptr, -1), nullptr);
}

// Each activation opens its own panel and options menu. Picking an image on the first panel's
// popup redraws only the second area and writes the 0.5 grey to the second panel's High field.
// Destroying the instance then destroys only the second panel.
TEST_F(LoadedViewer, SecondActivationOpensASecondPanel) {
    InstanceHandle instance = create();
    PanelImpl* first = open(instance);
    PanelImpl* second = open(instance);
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->open);
    EXPECT_TRUE(second->open);
    EXPECT_EQ(host.menus().all().size(), 2u);
    // The module-wide handles follow the second panel: a redraw lands there.
    host.images().add("img", testsupport::uniformImage(2, 2, 0.5f, 0.5f, 0.5f));
    host.panels().pickItem(control(first, kPopup), 1);
    EXPECT_EQ(control(second, kArea).redrawCount, 1);
    EXPECT_EQ(control(first, kArea).redrawCount, 0);
    EXPECT_EQ(control(second, kHigh).text, "0.500000");
    // Destroying the instance destroys the panel it holds last.
    destroy(instance);
    EXPECT_FALSE(second->alive);
    EXPECT_TRUE(first->alive);
}

TEST_F(LoadedViewer, OptionsMenuLabelsAndInfo) {
    PanelImpl* panel = open(create());
    ASSERT_EQ(host.menus().all().size(), 1u);
    const standin::MenuImpl& menu = *host.menus().all()[0];
    EXPECT_EQ(menu.descriptor.words[0], 18);
    EXPECT_EQ(menu.descriptor.words[1], 200);
    EXPECT_EQ(
        host.menus().itemsOf(menu),
        (std::vector<std::string>{"Info", "\x03(i:11) Autoupdate", "\x03(i:11) ReCalc Zoom", "\x03(i:11) Quickhisto"}));
    // The menu's name function answers items 0 to 3; items 4 and -1 give null.
    auto name = reinterpret_cast<MenuNameFunction>(menu.descriptor.words[3]);
    EXPECT_EQ(name(menu.userData, 4), nullptr);
    EXPECT_EQ(name(menu.userData, -1), nullptr);

    int choice = 0;
    // The responder returns the item the fake user chooses, read from choice each time the menu is
    // shown.
    host.menus().setResponder([&](const standin::MenuShowing&) { return choice; });
    host.panels().press(control(panel, kOptions));  // "Info"
    ASSERT_EQ(host.messages().all().size(), 1u);
    EXPECT_EQ(host.messages().all()[0].kind, "info");
    EXPECT_EQ(host.messages().all()[0].text2, "Info");
    EXPECT_FALSE(host.messages().all()[0].text1.empty());

    // After a choice, the chosen label and, when ReCalc Zoom is switched on, the Quickhisto label
    // change to a different prefix; switching ReCalc Zoom off leaves Quickhisto's prefix as it
    // was.
    choice = 2;  // "ReCalc Zoom" on switches "Quickhisto" on too
    host.panels().press(control(panel, kOptions));
    EXPECT_EQ(host.menus().itemsOf(menu), (std::vector<std::string>{"Info", "\x03(i:11) Autoupdate",
                                                                    "\x03(i:4) ReCalc Zoom", "\x03(i:4) Quickhisto"}));
    choice = 2;  // off again: "Quickhisto" stays on
    host.panels().press(control(panel, kOptions));
    choice = 1;
    host.panels().press(control(panel, kOptions));
    EXPECT_EQ(host.menus().itemsOf(menu), (std::vector<std::string>{"Info", "\x03(i:4) Autoupdate",
                                                                    "\x03(i:11) ReCalc Zoom", "\x03(i:4) Quickhisto"}));
    choice = 3;
    host.panels().press(control(panel, kOptions));
    EXPECT_EQ(host.menus().itemsOf(menu)[3], "\x03(i:11) Quickhisto");
    // Every use redraws the area, a dismissed menu included.
    int redraws = control(panel, kArea).redrawCount;
    // A dismissed menu returns -1; the area is still redrawn once, and the menu was shown with
    // item 0 first.
    choice = -1;
    host.panels().press(control(panel, kOptions));
    EXPECT_EQ(control(panel, kArea).redrawCount, redraws + 1);
    EXPECT_EQ(host.menus().showings().back().initialItem, 0);

    // A new instance switches every option off.
    create();
    EXPECT_EQ(
        host.menus().itemsOf(menu),
        (std::vector<std::string>{"Info", "\x03(i:11) Autoupdate", "\x03(i:11) ReCalc Zoom", "\x03(i:11) Quickhisto"}));
}

// A change callback is registered only while Autoupdate is on and an image is chosen. Picking
// again removes the old one before registering, so at most one exists. "none" or switching the
// option off removes it. A pixel change on an image then costs exactly one redraw. A second
// instance switches the option off without removing the callback, which goes only when that
// panel-less instance is destroyed, leaving the first panel alive.
TEST_F(LoadedViewer, ChangeNotificationFollowsAutoupdateAndTheImage) {
    InstanceHandle instance = create();
    PanelImpl* panel = open(instance);
    const auto& callbacks = host.images().changeCallbacks();
    int choice = 1;
    host.menus().setResponder([&](const standin::MenuShowing&) { return choice; });

    // On with no image: nothing registered; choosing an image registers it.
    host.panels().press(control(panel, kOptions));
    EXPECT_TRUE(callbacks.empty());
    host.images().add("img", testsupport::uniformImage(2, 2, 0.5f, 0.5f, 0.5f));
    host.panels().pickItem(control(panel, kPopup), 1);
    ASSERT_EQ(callbacks.size(), 1u);
    // Choosing again removes before it registers: still one.
    host.panels().pickItem(control(panel, kPopup), 1);
    EXPECT_EQ(callbacks.size(), 1u);
    // "none" removes it and registers nothing.
    host.panels().pickItem(control(panel, kPopup), 0);
    EXPECT_TRUE(callbacks.empty());
    host.panels().pickItem(control(panel, kPopup), 1);
    ASSERT_EQ(callbacks.size(), 1u);

    // A change of any image asks for a redraw.
    int redraws = control(panel, kArea).redrawCount;
    float pixel[4] = {1, 1, 1, 1};
    host.images().setPixel(host.images().first(), 0, 0, pixel);
    EXPECT_EQ(control(panel, kArea).redrawCount, redraws + 1);

    // Off removes it.
    host.panels().press(control(panel, kOptions));
    EXPECT_TRUE(callbacks.empty());
    host.panels().press(control(panel, kOptions));
    EXPECT_EQ(callbacks.size(), 1u);

    // A second instance turns the option off but leaves the callback; destroying
    // that instance, which never had a panel, removes it.
    InstanceHandle other = create();
    EXPECT_EQ(callbacks.size(), 1u);
    destroy(other);
    EXPECT_TRUE(callbacks.empty());
    EXPECT_TRUE(panel->alive);
}

}  // namespace
