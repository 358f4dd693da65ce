// The demo screens and their once-a-second redraw.
#include "agent/demo.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "agent/bitmap.hpp"
#include "agent/text_screen.hpp"
#include "pc/host.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

struct demo_state {
    std::string station;
    pc::duration started{};
    pc::event_id timer = 0;
};
demo_state demo;

// Attributes of the text demo: colour modes and monochrome mode 7.
struct text_look {
    std::uint8_t title, label, value, frame, ball, bar, status;
};
constexpr text_look colour_look{0x1F, 0x0E, 0x0F, 0x0B, 0x0C, 0x0A, 0x70};
constexpr text_look mono_look{0x70, 0x0F, 0x07, 0x07, 0x0F, 0x07, 0x70};

std::string two_digits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string clock_text(const demo_moment& m) {
    return two_digits(m.hour) + ":" + two_digits(m.minute) + ":" + two_digits(m.second);
}

// A position that runs from 0 to span - 1 and back, one step a second.
int bounce(unsigned counter, int span) {
    if (span <= 1) return 0;
    const int period = 2 * (span - 1);
    const int p = static_cast<int>(counter % static_cast<unsigned>(period));
    return p < span ? p : period - p;
}

void draw_frame(int left, int top, int width, int height, std::uint8_t attribute) {
    // Double-line box in code page 437.
    put_cell(left, top, 0xC9, attribute);
    put_cell(left + width - 1, top, 0xBB, attribute);
    put_cell(left, top + height - 1, 0xC8, attribute);
    put_cell(left + width - 1, top + height - 1, 0xBC, attribute);
    fill_cells(left + 1, top, width - 2, 0xCD, attribute);
    fill_cells(left + 1, top + height - 1, width - 2, 0xCD, attribute);
    for (int row = top + 1; row < top + height - 1; ++row) {
        put_cell(left, row, 0xBA, attribute);
        put_cell(left + width - 1, row, 0xBA, attribute);
    }
}

void draw_colour_samples(int row, bool wide) {
    put_text(2, row, "Colours", 0x07);
    const std::string_view block = wide ? "\xDB\xDB" : "\xDB";
    for (int c = 0; c < 16; ++c)
        put_text(12 + c * static_cast<int>(block.size()), row, block, static_cast<std::uint8_t>(c));
    put_text(2, row + 1, "Paper", 0x07);
    const std::string_view sample = wide ? " Aa " : " A ";
    for (int c = 0; c < 8; ++c)
        put_text(12 + c * static_cast<int>(sample.size()), row + 1, sample,
                 static_cast<std::uint8_t>(c << 4 | (c == 7 ? 0 : 15)));
    put_text(2, row + 2, "Blink", 0x07);
    put_text(12, row + 2, " blinking ", 0xCE);
}

void draw_mono_samples(int row) {
    put_text(2, row, "Normal", 0x07);
    put_text(12, row, "Bright", 0x0F);
    put_text(22, row, "Underline", 0x01);
    put_text(2, row + 1, "Reverse", 0x70);
    put_text(12, row + 1, "Blink", 0x87);
    put_text(22, row + 1, "Invisible:", 0x07);
    put_text(33, row + 1, "secret", 0x00);
}

