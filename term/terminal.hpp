// The terminal front end of the emulated PC: draws the emulated display on the Unix terminal
// the program runs in and turns the keys typed there into PC keyboard codes.
#pragma once

namespace term {

struct options {
    const char* program = "kestro";  // how messages and the size notice name the program
    int spare_bottom_rows = 0;       // PC text rows a shorter terminal may leave off at the bottom
    bool force_16_colours = false;  // the 16 ANSI colours even where 24-bit colour is offered
    bool allow_sixel = true;        // graphics modes in sixel when the terminal reports it
    bool eight_bit_meta = true;     // U+0080-U+00FF typed means Alt with the low seven bits
};

// Takes over the terminal on standard input and output — raw mode, the alternate screen, the
// PC's cursor — and installs itself as the PC's host, so that the display is drawn and keys are
// read whenever the PC idles. Every way out of the process gives the terminal back. Returns
// false, with a message on standard error, when standard input or output is not a terminal or
// the terminal cannot be driven. Calling it again once started does nothing and returns true.
bool start(const options& opts = {});

// Whether the front end runs (started and not yet shut down).
bool running();

}  // namespace term
