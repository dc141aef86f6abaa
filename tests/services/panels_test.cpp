// Panels and controls as a module drives them through "LWPanelServices":
// measured sizes, values through value records, callbacks, stale handles.
#include <gtest/gtest.h>

#include <cstring>

#include "host/services/host.h"

namespace {

using standin::Host;

PanelServices* panels() {
    return static_cast<PanelServices*>(Host::lookup(kPanelService, 0));
}

ValueRecord integerRecord(Word value = 0) {
    ValueRecord record{};
    record.words[0] = kValueInteger;
    record.words[1] = value;
    return record;
}

int gCalls = 0;
void countCall(Control*, void*) {
    ++gCalls;
}

TEST(Panels, ControlsKeepPositionSizeValueAndText) {
    Host host;
    PanelServices* s = panels();
    PanelHandle panel = s->create("Title", nullptr);
    ControlDescriptor edit{{kEditControlCode, 10, 0, 0}};
    Control* field = s->addControl(panel, kEditControl, &edit, "High: ");
    ControlDescriptor area{{kOpenGLControlCode, 320, 160, 0}};
    Control* gl = s->addControl(panel, kOpenGLControl, &area, "");

    ValueRecord size = integerRecord();
    gl->get(gl, kTagWidth, &size);
    EXPECT_EQ(size.words[1], 320);
    gl->get(gl, kTagHeight, &size);
    EXPECT_EQ(size.words[1], 160);
    field->get(field, kTagWidth, &size);
    EXPECT_GT(size.words[1], 10 * 7);  // ten characters and the label

    ValueRecord x = integerRecord(42);
    field->set(field, kTagX, &x);
    ValueRecord read = integerRecord();
    field->get(field, kTagX, &read);
    EXPECT_EQ(read.words[1], 42);

    // A text longer than the stated length is taken whole, up to its NUL.
    char text[] = "1234.500000";
    ValueRecord value{};
    value.words[0] = kValueText;
    value.words[1] = reinterpret_cast<Word>(text);
    value.words[2] = 10;
    field->set(field, kTagValue, &value);
    std::strcpy(text, "changed");  // the host copied it
    EXPECT_EQ(standin::Panels::fromControl(field)->text, "1234.500000");
    // Reading it back respects the caller's buffer length.
    char small[5];
    value.words[1] = reinterpret_cast<Word>(small);
    value.words[2] = sizeof small;
    field->get(field, kTagValue, &value);
    EXPECT_STREQ(small, "1234");
}

TEST(Panels, UserActionsCallTheWiredCallbackAndStaleHandlesAreHarmless) {
    Host host;
    PanelServices* s = panels();
    PanelHandle panel = s->create("P", nullptr);
    ControlDescriptor drag{{kDragButtonControlCode, -1, 0, 0}};
    Control* control = s->addControl(panel, kDragButtonControl, &drag, "");
    ValueRecord callback = integerRecord(reinterpret_cast<Word>(&countCall));
    control->set(control, kTagCallback, &callback);
    standin::ControlImpl* impl = standin::Panels::fromControl(control);
    gCalls = 0;
    host.panels().stepDrag(*impl, +1);
    host.panels().stepDrag(*impl, +1);
    EXPECT_EQ(gCalls, 2);
    ValueRecord three{};
    three.words[0] = kValueInt3;
    control->get(control, kTagValue, &three);
    EXPECT_EQ(three.words[1], 2);

    // A modal open without anyone to answer is a cancel; a floating one stays open.
    EXPECT_EQ(s->open(panel, kPanelOpenModal), 0);
    host.panels().setModalResponder([](standin::PanelImpl&) { return 1; });
    EXPECT_EQ(s->open(panel, kPanelOpenModal), 1);
    EXPECT_EQ(s->open(panel, kPanelOpenFloating), 1);

    s->destroy(panel);
    s->destroy(panel);
    control->draw(control, kDrawRedraw);
    control->set(control, kTagValue, &callback);
    host.panels().press(*impl);
    EXPECT_EQ(gCalls, 2);
    EXPECT_TRUE(host.panels().live().empty());
}

}  // namespace
