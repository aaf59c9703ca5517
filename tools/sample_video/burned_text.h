// The caption burned into every sample frame: channel and recorder-clock time, drawn with a small
// built-in bitmap font into the luma plane, so tests can render the expected caption themselves
// and compare it with decoded pictures.
#pragma once

#include <cstdint>
#include <string>

namespace nvrsample {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kCellWidth = kGlyphWidth + 1;  // one column of space between characters

// Where the caption lies: font pixels are `scale` x `scale` picture pixels, the first character's
// top left corner at (left, top); a dark box with a margin of one font pixel lies behind it.
struct CaptionPlace {
    int left = 32;
    int top = 32;
    int scale = 4;
};
inline constexpr CaptionPlace kCaptionPlace{};
constexpr uint8_t kCaptionInk = 235;     // luma of lit font pixels
constexpr uint8_t kCaptionPaper = 16;    // luma of the box behind them

// Whether font pixel (column, row) of `character` is lit; characters the font lacks are blank.
bool glyphPixel(char character, int column, int row);

// "CH1 2026-03-11 08:00:07 12": channel, date and time of the frame on the recorder's clock, and
// the frame's place within its second.
std::string captionText(int channel, uint64_t timeMs, int framesPerSecond);

// Draws `text` at `place` into a luma plane of width x height pixels (rows `stride` bytes apart);
// what falls outside the plane is left out.
void drawCaption(uint8_t* plane, int stride, int width, int height, const std::string& text, CaptionPlace place);

// Whether picture pixel (x, y) lies inside the caption box of a text of `length` characters.
bool insideCaptionBox(int x, int y, size_t length, CaptionPlace place);

}  // namespace nvrsample
