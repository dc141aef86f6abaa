// Watching image files without a window: every way a program rewrites a
// file reloads its entry through the replace path (modules are notified),
// and every way it can go wrong keeps the last good pixels with a message.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "host/drivers/file_watcher.h"
#include "tests/drivers/grey_png.h"
#include "tests/support/host_test_support.h"

namespace {

using testsupport::writeGreyPng;

// Reads the whole file as raw bytes, so the truncation test can cut a good PNG in half; a path
// that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating before writing makes the file end exactly where these bytes end, which is how a
// half-finished write looks to the watcher.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Counts the image list's change notifications; SetUp resets it after its own load and watch, so
// only later reloads are counted.
int gNotified = 0;
void countChange(int, ImageEntry) {
    ++gNotified;
}

class WatchedImage : public ::testing::Test {
protected:
    // The load must come before the watch, because the watch needs the entry. The callback is
    // installed last and the counter zeroed, so setup's own load is not counted. Grey 51 reads
    // back as 51 / 255 = 0.2.
    void SetUp() override {
        path_ = dir_.file("frame.png");
        ASSERT_TRUE(writeGreyPng(path_, 51));  // 0.2
        std::string error;
        entry_ = host_.images().load(path_, &error);
        ASSERT_TRUE(entry_) << error;
        ASSERT_TRUE(watcher_.watch(entry_, path_, &error)) << error;
        gNotified = 0;
        host_.images().installChangeCallback(countChange);
    }

    // Every pixel of a grey PNG has the same value, so the red channel of pixel (0, 0) is grey /
    // 255: a rewrite with 102 reads 0.4, one with 204 reads 0.8.
    float red() {
        float rgba[4] = {0, 0, 0, 0};
        host_.images().rgba(entry_, 0, 0, rgba);
        return rgba[0];
    }
    bool reported(const std::string& part) const {
        for (const std::string& line : reports_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    testsupport::ScratchDir dir_;
    std::string path_;
    standin::Host host_;
    std::vector<std::string> reports_;
    // Members are constructed in declaration order, so host_ and reports_ already exist when the
    // watcher takes them, and every line the watcher reports is collected for reported().
    standin::ImageFileWatcher watcher_{host_, [this](const std::string& line) { reports_.push_back(line); }};
    ImageEntry entry_ = nullptr;
};

TEST_F(WatchedImage, RewriteInPlaceAndRenameIntoPlaceBothReload) {
    ASSERT_TRUE(writeGreyPng(path_, 102));  // written in place: a close after writing
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_NEAR(red(), 0.4f, 0.002f);
    EXPECT_EQ(gNotified, 1);

    const std::string temporary = dir_.file("frame.tmp.png");
    ASSERT_TRUE(writeGreyPng(temporary, 204));
    ASSERT_EQ(std::rename(temporary.c_str(), path_.c_str()), 0);
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_NEAR(red(), 0.8f, 0.002f);
    EXPECT_EQ(gNotified, 2);
    EXPECT_TRUE(reported("reloaded " + path_));
    // The same entry, not a new one.
    EXPECT_EQ(host_.images().entries().size(), 1u);
}

TEST_F(WatchedImage, TruncatedWriteKeepsThePixelsUntilTheNextGoodWrite) {
    const std::string good = fileBytes(path_);
    // Half the bytes do not decode, so the entry keeps 0.2, nobody is notified, and a "not
    // reloaded" line is reported.
    writeBytes(path_, good.substr(0, good.size() / 2));
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_NEAR(red(), 0.2f, 0.002f);
    EXPECT_EQ(gNotified, 0);
    EXPECT_TRUE(reported("not reloaded: " + path_));

    ASSERT_TRUE(writeGreyPng(path_, 153));
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_NEAR(red(), 0.6f, 0.002f);
}

TEST_F(WatchedImage, DeletedOrReplacedByAFolderKeepsThePixels) {
    // Removing the file and then putting a folder at its path are two different failures, each
    // with its own message; neither touches the pixels or notifies.
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_TRUE(reported(path_ + ": the file is gone"));
    ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_TRUE(reported(path_ + ": no longer a file"));
    EXPECT_NEAR(red(), 0.2f, 0.002f);
    EXPECT_EQ(gNotified, 0);

    // Written again as a file: picked up.
    ASSERT_EQ(::rmdir(path_.c_str()), 0);
    ASSERT_TRUE(writeGreyPng(path_, 255));
    ASSERT_TRUE(watcher_.waitAndApply(5000));
    EXPECT_NEAR(red(), 1.0f, 0.002f);
}

TEST_F(WatchedImage, OtherFilesInTheFolderAndNoChangeWaitOut) {
    ASSERT_TRUE(writeGreyPng(dir_.file("other.png"), 0));
    // A new file beside the watched one is not a change to it: the 200 ms wait runs out, returns
    // false and reports nothing.
    EXPECT_FALSE(watcher_.waitAndApply(200));
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(gNotified, 0);
}

TEST_F(WatchedImage, RemovedEntryIsNoLongerReloaded) {
    // The entry is both removed from the image list and forgotten by the watcher before the
    // rewrite, so the following 200 ms wait sees nothing to apply.
    host_.images().remove(entry_);
    watcher_.forget(entry_);
    gNotified = 0;
    ASSERT_TRUE(writeGreyPng(path_, 102));
    EXPECT_FALSE(watcher_.waitAndApply(200));
    EXPECT_EQ(gNotified, 0);
}

// A plain FileWatcher with no host: a path whose folder does not exist is refused at watch time,
// and the error names the path.
TEST(FileWatcher, AFileInAMissingFolderIsRefused) {
    standin::FileWatcher watcher;
    std::string error;
    EXPECT_FALSE(watcher.watch("/nonexistent-folder/frame.exr", &error));
    EXPECT_NE(error.find("/nonexistent-folder/frame.exr: cannot be watched"), std::string::npos) << error;
}

}  // namespace
