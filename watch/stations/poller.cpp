// The poller's turns: requests due, waits run out, replies matched and read.
#include "watch/stations/poller.hpp"

#include <algorithm>

#include "pc/host.hpp"
#include "station/screen_changes.hpp"

namespace watch {
namespace {

std::uint64_t key_of(const ipx::node_address& node) {
    std::uint64_t k = 0;
    for (std::uint8_t b : node) k = k << 8 | b;
    return k;
}

double milliseconds(clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

namespace ss = station::session;

ss::moment moment_of(clock::time_point t) { return std::chrono::duration_cast<ss::moment>(t.time_since_epoch()); }

// A request inside a session: the plain form's record, and the keys of a key request, which
// asks for the changes its keys make (a station that sends none ignores the asking).
ss::byte_string plaintext_of(const station::address& to, const station::request& r) {
    const auto packet = station::request_packet(to, r);
    ss::byte_string p(packet.begin() + ipx::header_size, packet.end());
    if (r.command == station::command_keys) {
        const std::size_t k = std::min(r.keys.size(), station::most_keys);
        p[6] = static_cast<std::uint8_t>(k);
        p[7] = 0;
        if (k > 0) station::ask_for_changes(p);
        if (k > 0) station::put_key_modifiers(p, r.keys.front().modifiers);
        for (std::size_t i = 0; i < k; ++i) {
            p.push_back(r.keys[i].scan);
            p.push_back(r.keys[i].ascii);
        }
    }
    p.insert(p.end(), r.data.begin(), r.data.end());
    return p;
}

constexpr auto retry_refused = std::chrono::seconds(30), retry_unanswered = std::chrono::seconds(60);

}  // namespace

namespace {

// A block read of the poller's own screen copy (not one a hook asked for).
template <class Queued>
bool copy_block(const Queued& q) {
    return !q.done && q.asked.command == station::command_block_read;
}

// Whether a block answer carries the address of the read it answers (record bytes 2-5, the
// request's record echoed: station::read_reply then matches it to its block).
bool echoes_address(std::span<const std::uint8_t> packet) {
    return packet.size() > ipx::header_size && packet[ipx::header_size] == station::command_block_read;
}

// Whether an opened reply answers `asked`: inside a session a reply carries its request's
// command, or a refusal, which goes to the request that is not a copy's block when one is out
// (a copy's block reads are not refused).
bool answers(std::span<const std::uint8_t> packet, const station::request& asked, const auto& out) {
    if (packet.size() <= ipx::header_size) return false;
    const std::uint8_t command = packet[ipx::header_size];
    if (command == asked.command) return true;
    if (command != station::command_refused) return false;
    const bool other_kind_out = std::any_of(out.begin(), out.end(), [](const auto& o) { return !copy_block(o.q); });
    return !other_kind_out || asked.command != station::command_block_read;
}

}  // namespace

poller::poller(station::ipx_client& socket, std::vector<station::address> stations, poll_settings settings)
    : socket_(socket), settings_(settings) {
    stations_.reserve(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        polled s;
        s.address = stations[i];
        if (!socket_.route_exists(s.address.network, s.address.node)) s.status.state = health::no_route;
        stations_.push_back(std::move(s));
        by_node_[key_of(stations[i].node)].push_back(i);
    }
}

clock::duration poller::period_of(const polled& s) const {
    if (s.fast && s.want == screen_want::live) return std::min(*s.fast, settings_.interval);
    return s.want == screen_want::live ? std::min(settings_.live_interval, settings_.interval) : settings_.interval;
}

// The next copy's time: while the station sends its changes itself, no sooner than when it
// stops, or the live view's pace from the last copy when that comes first.
clock::time_point poller::copy_due(const polled& s) const {
    if (s.changes_until <= s.next_copy) return s.next_copy;
    return std::min(s.changes_until, s.copy_started + std::min(settings_.live_interval, settings_.interval));
}

void poller::changes_sent_until(std::size_t i, clock::time_point until) {
    polled& s = stations_[i];
    s.changes_until = std::max(s.changes_until, until);
}

void poller::set_fast_refresh(std::size_t i, std::optional<clock::duration> period) {
    stations_[i].fast = period;
    refresh_soon(i);
}

void poller::refresh_soon(std::size_t i) {
    polled& s = stations_[i];
    s.next_copy = clock::time_point{};
    next_run_ = clock::time_point{};
}

void poller::refresh_until_changed(std::size_t i) {
    stations_[i].backoff = first_backoff;
    refresh_soon(i);
}

void poller::changed(polled& s) {
    ++s.status.version;
    ++version_;
}

void poller::want_screen(std::size_t i, screen_want w) {
    polled& s = stations_[i];
    if (s.want == w) return;
    const bool faster = w == screen_want::live;
    s.want = w;
    if (faster) {
        // The full view starts at once, not at the end of the thumbnail's interval.
        s.next_status = s.next_copy = clock::time_point{};
    }
    if (w != screen_want::none) next_run_ = clock::time_point{};  // a tile that came into view
}

void poller::want_no_screens() {
    for (polled& s : stations_) s.want = screen_want::none;
}

void poller::use_sessions(const noise::key_pair& identity, key_check accept_station_key) {
    identity_ = identity;
    accept_station_key_ = std::move(accept_station_key);
    next_run_ = clock::time_point{};
}

void poller::send_session(polled& s, std::span<const std::uint8_t> data) {
    const auto header = station::request_packet(s.address, station::status_request());
    std::vector<std::uint8_t> packet(header.begin(), header.begin() + ipx::header_size);
    packet.insert(packet.end(), data.begin(), data.end());
    if (socket_.send(packet, s.address.node)) ++stats_.sent;
    else ++stats_.send_failures;
}

void poller::opening_failed(polled& s, clock::time_point now) {
    using failure = ss::initiator::failure;
    const failure why = s.opening->why();
    s.status.session = why == failure::not_authorised        ? session_problem::not_authorised
                       : why == failure::station_key_refused ? session_problem::key_changed
                                                             : session_problem::no_answer;
    if (s.status.session != session_problem::key_changed) s.status.session_detail.clear();
    s.retry_at = now + (s.status.session == session_problem::no_answer ? retry_unanswered : retry_refused);
    s.opening.reset();
    changed(s);
}

void poller::run_sessions(std::size_t i, polled& s, clock::time_point now) {
    if (s.session && now - s.session_since >= ss::reject_after_time) {
        s.session.reset();
        s.status.in_session = false;
        changed(s);
    }
    const bool due_again = s.session ? now - s.session_since >= ss::rekey_after_time : now >= s.retry_at;
    if (!s.opening && due_again) {
        s.opening = std::make_unique<ss::initiator>(*identity_, [this, i](const noise::key& k) {
            std::string detail;
            const bool ok = accept_station_key_(i, k, detail);
            if (!ok) stations_[i].status.session_detail = detail;
            return ok;
        });
        send_session(s, s.opening->start(moment_of(now)));
    }
    if (!s.opening) return;
    if (auto again = s.opening->due(moment_of(now))) send_session(s, *again);
    if (s.opening->current() == ss::initiator::state::failed) opening_failed(s, now);
}

bool poller::take_session(std::span<const std::uint8_t> packet, clock::time_point now) {
    if (packet.size() <= ipx::header_size) return false;
    const auto data = packet.subspan(ipx::header_size);
    const auto kind = ss::kind_of(data);
    if (!kind) return false;
    const station::address source = station::source_of(packet);
    const auto found = by_node_.find(key_of(source.node));
    if (found == by_node_.end()) return true;
    for (std::size_t i : found->second) {
        polled& s = stations_[i];
        if (!station::from_station(source, s.address)) continue;
        if (*kind == ss::kind::transport && s.session) {
            if (auto plain = s.session->open_reply(data)) {
                if (const auto changed = station::read_changed_block(*plain)) {
                    on_changed_block(s, *changed);
                    return true;
                }
                note_state(s, *plain);
                // The reply as the plain form has it, for the matching and reading below.
                std::vector<std::uint8_t> as_plain(packet.begin(), packet.begin() + ipx::header_size);
                as_plain.insert(as_plain.end(), plain->begin(), plain->end());
                take_reply(as_plain, now, true);
                return true;
            }
        }
        if (!s.opening) continue;
        for (const auto& answer : s.opening->take(data, moment_of(now))) send_session(s, answer);
        if (s.opening->current() == ss::initiator::state::established) {
            note_state(s, s.opening->confirmation());
            s.session = std::move(s.opening);
            s.session_since = now;
            s.status.in_session = true;
            s.status.session = session_problem::none;
            s.status.session_detail.clear();
            changed(s);
            send_what_can_go(s, now);  // what waited for the session
            next_run_ = std::min(next_run_, earliest_deadline(s));
        } else if (s.opening->current() == ss::initiator::state::failed) {
            opening_failed(s, now);
        }
        return true;
    }
    return true;
}

// What a status reply inside a session (and the replies of M, L and U) tell beyond the plain
// form: the station's state, and with a status its hardware address.
void poller::note_state(polled& s, std::span<const std::uint8_t> plaintext) {
    if (plaintext.size() < station::record_size) return;
    const std::uint8_t code = plaintext[0];
    if (code != station::command_status && code != station::command_message && code != station::command_lock &&
        code != station::command_unlock)
        return;
    const station::status_extras extras = station::status_extras_of(plaintext);
    bool news = extras.state != s.status.shows;
    s.status.shows = extras.state;
    if (code == station::command_status && extras.hardware && extras.hardware != s.status.hardware) {
        s.status.hardware = extras.hardware;
        news = true;
    }
    if (news) changed(s);
}

void poller::drop_queued_keys(std::size_t i) {
    auto& queue = stations_[i].queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [](const queued& q) { return q.done && q.asked.command == station::command_keys; }),
                queue.end());
}

