// Rooms of the window that work without a display: path completion in
// File > Open, and the panels' kept state following panels that go.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/services/host.h"
#include "host/window/message_log.h"
#include "host/window/panel_room.h"
#include "host/window/path_completion.h"

namespace {

// A small file system: folders and the names in them.
standin::FolderReader fakeFolders(const std::map<std::string, std::vector<std::string>>& folders) {
    standin::FolderReader reader;
    reader.list = [folders](const std::string& folder, std::vector<std::string>* names) {
        const auto found = folders.find(folder);
        if (found == folders.end()) return false;
        *names = found->second;
        return true;
    };
    reader.isFolder = [folders](const std::string& path) { return folders.count(path) > 0; };
    return reader;
}

TEST(PathCompletion, CompletesAsFarAsTheFolderAgrees) {
    const standin::FolderReader folders = fakeFolders({
        {".", {"render_0001.exr", "render_0002.exr", "notes.txt", "shots"}},
        {"shots", {"a.png"}},
        {"/", {"tmp", "home"}},
        {"/tmp", {"ramp.png", "ramp.exr", "grey.png"}},
    });
    const struct {
        const char* typed;
        const char* completed;
    } cases[] = {
        {"ren", "render_000"},                   // two names agree up to their numbers
        {"no", "notes.txt"},                     // one file: completed, no slash
        {"sh", "shots/"},                        // one folder: a slash follows
        {"shots/", "shots/a.png"},               // the only name in a folder
        {"/tm", "/tmp/"},                        // from the root
        {"/tmp/r", "/tmp/ramp."},                // in a folder given by path
        {"/tmp/x", "/tmp/x"},                    // nothing matches: unchanged
        {"missing/r", "missing/r"},              // a folder that cannot be read: unchanged
        {"", ""},                                // every name of "." agrees on nothing
        {"render_0001.exr", "render_0001.exr"},  // already complete
    };
    for (const auto& c : cases) EXPECT_EQ(standin::completePath(c.typed, folders), c.completed) << c.typed;
}

TEST(PathCompletion, ReadsTheDisk) {
    // The test source folder holds this very file.
    const std::string typed = std::string(TEST_SOURCE_DIR) + "/window/window_rooms_te";
    EXPECT_EQ(standin::completePath(typed, standin::diskFolders()), typed + "st.cpp");
    EXPECT_EQ(standin::completePath(std::string(TEST_SOURCE_DIR) + "/windo", standin::diskFolders()),
              std::string(TEST_SOURCE_DIR) + "/window/");
}

// A module that creates and destroys a panel at every showing (the
// framebuffer's options) must not leave the window's state for each behind.
TEST(PanelRoom, ForgetsPanelsOnceDestroyed) {
    standin::Host host;
    standin::WindowOptions options;
    standin::WindowContext context(host, options);
    standin::OptionsMenu menu(context);
    standin::PanelRoom room(context, menu);
    standin::Panels& panels = host.panels();
    room.freshInput(standin::Panels::fromHandle(panels.create("kept")));
    for (int showing = 0; showing < 50; ++showing) {
        const PanelHandle shown = panels.create("options");
        room.freshInput(standin::Panels::fromHandle(shown));
        panels.destroy(shown);
        room.prune();
    }
    EXPECT_EQ(room.kept(), 1u);
}

// The log keeps the latest 1000 messages; errors that leave it unseen no
// longer count as not seen.
TEST(MessageLog, KeepsTheLatestThousandAndCountsUnseenErrors) {
    standin::MessageLog log;
    for (int i = 0; i < 1500; ++i) log.add("message " + std::to_string(i), i % 3 == 0);
    ASSERT_EQ(log.size(), standin::MessageLog::kMessagesKept);
    EXPECT_EQ(log[0].text, "message 500");
    EXPECT_EQ(log[999].text, "message 1499");
    EXPECT_EQ(log.unseenErrors(), 333u);    // every third of 500 to 1499: 501, 504, ..., 1497
    EXPECT_EQ(log.firstUnseenError(), 1u);  // message 501
    log.markSeen(1);
    log.markSeen(1);
    EXPECT_EQ(log.unseenErrors(), 332u);
    EXPECT_EQ(log.firstUnseenError(), 4u);
}

}  // namespace
