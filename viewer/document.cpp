// Whole documents, by way of the index.
#include "viewer/document.hpp"

#include "viewer/indexed_text.hpp"

namespace viewer {
namespace {

document all_lines(indexed_text& text) {
    text.index_all();
    document doc;
    doc.widest = text.widest();
    doc.lines = text.rows(0, text.line_count(), 0, doc.widest);
    return doc;
}

}  // namespace

document split_dos_text(std::string_view bytes) {
    indexed_text text = indexed_text::of_bytes(std::string(bytes));
    return all_lines(text);
}

std::error_code load_document(const std::filesystem::path& path, document& out) {
    out = document{};
    indexed_text text;
    if (const std::error_code error = indexed_text::open(path, text)) return error;
    out = all_lines(text);
    return {};
}

}  // namespace viewer
