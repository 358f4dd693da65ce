// The judging and splitting of one line of a menu or layout file.
#include "menus/item_line.hpp"

#include <algorithm>

#include "pc/text_buffer.hpp"

namespace menus {
namespace {

constexpr std::size_t text_capacity = 79;  // characters of displayedtext and hiddentext

using pc::copy_text;

struct hidden_part {
    std::string_view text;
    bool closed = false;  // ended by a "}" rather than by the end of the line
};

hidden_part hidden_part_of(std::string_view x) {
    const std::size_t open = x.find('{');
    if (open == std::string_view::npos) return {};
    const std::string_view rest = x.substr(open + 1);
    const std::size_t close = rest.find('}');
    if (close == std::string_view::npos) return {rest, false};
    return {rest.substr(0, close), true};
}

}  // namespace

std::int16_t textafterequal(line_buffer& intext) {
    const std::string_view text = text_of(intext);
    const std::size_t equal = text.find('=');
    const std::size_t from = equal == std::string_view::npos ? text.size() : equal + 1;
    const std::size_t n = text.size() - from;
    std::copy_n(intext.begin() + static_cast<std::ptrdiff_t>(from), n, intext.begin());
    intext[n] = '\0';
    return 0;
}

std::int16_t test_dataitem(std::string_view x) {
    const std::size_t comment = x.find("*}");
    std::int16_t result = comment == std::string_view::npos ? -1 : static_cast<std::int16_t>(comment);
    if (x.empty() || x.front() == '\n' || x.front() == '/') result = 0;
    return result;
}

void breaktext(std::string_view x, std::array<char, 80>& d, std::array<char, 80>& h, std::int16_t tw) {
    std::string_view displayed = x.substr(0, std::min(x.find('{'), x.size()));
    displayed = displayed.substr(0, static_cast<std::size_t>(std::max<std::int16_t>(tw, 0)));
    copy_text(d, displayed);
    copy_text(h, hidden_part_of(x).text);
}

refusal refusal_of(std::string_view x, bool line_cut, bool brace_in_rest) {
    if (x.find('{') == std::string_view::npos) return brace_in_rest ? refusal::brace_past_line_end : refusal::none;
    const hidden_part hidden = hidden_part_of(x);
    if (hidden.text.size() > text_capacity) return refusal::hidden_text_too_long;
    if (!hidden.closed && line_cut) return refusal::hidden_text_runs_on;
    return refusal::none;
}

bool hidden_text_fits(std::string_view x, bool line_cut) {
    const refusal r = refusal_of(x, line_cut, false);
    return r == refusal::none;
}

refusal_message message_for(refusal r) {
    switch (r) {
    case refusal::hidden_text_too_long: return {"Nothing runs: the text in braces", "is longer than 79 characters."};
    case refusal::hidden_text_runs_on: return {"Nothing runs: the text in braces", "goes on past the 131st character."};
    case refusal::brace_past_line_end: return {"Nothing runs: its \"{\" stands past", "the 131st character of its line."};
    case refusal::none: break;
    }
    return {};
}

}  // namespace menus