void draw_text_demo(const demo_moment& m, std::string_view station, bool mono) {
    const text_look& look = mono ? mono_look : colour_look;
    const int columns = text_columns();
    const int rows = text_rows();
    fill_cells(0, 0, columns, ' ', look.title);
    put_text(1, 0, columns >= 80 ? "Kestro demo workstation" : "Kestro demo", look.title);
    put_text(columns - 9, 0, clock_text(m), look.title);

    put_text(2, 2, "Station", look.label);
    put_text(12, 2, station, look.value);
    put_text(2, 3, "Clock", look.label);
    put_text(12, 3, clock_text(m), look.value);
    put_text(2, 4, "Counter", look.label);
    char counter[16];
    std::snprintf(counter, sizeof counter, "%06u", m.counter);
    put_text(12, 4, counter, look.value);

    if (mono) draw_mono_samples(6);
    else draw_colour_samples(6, columns >= 80);

    // A ball bouncing inside a frame, one cell a second.
    const int frame_top = 10, frame_width = columns - 4;
    draw_frame(2, frame_top, frame_width, 3, look.frame);
    fill_cells(3, frame_top + 1, frame_width - 2, ' ', 0x07);
    put_cell(3 + bounce(m.counter, frame_width - 2), frame_top + 1, 0x02, look.ball);

    put_text(2, 14, "Code page 437", look.label);
    for (int i = 0; i < 32 && 2 + i < columns; ++i) put_cell(2 + i, 15, static_cast<std::uint8_t>(0xB0 + i), 0x07);
    for (int i = 0; i < 32 && 2 + i < columns; ++i) put_cell(2 + i, 16, static_cast<std::uint8_t>(0xE0 + i), 0x07);

    // A bar that fills over a minute.
    const int bar_width = columns - 4;
    const int filled = static_cast<int>(m.second) * bar_width / 60;
    fill_cells(2, 19, bar_width, 0xB0, look.bar);
    fill_cells(2, 19, filled, 0xDB, look.bar);

    fill_cells(0, rows - 1, columns, ' ', look.status);
    put_text(1, rows - 1, columns >= 80 ? "Every second: the clock, the counter, the ball and the cursor move."
                                         : "Clock, counter, ball, cursor move.",
             look.status);

    // The cursor walks along row 21.
    pc::set_cursor_position(static_cast<std::uint8_t>(m.counter % static_cast<unsigned>(columns)), 21);
}

void draw_picture_demo(const demo_moment& m) {
    const int height = bitmap_height();
    fill_rect(0, 0, bitmap_width, height, false);
    // Border, a checkerboard, rings and a bar that sweeps across.
    fill_rect(0, 0, bitmap_width, 4, true);
    fill_rect(0, height - 4, bitmap_width, 4, true);
    fill_rect(0, 0, 4, height, true);
    fill_rect(bitmap_width - 4, 0, 4, height, true);
    for (int y = 20; y < 140; ++y)
        for (int x = 460; x < 620; ++x) set_pixel(x, y, ((x / 16) + (y / 16)) % 2 == 0);
    for (int r = 10; r <= 100; r += 15) draw_circle(130, height / 2, r);
    const int bar_x = 8 + bounce(m.counter, 40) * 15;
    fill_rect(bar_x, height - 40, 12, 28, true);
    draw_digits(250, height / 2 - 60, clock_text(m), 6);
    char counter[16];
    std::snprintf(counter, sizeof counter, "%06u", m.counter % 1000000);
    draw_digits(290, height / 2 + 20, counter, 4);
}

demo_moment moment_now() {
    demo_moment m;
    const pc::duration since = pc::current_host().now() - demo.started;
    m.counter = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    m.hour = local.tm_hour;
    m.minute = local.tm_min;
    m.second = local.tm_sec;
    return m;
}

void redraw_and_reschedule() {
    draw_demo(moment_now(), demo.station);
    // Next redraw at the start of the next whole second of the demo's run.
    const pc::duration since = pc::current_host().now() - demo.started;
    const auto next = std::chrono::duration_cast<std::chrono::seconds>(since) + std::chrono::seconds(1);
    demo.timer = pc::call_at(demo.started + next, redraw_and_reschedule);
}

}  // namespace

void draw_demo(const demo_moment& moment, std::string_view station) {
    const pc::mode_geometry g = pc::geometry_of(pc::current_mode());
    if (!g.shown) return;  // a mode that the display cannot show: nothing to draw
    if (g.graphics) draw_picture_demo(moment);
    else draw_text_demo(moment, station, g.monochrome);
}

void start_demo(std::uint8_t mode, std::string station) {
    reset_demo();
    demo.station = std::move(station);
    demo.started = pc::current_host().now();
    pc::set_mode(mode);
    pc::set_cursor_shape(6, 7);
    redraw_and_reschedule();
}

void reset_demo() {
    if (demo.timer) pc::cancel_call(demo.timer);
    demo = {};
}

}  // namespace agent
