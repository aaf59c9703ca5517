// A 5 x 7 font of the characters the caption needs, one row per byte (bit 4 is the left column).
#include "burned_text.h"

#include <cstdio>

#include "nvrmedia/recorder_clock.h"

namespace nvrsample {
namespace {

// One character of the font: rows[r] is row r from the top, and only the low five bits are used.
// Bit 4 is the leftmost column and bit 0 the rightmost.
struct Glyph {
    char character;
    uint8_t rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
};


// Sets every pixel of a size[0] x size[1] rectangle, with its top left corner at (left, top), to
// value. Each pixel is tested against width x height on its own, so a rectangle that is partly or
// wholly off the plane writes only the pixels inside it.
void fillRectangle(uint8_t* plane, int stride, int width, int height, int left, int top, int size[2], uint8_t value) {
    for (int y = top; y < top + size[1]; ++y)
        for (int x = left; x < left + size[0]; ++x)
            if (x >= 0 && y >= 0 && x < width && y < height) plane[static_cast<size_t>(y) * stride + x] = value;
}

}  // namespace

// A column or row outside the 5 x 7 cell reads as unlit before the font is searched at all.
bool glyphPixel(char character, int column, int row) {
    if (column < 0 || column >= kGlyphWidth || row < 0 || row >= kGlyphHeight) return false;
    // Linear search of kGlyphs, and the first entry with the character wins. Column c reads bit (4
    // - c), so a row value with bits 4 and 0 set lights columns 0 and 4.
    for (const Glyph& glyph : kGlyphs)
        if (glyph.character == character) return (glyph.rows[row] >> (kGlyphWidth - 1 - column)) & 1;
    return false;
}

std::string captionText(int channel, uint64_t timeMs, int framesPerSecond) {
    const uint64_t seconds = timeMs / 1000;
    // The whole days since time zero give the date, and the remaining seconds give the time of
    // day. For example, 28807 seconds into the day print as 08:00:07.
    const nvrmedia::CivilDate date = nvrmedia::civilFromDays(static_cast<int64_t>(seconds / 86400));
    const uint64_t ofDay = seconds % 86400;
    // Frame within the second: 480 ms past the second at 25 fps gives 480 * 25 / 1000 = 12.
    // Multiplying before dividing keeps exact frame numbers for 40 ms steps.
    const uint64_t frame = timeMs % 1000 * framesPerSecond / 1000;
    char text[64];
    // snprintf stops at 63 characters. The year goes through long long, so %04lld matches its type
    // and pads it to at least four digits.
    std::snprintf(text, sizeof text, "CH%d %04lld-%02u-%02u %02u:%02u:%02u %02u", channel, static_cast<long long>(date.year),
                  date.month, date.day,
                  static_cast<unsigned>(ofDay / 3600), static_cast<unsigned>(ofDay / 60 % 60),
                  static_cast<unsigned>(ofDay % 60), static_cast<unsigned>(frame));
    return text;
}

void drawCaption(uint8_t* plane, int stride, int width, int height, const std::string& text, CaptionPlace place) {
    const int scale = place.scale;
    // Box width is n cells of kCellWidth font pixels plus one font pixel of left margin, and the
    // last cell's blank column serves as the right margin. Box height is the glyph plus one font
    // pixel above and below. For 26 characters at scale 4 the box is 26 * 6 * 4 + 4 = 628 by 36
    // picture pixels.
    int box[2] = {static_cast<int>(text.size()) * kCellWidth * scale + scale, (kGlyphHeight + 2) * scale};
    // The box is painted first, so the glyph dots drawn afterwards land on top of it.
    fillRectangle(plane, stride, width, height, place.left - scale, place.top - scale, box, kCaptionPaper);
    int dot[2] = {scale, scale};
    // Characters the font lacks, such as the space, leave their cell as bare box.
    for (size_t index = 0; index < text.size(); ++index)
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (glyphPixel(text[index], column, row))
                    fillRectangle(plane, stride, width, height,
                                  place.left + (static_cast<int>(index) * kCellWidth + column) * scale,
                                  place.top + row * scale, dot, kCaptionInk);
}

// Matches the rectangle drawCaption fills: x from left - scale up to left + length * kCellWidth *
// scale, y from top - scale up to top + (kGlyphHeight + 1) * scale, with the right and bottom
// edges excluded.
bool insideCaptionBox(int x, int y, size_t length, CaptionPlace place) {
    const int scale = place.scale;
    return x >= place.left - scale && x < place.left + static_cast<int>(length) * kCellWidth * scale &&
           y >= place.top - scale && y < place.top + (kGlyphHeight + 1) * scale;
}

}  // namespace nvrsample
