// Writes seed payloads for the frame scanner fuzzer: a head, then frames of the layout with junk
// between some of them, fed in different piece sizes (the first two bytes).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "nvrmedia/frame_layout.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_frame_seeds DIR\n");
        return 2;
    }
    for (int seed = 0; seed < 4; ++seed) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(seed * 31), static_cast<uint8_t>(seed)};
        bytes.resize(bytes.size() + 128, 0x11);
        for (uint32_t number = 0; number < 6; ++number) {
            const auto kind = number % 3 == 0 ? nvrmedia::FrameKind::Key : nvrmedia::FrameKind::Video;
            std::optional<nvrmedia::PictureFacts> picture;
            if (kind == nvrmedia::FrameKind::Key) picture = nvrmedia::PictureFacts{320, 240, 25, nvrmedia::Codec::H264};
            std::vector<uint8_t> unit(40 + 97 * number * (seed + 1), static_cast<uint8_t>(number));
            const auto frame = nvrmedia::encodeFrame({1 + seed, kind, 1000 + 40 * number, number, picture}, unit);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
            if (number == 2) bytes.insert(bytes.end(), 5, 'd');
        }
        std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(seed), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
