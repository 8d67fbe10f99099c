/*
 * Decides how each rune appears on a terminal and how many cells it takes. GlyphOf classifies a
 * rune as printable, combining or escaped. AdvanceCells and ShownRow walk the same runes through
 * the same Place step, so the predicted cursor spot and the bytes drawn keep in step. Both use a
 * shortcut for plain printable ASCII, where each rune is one cell. DisplayWidth and
 * PrefixWithinCells measure text that has already been escaped, without escaping it.
 */
#include "cli/prompt/glyph.h"

#include <utf8proc.h>

#include "common/format.h"
#include "common/utf8.h"

namespace halvane::prompt {
namespace {

int CharWidth(char32_t c) {
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  // A negative width from utf8proc counts as one cell.
  return w < 0 ? 1 : w;
}

bool IsCaretControl(char32_t c) { return c < 0x20 || c == 0x7F; }

std::string EscapeForm(char32_t c) {
  // Control codes take their caret form, for example 0x1B as "^[", and DEL shows as "^?". Other
  // unsafe runes take a hex form such as "<U+202E>".
  if (IsCaretControl(c)) return {'^', static_cast<char>(c == 0x7F ? '?' : c + 0x40)};
  return common::Format("<U+{:04X}>", static_cast<uint32_t>(c));
}

}  // namespace

Glyph GlyphOf(char32_t c, bool after_base) {
  Glyph g;
  if (!common::IsUnsafeToShow(c)) {
    g.cells = CharWidth(c);
    if (g.cells > 0) return g;
    // A printable rune with no width combines only after a base. At the start of a line or after
    // an escape it falls through and is escaped.
    if (after_base) {
      g.combines = true;
      return g;
    }
  }
  g.escaped = true;
  // The escape form is all ASCII, so its byte length is its cell count.
  g.cells = static_cast<int>(EscapeForm(c).size());
  return g;
}

std::vector<Glyph> LineGlyphs(std::u32string_view line) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(line.size());
  bool base = false;
  for (char32_t c : line) {
    glyphs.push_back(GlyphOf(c, base));
    // A combining mark is not escaped, so the following rune still sees a base.
    base = !glyphs.back().escaped;  // a printable rune, or a mark on one
  }
  return glyphs;
}

bool BaseBefore(std::u32string_view line, size_t n) {
  bool base = false;
  for (size_t i = 0; i < n && i < line.size(); ++i) base = !GlyphOf(line[i], base).escaped;
  return base;
}

namespace {

bool IsPlainAscii(std::u32string_view runes) {
  for (char32_t c : runes) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Moves `at` past one glyph; true when a wide glyph went to the next row.
bool Place(const Glyph& g, int64_t w, CellSpot& at) {
  // A combining mark takes no cell and does not move the spot.
  if (g.cells == 0) return false;
  bool wrapped = false;
  // Only a wide printable glyph is moved whole to the next row; each cell of an escape is ASCII
  // and wraps on its own. The x > 0 test keeps a glyph wider than the row from wrapping forever.
  if (!g.escaped && at.x > 0 && at.x + g.cells > w) {
    at.x = 0;
    ++at.y;
    wrapped = true;
  }
  at.x += g.cells;
  // A glyph ending at the margin carries to the next row: with w 10 and x 9, one more cell gives x
  // 0 on the next row.
  at.y += at.x / w;
  at.x %= w;
  return wrapped;
}

}  // namespace

CellSpot AdvanceCells(std::u32string_view runes, bool after_base, int64_t x0, int64_t w) {
  if (IsPlainAscii(runes)) {
    // Example: starting at column 78 of 80, five runes reach cell 83, which is column 3 of the
    // next row.
    const int64_t c = x0 + static_cast<int64_t>(runes.size());
    return {c % w, c / w};
  }
  CellSpot at{x0 % w, x0 / w};
  bool base = after_base;
  for (char32_t r : runes) {
    const Glyph g = GlyphOf(r, base);
    base = !g.escaped;
    Place(g, w, at);
  }
  return at;
}

std::string ShownRow(std::u32string_view runes, bool after_base, int64_t x0, int64_t w) {
  std::string out;
  out.reserve(runes.size());
  if (IsPlainAscii(runes)) {
    for (char32_t c : runes) out.push_back(static_cast<char>(c));
    return out;
  }
  CellSpot at{x0 % w, x0 / w};
  bool base = after_base;
  for (char32_t c : runes) {
    const Glyph g = GlyphOf(c, base);
    base = !g.escaped;
    // The erase goes out before the glyph, while the terminal cursor still sits on the old row, so
    // it clears the cells the wide glyph skipped.
    if (Place(g, w, at)) out += "\x1b[K";
    if (g.escaped) {
      out += EscapeForm(c);
    } else {
      common::AppendUtf8(out, c);
    }
  }
  return out;
}

size_t DisplayWidth(std::string_view utf8) {
  size_t cells = 0;
  size_t len = 1;
  for (size_t pos = 0; pos < utf8.size(); pos += len) {
    // Nothing is escaped here; each decoded rune adds its utf8proc width, and zero-width runes add
    // nothing.
    cells += static_cast<size_t>(CharWidth(common::DecodeUtf8At(utf8, pos, &len)));
  }
  return cells;
}

size_t PrefixWithinCells(std::string_view utf8, size_t cells) {
  size_t used = 0;
  size_t len = 1;
  size_t pos = 0;
  for (; pos < utf8.size(); pos += len) {
    const size_t w = static_cast<size_t>(CharWidth(common::DecodeUtf8At(utf8, pos, &len)));
    // Stops before the first character that would exceed the limit. A zero-width character right
    // at the limit still fits, and the result is a byte offset.
    if (used + w > cells) break;
    used += w;
  }
  return pos;
}

}  // namespace halvane::prompt