void poller::queue_request(std::size_t i, const station::request& r, clock::duration wait, reply_hook done) {
    stations_[i].queue.push_back({r, wait, std::move(done)});
    next_run_ = clock::time_point{};
}

// Queues the copy's next blocks: as many as may be out together, counting those out already.
void poller::queue_blocks(polled& s) {
    const std::size_t window = s.window;
    const auto out_block = [](const out_request& o) { return copy_block(o.q); };
    std::size_t pending = static_cast<std::size_t>(std::count_if(s.out.begin(), s.out.end(), out_block)) +
                          static_cast<std::size_t>(std::count_if(s.queue.begin(), s.queue.end(), copy_block<queued>));
    for (; pending < window && s.copy.more_to_ask(); ++pending) {
        const std::uint16_t offset = s.copy.ask_next();
        s.queue.push_back({station::block_request(s.copy.segment(), offset), settings_.block_wait, {}});
    }
}

void poller::start_copy(polled& s, clock::time_point now) {
    s.copy.begin(*s.status.mode);
    s.copy_started = now;
    queue_blocks(s);
}

// The station's next queued request: what only a session carries waits while one is being
// opened (the handshake takes a round trip), rather than go nowhere and wait out its time-out;
// the plain requests behind it go meanwhile. The queue's end when nothing may go.
std::deque<poller::queued>::const_iterator poller::next_queued(const polled& s) const {
    const bool opening = identity_ && !s.session && s.opening;
    if (!opening) return s.queue.begin();
    return std::find_if(s.queue.begin(), s.queue.end(), [](const queued& q) { return !station::session_only(q.asked.command); });
}

