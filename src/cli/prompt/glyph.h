// How the line editor and the console's tables show text on a terminal, and
// how many cells it takes there.
//
// A rune of the input shows as one glyph: a printable character takes its
// width (utf8proc: 2 for CJK and most emoji, 1 for most others); a
// combining mark (a zero-width rune after a printable one on its line) takes
// no cell and is drawn onto the glyph before it; a control character shows
// as its caret form (^[, ^?) and an invisible character that could make one
// text look like another (common::IsUnsafeToShow) as <U+202E>, each cell of
// which is a plain ASCII character. A zero-width rune with nothing to attach
// to (at the start of a line, after an escape) is escaped too. So the screen
// always shows every rune of the text, and nothing of it is sent to the
// terminal raw that could change what the terminal does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::prompt {

struct Glyph {
  int cells = 1;
  bool combines = false;  // drawn onto the glyph before it
  bool escaped = false;   // shown as a caret form or <U+XXXX>
};

// The glyph of `c`, where `after_base` says whether a printable rune (with
// any marks) precedes it on its line.
Glyph GlyphOf(char32_t c, bool after_base);

// The glyphs of the runes of one line, in order.
std::vector<Glyph> LineGlyphs(std::u32string_view line);

// Whether a mark may attach after `runes[0, n)` of a line.
bool BaseBefore(std::u32string_view line, size_t n);

// A place on the screen: the column, and the row counted from where the
// text started.
struct CellSpot {
  int64_t x = 0;
  int64_t y = 0;
};

// Where the cursor stands after the glyphs of `runes`, drawn from column
// `x0` of rows `w` cells wide (`after_base` as for GlyphOf of the first). A
// glyph that ends at the margin leaves the cursor at the start of the next
// row; a wide glyph that does not fit in what is left of a row goes whole to
// the next one, as terminals draw it.
CellSpot AdvanceCells(std::u32string_view runes, bool after_base, int64_t x0, int64_t w);

// The bytes that draw `runes` from column `x0` of rows `w` cells wide. Before
// a wide glyph that goes to the next row the rest of the row is erased: the
// terminal leaves that cell as it was.
std::string ShownRow(std::u32string_view runes, bool after_base, int64_t x0, int64_t w);

// Cells that a text already safe to show (no control or hidden characters)
// takes: each character its width, combining marks none.
size_t DisplayWidth(std::string_view utf8);

// The longest beginning of such a text that fits `cells` cells, in bytes.
size_t PrefixWithinCells(std::string_view utf8, size_t cells);

}  // namespace halvane::prompt
