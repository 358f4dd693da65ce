// Layout file names and values.
#include "menus/layout.hpp"

#include <algorithm>

#include "menus/dos_text_file.hpp"
#include "menus/item_line.hpp"

namespace menus {
namespace {

constexpr std::size_t title_characters = 77;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The value of the next line of the layout file: the text after its "=".
line_buffer next_value(dos_text_file& file) {
    text_line line;
    if (!file.read_line(line)) line.text[0] = '\0';
    textafterequal(line.text);
    return line.text;
}

}  // namespace

std::string layout_file_name(std::string_view filename) {
    std::string name(filename);
    if (name.size() < 3) return name + "DEF";
    name.replace(name.size() - 3, 3, "DEF");
    return name;
}

std::int32_t layout_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

menu_layout bounded_layout(std::int32_t order, std::int32_t x1, std::int32_t y1, std::int32_t textwidth,
                           std::int32_t items) {
    menu_layout l;
    l.order = static_cast<std::int8_t>(order);
    if (l.order > 1) l.order = 1;
    if (l.order < 0) l.order = 0;
    l.x1 = static_cast<std::int8_t>(x1);
    if (l.x1 < 1) l.x1 = 1;
    if (l.x1 > 70) l.x1 = 70;
    l.y1 = static_cast<std::int8_t>(y1);
    if (l.y1 < 1) l.y1 = 1;
    if (l.y1 > 20) l.y1 = 20;
    l.textwidth = static_cast<std::int8_t>(textwidth);
    if (l.textwidth + l.x1 > 75) l.textwidth = 1;
    if (l.textwidth < 1) l.textwidth = 1;
    l.items = static_cast<std::int16_t>(items);
    if (l.items < 2) l.items = 2;
    if (l.y1 + l.items > 20) l.items = 2;
    return l;
}

menu_layout read_layout(dos_text_file& file) {
    std::array<std::int32_t, 5> numbers{};
    for (auto& n : numbers) n = layout_number(text_of(next_value(file)));
    menu_layout layout = bounded_layout(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]);
    const line_buffer title = next_value(file);
    const std::string shown = pc::to_cp437(text_of(title), file.encoding());
    const std::string_view text = std::string_view(shown).substr(0, title_characters);
    std::copy(text.begin(), text.end(), layout.title.begin());
    layout.title[text.size()] = '\0';
    return layout;
}

}  // namespace menus
