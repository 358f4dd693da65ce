// The key decoder: libtickit's terminfo-driven decoder, set up for the terminal type, turning
// the bytes a terminal sends into named keys and typed characters.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "term/keys.hpp"

typedef struct TickitTerm TickitTerm;

namespace term {

class key_decoder {
public:
    using key_handler = std::function<void(const key_event&)>;

    // A decoder for `termtype`, or nothing when libtickit knows no such terminal.
    static std::unique_ptr<key_decoder> for_terminal(const std::string& termtype, key_handler on_key);
    ~key_decoder();
    key_decoder(const key_decoder&) = delete;
    key_decoder& operator=(const key_decoder&) = delete;

    // Feeds bytes read from the terminal; each complete key goes to the handler.
    void push(std::string_view bytes);
    // Milliseconds until a lone Escape (the start of a sequence, or the key itself) is given up
    // waiting for the rest, or -1 when nothing is pending. Hands out the Escape when it is due.
    int pending_timeout_ms();

    // What the decoder is told a terminfo string is: function keys beyond F12 are dropped so
    // that modified keys such as ESC[21;5~ are decoded from the sequence itself (Ctrl+F10)
    // rather than named F34 as some terminfo entries do, and strings that libtickit cannot do
    // without get their ANSI form for terminals whose entry lacks them.
    static const char* terminfo_string(const char* name, const char* value);

private:
    struct private_tag {};

public:
    key_decoder(private_tag, TickitTerm* t, key_handler on_key);

private:
    static int on_tickit_key(TickitTerm*, int flags, void* info, void* user);
    TickitTerm* tickit_;
    key_handler on_key_;
};

}  // namespace term
