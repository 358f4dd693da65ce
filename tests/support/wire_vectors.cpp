// Reading the vector file.
#include "tests/support/wire_vectors.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

[[noreturn]] void bad_line(const std::string& path, int number, const std::string& why) {
    throw std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
}

void add_bytes(const std::string& line, std::vector<std::uint8_t>& out, const std::string& path, int number) {
    int high = -1;
    for (char c : line) {
        if (c == ' ') continue;
        const int v = hex_value(c);
        if (v < 0) bad_line(path, number, "not a hexadecimal digit: " + std::string(1, c));
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) bad_line(path, number, "an odd number of digits");
}

// "request NAME answer REPLY [sent]" or "reply NAME to REQUEST taken|refused".
wire_vector heading(const std::string& line, const std::string& path, int number) {
    std::istringstream words(line);
    std::string kind, word;
    wire_vector v;
    words >> kind >> v.name;
    if ((kind != "request" && kind != "reply") || v.name.empty()) bad_line(path, number, "not a vector heading");
    v.request = kind == "request";
    while (words >> word) {
        if (word == "sent" && v.request) v.sent = true;
        else if (word == "answer" && v.request) words >> v.answer;
        else if (word == "to" && !v.request) words >> v.to;
        else if ((word == "taken" || word == "refused") && !v.request) v.taken = word == "taken";
        else bad_line(path, number, "unknown word in a heading: " + word);
    }
    if (!v.request && v.to.empty()) bad_line(path, number, "a reply names no request");
    if (v.request && v.answer.empty()) bad_line(path, number, "a request names no answer");
    return v;
}

}  // namespace

std::vector<wire_vector> read_wire_vectors(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<wire_vector> all;
    std::string line, comment;
    bool in_vector = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) {
            in_vector = false;
            comment.clear();
        } else if (line[0] == '#') {
            comment += (comment.empty() ? "" : " ") + line.substr(line.size() > 1 ? 2 : 1);
        } else if (!in_vector) {
            all.push_back(heading(line, path, number));
            all.back().what = comment;
            in_vector = true;
        } else {
            add_bytes(line, all.back().bytes, path, number);
        }
    }
    return all;
}

const wire_vector& vector_named(const std::vector<wire_vector>& all, const std::string& name) {
    for (const wire_vector& v : all)
        if (v.name == name) return v;
    throw std::out_of_range("no wire vector named " + name);
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
    return s;
}

}  // namespace testsupport