// Whether the station's next queued request may go now: alone, or as one more block of the
// copy beside the copy's blocks out already.
bool poller::can_send(const polled& s) const {
    const auto found = next_queued(s);
    if (found == s.queue.end()) return false;
    if (s.out.empty()) return true;
    // Keys do not wait for a copy's blocks at a station that takes several requests at once:
    // inside a session every reply names its command, so the two kinds of answer stay apart.
    const queued& next = *found;
    const bool only_blocks_out = std::all_of(s.out.begin(), s.out.end(), [](const out_request& o) { return copy_block(o.q); });
    const bool keys = next.done && next.asked.command == station::command_keys;
    if (keys && s.session && s.window > 1) return only_blocks_out;  // one key request beside the window
    return copy_block(next) && s.out.size() < s.window && only_blocks_out;
}

void poller::send_what_can_go(polled& s, clock::time_point now) {
    while (can_send(s) && in_flight_ < settings_.most_in_flight) send_next(s, now);
}

clock::time_point poller::earliest_deadline(const polled& s) const {
    clock::time_point t = clock::time_point::max();
    for (const out_request& o : s.out) t = std::min(t, o.deadline);
    return t;
}

void poller::run(clock::time_point now) {
    // Nothing is due before next_run_: every change that makes work sooner moves it (a reply's
    // next request goes out at once from take()).
    if (now < next_run_) {
        // Between due times only room in the window makes work: the requests already queued go
        // out from where the last send stopped, without walking every station.
        if (waiting_for_room_ && in_flight_ < settings_.most_in_flight) fill_window(now);
        return;
    }
    clock::time_point next = clock::time_point::max();
    std::size_t sent = 0;
    waiting_for_room_ = false;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        polled& s = stations_[i];
        if (s.status.state == health::no_route) continue;
        if (identity_) {
            run_sessions(i, s, now);
            if (s.opening) next = std::min(next, now + std::chrono::milliseconds(250));
            if (!s.session) next = std::min(next, std::max(now, s.retry_at));
        }
        for (std::size_t k = 0; k < s.out.size();) {
            if (now < s.out[k].deadline) {
                ++k;
                continue;
            }
            const out_request o = std::move(s.out[k]);
            s.out.erase(s.out.begin() + static_cast<std::ptrdiff_t>(k));
            --in_flight_;
            on_timeout(s, o, now);
        }
        if (!s.status_queued && now >= s.next_status) {
            s.queue.push_back({station::status_request(), settings_.status_wait, {}});
            s.status_queued = true;
            s.next_status = now + period_of(s);
        }
        const bool viewable = s.status.mode && station::page_for(*s.status.mode);
        if (s.want != screen_want::none && s.status.state == health::answering && viewable && !s.copy.active() &&
            now >= copy_due(s) && s.out.empty() && s.queue.empty())
            start_copy(s, now);
        if (can_send(s)) {
            while (can_send(s) && sent < settings_.burst && in_flight_ < settings_.most_in_flight) {
                send_next(s, now);
                ++sent;
            }
            if (can_send(s)) {
                if (in_flight_ >= settings_.most_in_flight) {
                    if (!waiting_for_room_) fill_cursor_ = i;  // the first left waiting
                    waiting_for_room_ = true;                  // a reply makes room
                } else {
                    next = now;  // the burst is over: the rest go on the next turn
                }
            }
        }
        next = std::min(next, earliest_deadline(s));
        // A status request already queued goes when the window has room (a reply or a
        // timeout makes it, and both are counted above): its due time is past, not next.
        if (!s.status_queued) next = std::min(next, s.next_status);
        // Likewise a copy waits for the requests out or queued before it; a reply starts it.
        if (s.want != screen_want::none && s.status.state == health::answering && viewable && !s.copy.active() &&
            s.out.empty() && s.queue.empty())
            next = std::min(next, std::max(copy_due(s), now));
    }
    next_run_ = next;
}

