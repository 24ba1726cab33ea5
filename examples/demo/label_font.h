#ifndef VESK_DEMO_LABEL_FONT_H
#define VESK_DEMO_LABEL_FONT_H

// A tiny bitmap font for the contact sheet's labels: glyphs of 5 x 7 pixels for the digits, the capital
// letters, '.', '-' and the space, set 6 pixels apart. Small letters take the capitals' glyphs; any other
// character is drawn as a hollow box.

#include <string>

namespace Demo {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// The seven rows of the glyph of c, top first; in each row bit 4 is the leftmost pixel, bit 0 the rightmost.
const unsigned char* glyphRows(char c);

// The width in pixels of the text set in the font (no space after its last glyph).
int textWidth(const std::string& text);

// Whether the pixel (x, y) of the text set from (0, 0) (y down) is ink.
bool textInk(const std::string& text, int x, int y);

} // namespace Demo

#endif
