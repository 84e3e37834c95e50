/*
 * Keeps a libvterm terminal and translates between its Unicode cells and the bytes and colours of
 * a PC text screen. Feed turns the input into UTF-8 and writes it to the terminal; Cell reads one
 * cell back through ToCp437 and PcColour, and Text, Row, FindRow and Dump are all built on Cell.
 * The glyph tables serve both directions, so a byte fed in can be found again as the same byte.
 * Cursor visibility is the one thing libvterm reports by callback; the rest is asked for when
 * needed.
 */
#include "tests/support/vterm_screen.h"

#include <iconv.h>
#include <vterm.h>

#include <array>
#include <stdexcept>

namespace yulden::e2e {
namespace {

// Unicode glyphs of code page 437, bytes 128 to 255, as the C library's
// own converter gives them, so that the screen does not lean on the
// program's table.
const std::array<std::uint32_t, 128>& HighGlyphs() {
  // Built on the first use and kept, so iconv is opened once; a failure throws to whoever asked
  // for the first glyph.
  static const std::array<std::uint32_t, 128> glyphs = [] {
    std::array<std::uint32_t, 128> table{};
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP437 in iconv");
    for (std::size_t i = 0; i < table.size(); ++i) {
      char in = static_cast<char>(0x80 + i);
      unsigned char out[4] = {};
      char* inPtr = &in;
      char* outPtr = reinterpret_cast<char*>(out);
      std::size_t inLeft = 1, outLeft = sizeof out;
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
          outLeft != 0)
        throw std::runtime_error("iconv has no glyph for a CP437 byte");
      // UTF-32LE puts the lowest byte first: E9 00 00 00 is 0xE9.
      table[i] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    }
    iconv_close(cd);
    return table;
  }();
  return glyphs;
}

// The PC glyphs of bytes 1 to 31, as a BBS caller's terminal shows them; 0
// where the byte stays a control (bell, backspace, line feed, form feed,
// carriage return, escape).
constexpr std::array<std::uint32_t, 32> kLowGlyphs = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0,      0,      0x25CB, 0,
    0x2642, 0,      0,      0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0,      0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr std::uint32_t kDelGlyph = 0x2302;

// Handles code points up to 0xFFFF, which covers the low glyphs: the spade 0x2660 becomes E2 99
// A0.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code point 0 is an empty cell and returns early, so the zeros in kLowGlyphs can never match.
unsigned char ToCp437(std::uint32_t cp) {
  if (cp == 0) return ' ';
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp == kDelGlyph) return 0x7F;
  for (std::size_t i = 1; i < kLowGlyphs.size(); ++i) {
    if (kLowGlyphs[i] == cp) return static_cast<unsigned char>(i);
  }
  const auto& glyphs = HighGlyphs();
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return '?';
}

// ANSI colour index (red = 1) to the PC palette (red = 4).
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Indexes 8 to 15 are the bright colours: 9, bright red, gives 4 + 8 = 12. Direct RGB colours and
// indexes from 16 have no PC counterpart here and take the default.
int PcColour(const VTermColor& c, bool isDefault, int defaultColour) {
  if (isDefault || !VTERM_COLOR_IS_INDEXED(&c)) return defaultColour;
  int idx = c.indexed.idx;
  if (idx < 8) return kAnsiToPc[idx];
  if (idx < 16) return kAnsiToPc[idx - 8] + 8;
  return defaultColour;
}

}  // namespace

// Stands outside the unnamed namespace because VtermScreen names it as a friend, which lets it set
// cursorVisible_.
struct VtermCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<VtermScreen*>(user)->cursorVisible_ = val->boolean;
    }
    return 1;
  }
};

namespace {
// libvterm keeps the pointer to this table, so it must outlive every screen. The entries go by
// position; the fourth is the terminal property callback.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &VtermCallbacks::SetTermProp, nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char b : cp437) {
    // A control whose table entry is 0 falls through to the plain branch below and reaches
    // libvterm unchanged.
    if (b < 0x20 && kLowGlyphs[b] != 0) {
      AppendUtf8(out, kLowGlyphs[b]);
    } else if (b == 0x7F) {
      AppendUtf8(out, kDelGlyph);
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      AppendUtf8(out, HighGlyphs()[b - 0x80]);
    }
  }
  return out;
}

VtermScreen::VtermScreen(Input input) : vt_(vterm_new(kRows, kCols)), input_(input) {
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  // Feed hands over UTF-8 in both modes, so this holds for code-page-437 input too.
  vterm_set_utf8(vt_, 1);
  VTermState* state = vterm_obtain_state(vt_);
  vterm_state_set_bold_highbright(state, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  // Registers `this` with libvterm, so the object must stay at its address; copying is deleted.
  vterm_screen_set_callbacks(screen, &kScreenCallbacks, this);
  vterm_screen_reset(screen, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) {
  std::string utf8 = input_ == Input::kCp437 ? Cp437ToUtf8(bytes) : std::string(bytes);
  if (!utf8.empty()) vterm_input_write(vt_, utf8.data(), utf8.size());
  vterm_screen_flush_damage(vterm_obtain_screen(vt_));
}

ScreenCell VtermScreen::Cell(int row, int col) const {
  ScreenCell out;
  // A place off the screen reads as a default cell, a blank in 7 on 0.
  if (row < 1 || row > kRows || col < 1 || col > kCols) return out;
  VTermScreenCell cell{};
  VTermPos pos{row - 1, col - 1};
  if (!vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell)) return out;
  out.codePoint = cell.chars[0] == 0 ? ' ' : cell.chars[0];
  out.ch = ToCp437(cell.chars[0]);
  bool bold = cell.attrs.bold;
  out.fg = PcColour(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), 7);
  // Bold may already have brightened the colour inside libvterm; the test keeps it from being
  // raised twice. Bold on the default foreground gives 7 + 8 = 15.
  if (bold && out.fg < 8) out.fg += 8;
  out.bg = PcColour(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), 0);
  // Swapped last, so that bold reverse text carries its brightness into the background: 15 on 0
  // becomes 0 on 15.
  if (cell.attrs.reverse) std::swap(out.fg, out.bg);
  out.blink = cell.attrs.blink;
  return out;
}

// Stops at the right edge, so the result can be shorter than `len`: 10 cells from column 76 give
// 5.
std::string VtermScreen::Text(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= kCols; ++c) {
    out += static_cast<char>(Cell(row, c).ch);
  }
  return out;
}

std::string VtermScreen::Row(int row) const {
  std::string text = Text(row, 1, kCols);
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
int VtermScreen::FindRow(std::string_view text) const {
  for (int r = 1; r <= kRows; ++r) {
    if (Text(r, 1, kCols).find(text) != std::string::npos) return r;
  }
  return 0;
}

std::string VtermScreen::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    if (r < 10) out += ' ';
    out += std::to_string(r);
    out += '|';
    out += Row(r);
    out += '\n';
  }
  return out;
}

// libvterm counts from 0, this class from 1.
CursorPos VtermScreen::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

}  // namespace yulden::e2e
