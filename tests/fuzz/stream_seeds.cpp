// Writes the seed corpus of the display protocol's fuzz target: one file
// per client pattern and one per packet type, from the tests' client.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/stream/stream_client.h"

using namespace streamtest;

namespace {

// Writes the packets back to back with nothing between them, as the stream target reads them by
// each packet's own length. Success is judged only by fclose returning 0.
bool write(const std::string& path, const std::vector<Bytes>& packets) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    for (const Bytes& p : packets) std::fwrite(p.data(), 1, p.size(), file);
    return std::fclose(file) == 0;
}

}  // namespace

// Exits 2 on a wrong argument count, 1 at the first seed that cannot be written, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_stream_seeds FOLDER\n");
        return 2;
    }
    // The folder is not created here, so if it is missing the first fopen fails.
    const std::string folder = argv[1];
    // One 20 x 12 frame is shared by both client patterns.
    const Frame small = testFrame(20, 12);
    const std::vector<std::pair<std::string, std::vector<Bytes>>> seeds = {
        {"pbrt", pbrtPattern("pbrt", small, 2)},
        {"tevclient", tevclientPattern("tev", small, "", "tev")},
        {"open", {openImage(true, "a.exr:beauty"), openImageV2(false, "b.exr", "R"), reloadImage(true, "a.exr")}},
        {"grey",
         {createImage(true, "g", 3, 2, {"Y"}), updateImageV2(false, "g", {"Y"}, 0, 0, 3, 2, {1, 2, 3, 4, 5, 6})}},
        {"layers",
         {createImage(false, "l", 2, 2, {"beauty.R", "beauty.G", "Z", "beauty.A"}),
          updateImageV3(false, "l", {"Z", "beauty.G"}, 1, 0, 1, 2, {1, 0}, {2, 2}, {0.5f, 1, 2, 3}),
          vectorGraphics(false, "l", false, {{13, {1, 2, 3, 4, 5, 6}}, {20, {1, 2, 3, 4, 5, 6, 7, 8}}}),
          closeImage("l")}},
    };
    // Each name becomes one file directly in the folder.
    for (const auto& [name, packets] : seeds)
        if (!write(folder + "/" + name, packets)) {
            std::fprintf(stderr, "%s/%s: cannot be written\n", folder.c_str(), name.c_str());
            return 1;
        }
    return 0;
}
