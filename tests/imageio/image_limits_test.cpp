// The per-image pixel limit and the memory budget of a command: their
// options, their messages, and images refused once the budget is spent.
#include <gtest/gtest.h>

#include "host/imageio/image_files.h"
#include "host/imageio/image_limits.h"
#include "tests/support/host_test_support.h"

namespace {

using standin::ImageLimits;

// Each case runs takeLimitOptions on its own copy of the arguments. A refused case has only its
// message checked. An accepted case has both limits checked, and also the arguments left once the
// options are taken out, with options allowed before or after a file.
TEST(ImageLimits, OptionsAreTakenOutOfTheArguments) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        uint64_t pixels, budget;
        std::vector<std::string> rest;
    };
    const uint64_t defaultPixels = standin::kDefaultMaxPixels, defaultBudget = standin::kDefaultMemoryBudget;
    // "3M" is 3 << 20 bytes and "2g" is 2 << 30, so the suffix may be either case; a bare number
    // counts bytes. --max-pixels takes no suffix, so "10K" is refused, as is zero. 99999999999
    // times 2^40 does not fit in 64 bits.
    const Case cases[] = {
        {{"a.png"}, true, defaultPixels, defaultBudget, {"a.png"}},
        {{"--max-pixels", "100", "a.png", "--memory-budget", "3M"}, true, 100, 3u << 20, {"a.png"}},
        {{"--memory-budget", "2g"}, true, defaultPixels, uint64_t(2) << 30, {}},
        {{"--memory-budget", "1024"}, true, defaultPixels, 1024, {}},
        {{"--max-pixels"}, false, 0, 0, {}},
        {{"--max-pixels", "0"}, false, 0, 0, {}},
        {{"--max-pixels", "10K"}, false, 0, 0, {}},
        {{"--memory-budget", "-5"}, false, 0, 0, {}},
        {{"--memory-budget", "5X"}, false, 0, 0, {}},
        {{"--memory-budget", "99999999999T"}, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // The copy is edited by takeLimitOptions, while c.args stays whole for the messages.
        std::vector<std::string> args = c.args;
        ImageLimits limits;
        std::string error;
        ASSERT_EQ(standin::takeLimitOptions(&args, &limits, &error), c.ok) << c.args[0] << " " << error;
        if (!c.ok) {
            // rfind(x, 0) == 0 means the message starts with the option name, which is the first
            // argument of every refused case.
            EXPECT_EQ(error.rfind(c.args[0], 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(limits.maxPixels, c.pixels);
        EXPECT_EQ(limits.memoryBudget, c.budget);
        EXPECT_EQ(args, c.rest);
    }
}

TEST(ImageLimits, SizesAreCheckedBeforeMemory) {
    standin::ImageReadOptions options;
    options.limits.maxPixels = 100;
    options.limits.memoryBudget = 1000;
    std::string reason;
    EXPECT_TRUE(standin::checkImageSize(10, 6, options, &reason));  // 960 bytes
    // A zero side is refused with its own reason, whatever the limits.
    EXPECT_FALSE(standin::checkImageSize(0, 5, options, &reason));
    EXPECT_EQ(reason, "no pixels (0 x 5)");
    EXPECT_FALSE(standin::checkImageSize(101, 1, options, &reason));
    EXPECT_EQ(reason, "image too large (101 x 1, over the limit of 100 pixels; --max-pixels raises it)");
    // 1000 − 100 leaves 900 bytes, under the 960 the same 10 x 6 image needs, so it is now refused
    // on memory though within 100 pixels.
    options.memoryInUse = 100;
    EXPECT_FALSE(standin::checkImageSize(10, 6, options, &reason));
    EXPECT_NE(reason.find("image too large for the memory budget (10 x 6 needs"), std::string::npos) << reason;
    // 2^40 x 2^40 is 2^80 pixels, beyond 64 bits; only the refusal is checked.
    EXPECT_FALSE(standin::checkImageSize(int64_t(1) << 40, int64_t(1) << 40, options, &reason));
}

TEST(ImageLimits, TheProgramSpendsOneBudgetOnAllImagesOfTheCommand) {
    testsupport::ScratchDir dir;
    // Each image 64 x 64: 64 KiB of float RGBA.
    std::string error;
    for (const char* name : {"a.exr", "b.exr", "c.exr"})
        ASSERT_TRUE(standin::writeExrFile(dir.file(name), testsupport::uniformImage(64, 64, 1, 1, 1), &error)) << error;
    const std::string program = std::string(STANDIN_PROGRAM) + " images ";
    // Three images of 64 KiB against 150 KiB: a and b spend 128 KiB, leaving 22 KiB, so c alone is
    // refused and the command ends with status 1.
    testsupport::RunResult result = testsupport::run(program + "--memory-budget 150K " + dir.file("a.exr") + " " +
                                                     dir.file("b.exr") + " " + dir.file("c.exr"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("a.exr  64 x 64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("b.exr  64 x 64"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(dir.file("c.exr") +
                              ": image too large for the memory budget (64 x 64 needs 64 KiB, 22 KiB of 150 KiB left"),
              std::string::npos)
        << result.out;

    // 64 x 64 is 4096 pixels, one over the limit, with the option after the file.
    result = testsupport::run(program + dir.file("a.exr") + " --max-pixels 4095");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("image too large (64 x 64, over the limit of 4095 pixels"), std::string::npos)
        << result.out;
    // An unreadable number is a usage error, status 2, unlike a refused image's 1.
    result = testsupport::run(program + dir.file("a.exr") + " --max-pixels lots");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("standin images: --max-pixels \"lots\": give a whole number"), std::string::npos)
        << result.out;
}

}  // namespace
