// The run-time console library: an output window on the colour text screen, the current colour,
// and writes that wrap and scroll inside the window. The cursor is the BIOS cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

struct text_info {
    std::uint8_t winleft = 1, wintop = 1, winright = 80, winbottom = 25;  // absolute, 1-based
    std::uint8_t attribute = 0x07;  // current colour
    std::uint8_t normattr = 0x07;   // colour at start-up
    std::uint8_t currmode = 3;
    std::uint8_t screenheight = 25, screenwidth = 80;
    std::uint8_t curx = 1, cury = 1;  // cursor, relative to the window
};

void window(int left, int top, int right, int bottom);  // ignored off screen or inverted
void gotoxy(int x, int y);                              // ignored outside the window
void clrscr();
void textcolor(int colour);      // colour = (colour & 0x70) | (c & 0x8F)
void textbackground(int colour); // colour = (colour & 0x8F) | ((c << 4) & 0x70)
void textattr(int attribute);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int cputs(std::string_view text);
void gettextinfo(text_info& info);
int wherex();
int wherey();
// Absolute rectangles of (character, attribute) pairs, row by row. Cells off screen are skipped:
// gettext copies nothing for them, puttext writes nothing for them.
int gettext(int left, int top, int right, int bottom, void* destination);
int puttext(int left, int top, int right, int bottom, const void* source);

// Back to the state at program start: the whole screen, light grey on black.
void reset_conio();

}  // namespace pc
