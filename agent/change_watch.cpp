// Watching display memory for the changes keys make, block by block.
#include "agent/change_watch.hpp"

#include <algorithm>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"
#include "station/answer.hpp"
#include "station/modes.hpp"

namespace agent {
namespace {

using station::block_size;

std::span<std::uint8_t, block_size> block_of(std::vector<std::uint8_t>& page, std::size_t i) {
    return std::span<std::uint8_t, block_size>(page.data() + i * block_size, block_size);
}

// The block of a text page that holds the cursor's cell.
std::uint16_t cursor_block(const station::screen_state& s) {
    const std::uint16_t columns = pc::peekw(pc::bios_data_segment, pc::bda_columns);
    const std::size_t cell = static_cast<std::size_t>(s.cursor_row) * columns + s.cursor_column;
    return static_cast<std::uint16_t>(cell * 2 / block_size * block_size);
}

}  // namespace

change_watch::~change_watch() {
    if (timer_) pc::cancel_call(timer_);
}

void change_watch::keys_coming(std::uint32_t session, std::span<const std::uint8_t, station::header_size> header,
                               pc::duration now) {
    const station::screen_state screen = station::screen_of(pc::memory());
    const std::optional<station::screen_page> page = station::page_for(screen.mode);
    if (!page) {
        // No page to watch: the watch ends at its next look (which sends a reply it holds).
        if (const auto it = watched_.find(session); it != watched_.end()) it->second.until = now;
        return;
    }
    watched& w = watched_[session];
    if (w.page.empty() || !same_mode(w, screen.mode)) {
        // A new watch: the screen as it is before the keys show is what the console has.
        w.mode = screen.mode;
        w.segment = page->segment;
        w.page.resize(page->blocks() * block_size);
        for (std::size_t i = 0; i < page->blocks(); ++i)
            station::read_block(pc::memory(), w.segment, page->block_offset(i), block_of(w.page, i));
        w.cursor = screen;
    }
    std::copy(header.begin(), header.end(), w.header.begin());
    w.until = now + window;
    w.next_round = now;  // the echo of these keys goes at once
    w.step = first_look;
    w.next_look = now + w.step;
    look_again_at(w.next_look);
    pc::stay_awake_for(echo_expected);
}

bool change_watch::hold_reply(std::uint32_t session, std::vector<std::uint8_t> reply, pc::duration now) {
    const auto it = watched_.find(session);
    if (it == watched_.end() || now >= it->second.until) return false;
    // A reply still held answers an earlier request the console has given up on (it sends one
    // at a time): this one, as far on or further, takes its place.
    it->second.held_reply = std::move(reply);
    it->second.reply_due = now + reply_wait;
    look_again_at(it->second.reply_due);
    return true;
}

void change_watch::send_reply(std::uint32_t session, watched& w, const sender& send) {
    if (w.held_reply.empty()) return;
    send.reply(session, w.header, w.held_reply);
    w.held_reply.clear();
}

void change_watch::changes(pc::duration now, const sender& send) {
    const station::screen_state screen = station::screen_of(pc::memory());
    std::array<std::uint8_t, block_size> block;
    for (auto it = watched_.begin(); it != watched_.end();) {
        watched& w = it->second;
        if (now >= w.until || !same_mode(w, screen.mode)) {
            // Over, or the station changed mode: the console's own reads show the rest.
            send_reply(it->first, w, send);
            it = watched_.erase(it);
            continue;
        }
        std::vector<std::uint16_t> changed;
        const std::size_t blocks = w.page.size() / block_size;
        for (std::size_t i = 0; i < blocks; ++i) {
            const auto offset = static_cast<std::uint16_t>(i * block_size);
            station::read_block(pc::memory(), w.segment, offset, block);
            if (!std::equal(block.begin(), block.end(), block_of(w.page, i).begin())) changed.push_back(offset);
        }
        const bool cursor_moved = screen.cursor_column != w.cursor.cursor_column || screen.cursor_row != w.cursor.cursor_row;
        if (changed.empty() && cursor_moved && !pc::geometry_of(screen.mode).graphics) {
            const std::uint16_t offset = std::min<std::uint16_t>(cursor_block(screen), static_cast<std::uint16_t>(w.page.size() - block_size));
            changed.push_back(offset);
        }
        if (changed.empty()) {
            if (!w.held_reply.empty() && now >= w.reply_due) send_reply(it->first, w, send);
            // Nothing yet: look again after a wait twice the last.
            if (now >= w.next_look) {
                w.step *= 2;
                w.next_look = now + w.step;
            }
            if (w.next_look < w.until) look_again_at(w.next_look);
            ++it;
            continue;
        }
        if (now < w.next_round) {
            look_again_at(w.next_round);
            ++it;
            continue;
        }
        for (const std::uint16_t offset : changed) {
            station::read_block(pc::memory(), w.segment, offset, block_of(w.page, offset / block_size));
            send.block(it->first, w.header, w.segment, offset);
        }
        send_reply(it->first, w, send);
        w.cursor = screen;
        w.next_round = now + spacing;
        w.step = first_look;
        w.next_look = w.next_round;
        look_again_at(w.next_look);
        ++it;
    }
}

void change_watch::look_again_at(pc::duration when) {
    if (timer_ && timer_at_ <= when) return;  // an earlier wake comes first, and looks again
    if (timer_) pc::cancel_call(timer_);
    timer_at_ = when;
    timer_ = pc::call_at(when, [this] { timer_ = 0; });
}

}  // namespace agent
