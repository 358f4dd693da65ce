// The key decoder's set-up: libtickit's terminal built for decoding only (its output dropped,
// since the front end writes the terminal itself) with the terminfo hook that shapes its keys.
#include "term/key_decoder.hpp"

#include <tickit.h>

#include <array>
#include <cstdlib>

namespace term {
namespace {

struct fallback {
    std::string_view name;
    const char* value;
};
constexpr std::array<fallback, 18> ansi_fallbacks = {{
    {"cursor_address", "\x1b[%i%p1%d;%p2%dH"}, {"parm_up_cursor", "\x1b[%p1%dA"},
    {"parm_down_cursor", "\x1b[%p1%dB"},       {"parm_right_cursor", "\x1b[%p1%dC"},
    {"parm_left_cursor", "\x1b[%p1%dD"},       {"parm_ich", "\x1b[%p1%d@"},
    {"parm_dch", "\x1b[%p1%dP"},               {"parm_insert_line", "\x1b[%p1%dL"},
    {"parm_delete_line", "\x1b[%p1%dM"},       {"erase_chars", "\x1b[%p1%dX"},
    {"clear_screen", "\x1b[H\x1b[2J"},         {"change_scroll_region", "\x1b[%i%p1%d;%p2%dr"},
    {"set_attributes", "\x1b[0%?%p1%p3%|%t;7%;%?%p2%t;4%;%?%p4%t;5%;%?%p6%t;1%;m"},
    {"exit_attribute_mode", "\x1b[m"},         {"set_a_foreground", "\x1b[3%p1%dm"},
    {"set_a_background", "\x1b[4%p1%dm"},      {"cursor_normal", "\x1b[?25h"},
    {"cursor_invisible", "\x1b[?25l"},
}};

const char* hook_function(const char* name, const char* value, void*) {
    return key_decoder::terminfo_string(name, value);
}
constexpr TickitTermBuilder::TickitTerminfoHook terminfo_hook{hook_function, nullptr};

void discard_output(TickitTerm*, const char*, std::size_t, void*) {}

}  // namespace

const char* key_decoder::terminfo_string(const char* name, const char* value) {
    const std::string_view n = name;
    if (n.substr(0, 5) == "key_f" && std::atoi(name + 5) >= 13) return nullptr;
    if (value) return value;
    for (const auto& f : ansi_fallbacks) {
        if (f.name == n) return f.value;
    }
    return nullptr;
}

std::unique_ptr<key_decoder> key_decoder::for_terminal(const std::string& termtype, key_handler on_key) {
    TickitTermBuilder builder{};
    builder.termtype = termtype.c_str();
    builder.open = TickitTermBuilder::TICKIT_NO_OPEN;
    builder.output_func = discard_output;
    builder.ti_hook = &terminfo_hook;
    TickitTerm* t = tickit_term_build(&builder);
    if (!t) return nullptr;
    tickit_term_set_utf8(t, true);
    return std::make_unique<key_decoder>(private_tag{}, t, std::move(on_key));
}

key_decoder::key_decoder(private_tag, TickitTerm* t, key_handler on_key) : tickit_(t), on_key_(std::move(on_key)) {
    tickit_term_bind_event(tickit_, TICKIT_TERM_ON_KEY, TickitBindFlags(0),
                           [](TickitTerm* term, TickitEventFlags flags, void* info, void* user) {
                               return on_tickit_key(term, static_cast<int>(flags), info, user);
                           },
                           this);
}

key_decoder::~key_decoder() { tickit_term_unref(tickit_); }

int key_decoder::on_tickit_key(TickitTerm*, int flags, void* info, void* user) {
    if (!(flags & TICKIT_EV_FIRE)) return 0;
    auto* self = static_cast<key_decoder*>(user);
    const auto* k = static_cast<const TickitKeyEventInfo*>(info);
    self->on_key_(key_event{k->type == TICKIT_KEYEV_TEXT, k->str ? k->str : "", k->mod});
    return 1;
}

void key_decoder::push(std::string_view bytes) {
    if (!bytes.empty()) tickit_term_input_push_bytes(tickit_, bytes.data(), bytes.size());
}

int key_decoder::pending_timeout_ms() { return tickit_term_input_check_timeout_msec(tickit_); }

}  // namespace term