void poller::fill_window(clock::time_point now) {
    std::size_t sent = 0;
    const std::size_t n = stations_.size();
    std::size_t k = 0;
    for (; k < n && sent < settings_.burst && in_flight_ < settings_.most_in_flight; ++k) {
        polled& s = stations_[fill_cursor_];
        if (s.status.state != health::no_route && can_send(s)) {
            send_next(s, now);
            ++sent;
            next_run_ = std::min(next_run_, earliest_deadline(s));
        }
        if (!can_send(s)) fill_cursor_ = (fill_cursor_ + 1) % n;
    }
    if (k == n && sent == 0) waiting_for_room_ = false;  // a whole round found nobody waiting
}

void poller::send_next(polled& s, clock::time_point now) {
    const auto found = next_queued(s);
    queued q = std::move(s.queue[static_cast<std::size_t>(found - s.queue.begin())]);
    s.queue.erase(found);
    bool went = false, sealed = false;
    const bool control = station::session_only(q.asked.command);
    if (identity_ && s.session) {
        send_session(s, s.session->seal_request(plaintext_of(s.address, q.asked)));
        went = sealed = true;
        if (q.asked.command == station::command_keys && settings_.echo_expected.count() > 0)
            pc::stay_awake_for(settings_.echo_expected);
        --stats_.sent;  // counted below
    } else if (control) {
        went = false;  // control only inside a session: this goes nowhere, and times out as lost
    } else {
        went = socket_.send(station::request_packet(s.address, q.asked), s.address.node);
    }
    // A packet that could not go counts as sent and lost: its wait runs out as for any station
    // that does not answer, so an address nothing can be sent to costs no more than one that
    // is silent.
    if (!went) ++stats_.send_failures;
    else ++stats_.sent;
    ++in_flight_;
    if (q.asked.command == station::command_status && !q.done) s.status_queued = false;
    const clock::duration wait = q.wait;
    s.out.push_back(out_request{std::move(q), now, now + wait, sealed});
}

