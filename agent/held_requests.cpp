// The table of held requests.
#include "agent/held_requests.hpp"

#include <algorithm>

namespace agent {

bool held_requests::holds(std::uint64_t key) const {
    if (count_ == 0) return false;
    return std::ranges::any_of(table_, [key](const held& h) { return h.key == key; });
}

bool held_requests::hold(std::uint64_t key, std::span<const std::uint8_t> request, pc::duration due) {
    if (request.size() > station::largest_plain_request || count_ == table_size || holds(key)) return false;
    held& free = *std::ranges::find(table_, std::uint64_t{0}, &held::key);
    free.key = key;
    free.due = due;
    std::ranges::copy(request, free.bytes.begin());
    free.size = request.size();
    ++count_;
    return true;
}

void held_requests::take_due(pc::duration now, const std::function<void(std::span<const std::uint8_t>)>& answer) {
    while (count_ > 0) {
        held* first = nullptr;
        for (held& h : table_)
            if (h.key != 0 && h.due <= now && (!first || h.due < first->due)) first = &h;
        if (!first) return;
        const held taken = *first;
        first->key = 0;
        --count_;
        answer(std::span(taken.bytes).first(taken.size));
    }
}

std::optional<pc::duration> held_requests::next_due() const {
    std::optional<pc::duration> next;
    for (const held& h : table_)
        if (h.key != 0 && (!next || h.due < *next)) next = h.due;
    return next;
}

}  // namespace agent
