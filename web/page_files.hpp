// The page's files (web/page/), built into the program.
#pragma once

#include <string_view>
#include <vector>

namespace web {

struct page_file {
    std::string_view name;  // "kestro.js"
    std::string_view bytes;
};

const std::vector<page_file>& page_files();

}  // namespace web