void poller::take(std::span<const std::uint8_t> packet, clock::time_point now) {
    if (identity_ && take_session(packet, now)) return;
    take_reply(packet, now, false);
}

void poller::take_reply(std::span<const std::uint8_t> packet, clock::time_point now, bool opened) {
    const station::address source = station::source_of(packet);
    const auto found = by_node_.find(key_of(source.node));
    if (found != by_node_.end()) {
        for (std::size_t i : found->second) {
            polled& s = stations_[i];
            if (s.out.empty() || !station::from_station(source, s.address)) continue;
            for (std::size_t k = 0; k < s.out.size(); ++k) {
                const out_request& asked = s.out[k];
                // A request is answered in the form it went in: a plain one sent before the
                // session was up (the first status) by a plain reply, one sent inside by a
                // reply that opened.
                if (asked.sealed != opened) continue;
                if (opened && !answers(packet, asked.q.asked, s.out)) continue;
                const std::optional<station::reply> r = station::read_reply(packet, asked.q.asked);
                if (!r) continue;
                const out_request o = std::move(s.out[k]);
                s.out.erase(s.out.begin() + static_cast<std::ptrdiff_t>(k));
                --in_flight_;
                ++stats_.replies;
                s.status.last_answer = now;
                if (o.q.done) o.q.done(packet);
                else if (o.q.asked.command == station::command_status) on_status(s, *r, o.sent, now);
                else {
                    if (echoes_address(packet) && !s.window_tried) {
                        s.window = std::max<std::size_t>(1, settings_.blocks_in_flight);
                        s.window_tried = true;
                    }
                    on_block(s, o, *r, now);
                }
                // The next blocks go at once: a copy is paced by the station's answers.
                send_what_can_go(s, now);
                next_run_ = std::min(next_run_, earliest_deadline(s));
                return;
            }
        }
    }
    ++stats_.dropped;
}

