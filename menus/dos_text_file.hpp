// Menu and layout files read as DOS reads text files: carriage returns dropped, a Ctrl-Z ends
// the file, a line feed ends a line. Names are looked up as given and, failing that, without
// regard to case, as DOS matches them: menu trees written on DOS name their files freely
// (KSTMENU1.MEN, Tools.Men).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "menus/item_line.hpp"
#include "pc/text_encoding.hpp"

namespace menus {

// One physical line: its first 131 characters, and whether more of it was left out.
struct text_line {
    line_buffer text{};
    bool cut = false;  // the line went on past 131 characters, or past a NUL byte
    bool brace_in_rest = false;  // what was left out of a cut line holds a "{"
};

class dos_text_file {
public:
    // Opens a regular file for reading; nothing for a missing or unreadable name, a directory
    // or a device.
    static std::optional<dos_text_file> open(std::string_view name);

    // Reads the next line, its line end included when it has one; a last line without a line
    // end counts too. False when the file has no character left. The bytes are the file's own
    // (a UTF-8 file's byte-order mark left out).
    bool read_line(text_line& line);

    // The character set of the file's text (up to its Ctrl-Z), by the one rule of
    // pc/text_encoding.hpp, decided when the file is opened.
    pc::text_encoding encoding() const { return encoding_; }

private:
    struct closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    explicit dos_text_file(std::FILE* f) : file_(f) {}
    void decide_encoding();
    int next_character();  // EOF at the end of the file or at a Ctrl-Z

    std::unique_ptr<std::FILE, closer> file_;
    bool ended_ = false;
    pc::text_encoding encoding_ = pc::text_encoding::cp437;
};

// The name of an existing file: `name` itself, else the one in its directory whose last part
// matches without regard to ASCII case (pc::dos_text::find_without_case).
std::optional<std::string> find_without_case(std::string_view name);

}  // namespace menus
