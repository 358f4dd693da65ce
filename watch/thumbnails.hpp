// The two kinds of thumbnail and the key that switches between them: a scaled picture of the
// whole screen, or a legible crop in real characters and colours.
#pragma once

#include "watch/views.hpp"

namespace watch {

class switchable_thumbnails final : public thumbnail_painter {
public:
    thumbnail_kind kind() const { return kind_; }
    void switch_kind() { kind_ = kind_ == thumbnail_kind::text ? thumbnail_kind::picture : thumbnail_kind::text; }
    void draw(std::size_t i, const screen_copy& copy, term::grid& g, int top, int left, int rows, int cols,
              std::vector<picture>& pictures) override;

private:
    thumbnail_kind kind_ = thumbnail_kind::text;
};

}  // namespace watch