void poller::on_changed_block(polled& s, const station::changed_block& b) {
    screen_copy& shown = s.status.screen;
    const std::optional<station::screen_page> page = station::page_for(b.mode);
    // Only a block of the page shown, in its mode: anything else waits for the next read.
    if (!shown.valid || shown.mode != b.mode || !page || b.segment != page->segment || b.offset % station::block_size != 0 ||
        b.offset >= page->bytes)
        return;
    if (s.copy.active() && s.copy.mode() == b.mode) s.copy.refresh(b.offset, b.bytes, b.cursor_column, b.cursor_row);
    const std::size_t n = std::min(station::block_size, page->bytes - b.offset);
    const auto at = shown.bytes.begin() + b.offset;
    const bool same = std::equal(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(n), at) &&
                      shown.cursor_column == b.cursor_column && shown.cursor_row == b.cursor_row;
    s.backoff.reset();
    if (same) return;
    std::copy_n(b.bytes.begin(), n, at);
    shown.cursor_column = b.cursor_column;
    shown.cursor_row = b.cursor_row;
    ++shown.generation;
    changed(s);
}

void poller::on_status(polled& s, const station::reply& r, clock::time_point sent, clock::time_point now) {
    station_status& st = s.status;
    const bool news = st.state != health::answering || st.mode != r.mode;
    // Smoothed, so that the figure shown moves with the network, not with each reply's luck.
    const double rtt = milliseconds(now - sent);
    st.round_trip_ms = st.state == health::answering ? 0.75 * st.round_trip_ms + 0.25 * rtt : rtt;
    st.state = health::answering;
    st.mode = r.mode;
    st.silent_since = {};
    if (news) changed(s);
    else ++st.version, ++version_;  // the round trip is shown too
    if (s.want != screen_want::none && s.queue.empty() && !s.copy.active() && station::page_for(r.mode) && now >= copy_due(s))
        start_copy(s, now);
}

void poller::on_block(polled& s, const out_request& o, const station::reply& r, clock::time_point now) {
    if (!s.copy.active()) return;
    if (r.mode != s.copy.mode()) {
        // The station changed mode in the middle of the copy: its blocks do not make one page.
        s.copy.abandon();
        if (s.status.mode != r.mode) {
            s.status.mode = r.mode;
            changed(s);
        }
        return;
    }
    if (!s.copy.add(o.q.asked.offset, r.block, r.cursor_column, r.cursor_row)) {
        queue_blocks(s);
        return;
    }
    s.next_copy = s.copy_started + period_of(s);
    next_run_ = std::min(next_run_, s.next_copy);  // the next copy is due then, whatever else is
    // An unchanged screen is nothing new: nothing is drawn again for it.
    if (s.copy.finish(s.status.screen)) {
        changed(s);
        s.backoff.reset();
    } else if (s.backoff) {
        // Waiting for a change: the next read soon, each wait twice the last, up to the period.
        s.next_copy = std::min(s.next_copy, now + *s.backoff);
        next_run_ = std::min(next_run_, s.next_copy);
        *s.backoff *= 2;
        if (*s.backoff >= period_of(s)) s.backoff.reset();
    }
}

void poller::on_timeout(polled& s, const out_request& o, clock::time_point now) {
    ++stats_.timeouts;
    (void)now;
    if (o.q.done) {
        o.q.done({});
        return;
    }
    if (o.q.asked.command == station::command_block_read) {
        // Lost with others out beside it: this station is read a block at a time from now on.
        if (s.window > 1) s.window = 1;
        s.copy.abandon();  // the blocks read so far stay out of the shown copy
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                     [](const queued& q) { return !q.done && q.asked.command == station::command_block_read; }),
                      s.queue.end());
        return;
    }
    if (s.status.state != health::silent) {
        s.status.state = health::silent;
        s.status.silent_since = o.sent;
        changed(s);
    }
}

}  // namespace watch
