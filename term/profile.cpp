// Terminal capabilities from the environment and terminfo.
#include "term/profile.hpp"

extern "C" {
#include <unibilium.h>
}

#include <cstdlib>
#include <memory>
#include <string_view>

namespace term {
namespace {

struct unibi_deleter {
    void operator()(unibi_term* t) const { unibi_destroy(t); }
};
using terminfo = std::unique_ptr<unibi_term, unibi_deleter>;

bool has_extended_flag(const unibi_term* t, std::string_view name) {
    for (std::size_t i = 0; i < unibi_count_ext_bool(t); ++i) {
        if (name == unibi_get_ext_bool_name(t, i)) return unibi_get_ext_bool(t, i);
    }
    return false;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

const char* string_cap(const unibi_term* t, unibi_string s) {
    const char* v = unibi_get_str(t, s);
    return v && *v ? v : nullptr;
}

}  // namespace

terminal_profile profile_for(const char* term, const char* colorterm, bool force_16_colours) {
    const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
    return profile_for(term, colorterm, force_16_colours, multiplexed);
}

terminal_profile profile_for(const char* term, const char* colorterm, bool force_16_colours, bool multiplexed) {
    terminal_profile p;
    p.termtype = term && *term ? term : "";
    terminfo info(p.termtype.empty() ? nullptr : unibi_from_term(p.termtype.c_str()));
    if (!info) {
        // An unknown type: nearly every terminal in use today understands what xterm does.
        p.fallback = true;
        p.termtype = "xterm";
        info.reset(unibi_from_term("xterm"));
    } else if (!string_cap(info.get(), unibi_cursor_address)) {
        p.usable = false;
        return p;
    }
    const std::string_view name = p.termtype;

    const std::string_view ct = colorterm ? colorterm : "";
    const bool rgb = ct == "truecolor" || ct == "24bit" ||
                     (info && (has_extended_flag(info.get(), "RGB") || has_extended_flag(info.get(), "Tc")));
    const int colours = info ? unibi_get_num(info.get(), unibi_max_colors) : 8;
    if (rgb && !force_16_colours) p.depth = colour_depth::truecolour;
    else if (colours >= 16) p.depth = colour_depth::ansi16;
    else p.depth = colour_depth::ansi8;

    if (starts_with(name, "linux")) p.shape = cursor_shape_control::linux_vt;
    else if (starts_with(name, "vt") || starts_with(name, "ansi")) p.shape = cursor_shape_control::none;

    p.alternate_screen = p.fallback || (info && string_cap(info.get(), unibi_enter_ca_mode));
    if (info) {
        // The painter writes these in their ECMA-48 forms, which is what every terminal that
        // lists them uses; only whether the terminal has them is taken from its description.
        p.output.background_colour_erase = unibi_get_bool(info.get(), unibi_back_color_erase);
        p.output.erase_chars = string_cap(info.get(), unibi_erase_chars) != nullptr;
        p.output.repeat_char = string_cap(info.get(), unibi_repeat_char) != nullptr;
        // A terminal that has rep as xterm defines it repeats whatever character came last;
        // a multiplexer between may not (and its own terminal types list no rep).
        p.output.repeat_any_char = p.output.repeat_char && !multiplexed;
        if (const char* on = string_cap(info.get(), unibi_keypad_xmit)) p.keypad_on = on;
        if (const char* off = string_cap(info.get(), unibi_keypad_local)) p.keypad_off = off;
    }
    return p;
}

}  // namespace term
