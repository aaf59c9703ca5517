// Smooth patterns with large shapes: they keep the kept streams small at a quality where the
// caption stays sharp.
#include "test_patterns.h"

#include <algorithm>
#include <cmath>

namespace nvrsample {
namespace {

struct Colour {
    uint8_t red, green, blue;
};

void put(uint8_t* rgb, int stride, int x, int y, Colour colour) {
    uint8_t* pixel = rgb + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
    pixel[0] = colour.red;
    pixel[1] = colour.green;
    pixel[2] = colour.blue;
}

uint8_t clampByte(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); }

// Channel 1: eight colour bars sliding left, eight pixels a frame.
void paintBars(int frameIndex, uint8_t* rgb, int stride, int width, int height) {
    static constexpr Colour bars[] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    const int barWidth = width / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(rgb, stride, x, y, bars[((x + 8 * frameIndex) / barWidth) % 8]);
}

// Channel 2: an orange box bouncing over a dark blue gradient.
void paintBox(int frameIndex, uint8_t* rgb, int stride, int width, int height) {
    const int size = 200;
    const int spanX = width - size, spanY = height - size;
    const int travelX = (frameIndex * 11) % (2 * spanX), travelY = (frameIndex * 7) % (2 * spanY);
    const int left = travelX < spanX ? travelX : 2 * spanX - travelX;
    const int top = travelY < spanY ? travelY : 2 * spanY - travelY;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inBox = x >= left && x < left + size && y >= top && y < top + size;
            put(rgb, stride, x, y, inBox ? Colour{240, 140, 20} : Colour{20, 30, static_cast<uint8_t>(60 + y * 120 / height)});
        }
}

// Channel 3: green rings around a centre that circles the picture, moving outwards.
void paintZonePlate(int frameIndex, uint8_t* rgb, int stride, int width, int height) {
    const double turn = frameIndex * 0.03;
    const double centreX = width / 2.0 + 200 * std::cos(turn), centreY = height / 2.0 + 120 * std::sin(turn);
    const double rate = 1.0e-4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - centreX, dy = y - centreY;
            const double wave = std::cos(rate * (dx * dx + dy * dy) - 0.25 * frameIndex);
            put(rgb, stride, x, y, {40, clampByte(128 + 100 * wave), clampByte(90 + 40 * wave)});
        }
}

// Channel 4: a diagonal colour sweep turning through the hues, with a bright band crossing it.
void paintSweep(int frameIndex, uint8_t* rgb, int stride, int width, int height) {
    const double phase = frameIndex * 0.08;
    const int band = (frameIndex * 16) % (width + height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double position = (x + y) / static_cast<double>(width + height) * 6.283 + phase;
            const bool inBand = std::abs(x + y - band) < 40;
            const double lift = inBand ? 80 : 0;
            put(rgb, stride, x, y,
                {clampByte(128 + 100 * std::sin(position) + lift), clampByte(128 + 100 * std::sin(position + 2.094) + lift),
                 clampByte(128 + 100 * std::sin(position + 4.189) + lift)});
        }
}

}  // namespace

void paintTestPattern(int channel, int frameIndex, uint8_t* rgb, int stride, int width, int height) {
    switch (channel) {
    case 1: paintBars(frameIndex, rgb, stride, width, height); break;
    case 2: paintBox(frameIndex, rgb, stride, width, height); break;
    case 3: paintZonePlate(frameIndex, rgb, stride, width, height); break;
    default: paintSweep(frameIndex, rgb, stride, width, height); break;
    }
}

}  // namespace nvrsample
