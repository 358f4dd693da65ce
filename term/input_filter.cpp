// Device attribute replies and 8-bit Meta in the raw terminal input.
#include "term/input_filter.hpp"

namespace term {
namespace {

constexpr char esc = '\x1b';

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

enum class reply_scan { none, partial, complete };

// Looks for CSI ? digits ; ... c at `s[i]`; on success sets `end` past it and fills `params`.
reply_scan scan_reply(std::string_view s, std::size_t i, std::size_t& end, std::vector<int>& params) {
    if (s.substr(i, 3) != "\x1b[?") {
        // Only an introducer cut short by the end of the read counts as a partial reply, and
        // only once it is three bytes long: a lone Escape is a key and must go on at once.
        return reply_scan::none;
    }
    params.assign(1, 0);
    for (std::size_t k = i + 3; k < s.size(); ++k) {
        const char c = s[k];
        if (c >= '0' && c <= '9') {
            params.back() = params.back() * 10 + (c - '0');
        } else if (c == ';') {
            params.push_back(0);
        } else if (c == 'c') {
            end = k + 1;
            return reply_scan::complete;
        } else {
            return reply_scan::none;
        }
    }
    return reply_scan::partial;
}

}  // namespace

void input_filter::feed(std::string_view bytes, std::string& to_decoder, std::vector<std::vector<int>>& replies) {
    std::string buffer = std::move(pending_);
    pending_.clear();
    buffer.append(bytes);
    const std::string_view s = buffer;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == static_cast<unsigned char>(esc)) {
            std::size_t end = 0;
            std::vector<int> params;
            const reply_scan found = scan_reply(s, i, end, params);
            if (found == reply_scan::complete) {
                replies.push_back(std::move(params));
                i = end;
                continue;
            }
            if (found == reply_scan::partial) {
                pending_ = std::string(s.substr(i));
                return;
            }
            to_decoder += s[i++];
            continue;
        }
        if (b >= 0x80) {
            if (const std::size_t n = utf8_length(s, i)) {
                to_decoder.append(s.substr(i, n));
                i += n;
            } else {
                to_decoder += esc;
                to_decoder += static_cast<char>(b & 0x7F);
                ++i;
            }
            continue;
        }
        to_decoder += s[i++];
    }
}

bool reports_sixel(const std::vector<int>& reply) {
    for (std::size_t k = 1; k < reply.size(); ++k) {
        if (reply[k] == 4) return true;
    }
    return false;
}

}  // namespace term
