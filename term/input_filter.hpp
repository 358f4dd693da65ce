// The first stage of keyboard input: raw bytes from the terminal, before the key decoder. It
// takes out the terminal's answers to the device attributes query (which say whether it draws
// sixel graphics) and turns bytes with the high bit set that are not UTF-8 into Escape-prefixed
// keys, the other way terminals send Meta.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {

struct input_filter {
    // Splits `bytes` into what goes on to the key decoder and the parameters of each complete
    // device attributes reply (CSI ? n ; n ... c).
    void feed(std::string_view bytes, std::string& to_decoder, std::vector<std::vector<int>>& replies);

private:
    std::string pending_;  // the start of a reply cut off by the end of a read
};

// Whether a device attributes reply lists sixel graphics (attribute 4).
bool reports_sixel(const std::vector<int>& reply);

}  // namespace term
