// The responder's rules, cheapest checks first: a transport message costs a table look-up and,
// if its index is held, one tag check; an initiation costs a handshake only within the budget
// or with a cookie proving its source, and then within that source's own rate.
#include "station/session_responder.hpp"

#include <algorithm>

namespace station::session {
namespace {

constexpr std::size_t most_pending = 4096, most_sessions = 4096, most_proven_sources = 4096;
const byte_string status_request{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0};

noise::bytes prologue_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(prologue.data()), prologue.size()};
}

noise::key ephemeral_of(bytes initiation_data) {
    noise::key e;
    std::copy_n(handshake_part(initiation_data).begin(), e.size(), e.begin());
    return e;
}

bool refill(double& tokens, moment& at, moment now, double rate, double burst) {
    const double seconds = std::chrono::duration<double>(now - at).count();
    at = now;
    tokens = std::min(burst, tokens + std::max(0.0, seconds) * rate);
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

}  // namespace

byte_string refusal_reply(refusal why) { return {'!', 0, static_cast<std::uint8_t>(why), 0, 0, 0, 0, 0, 0, 0}; }

responder::responder(responder_settings settings) : settings_(std::move(settings)) {
    tokens_ = settings_.handshake_burst;
    cookie_tokens_ = settings_.cookie_replies_per_second;
}

responder::outcome responder::take(bytes data, const address& from, moment now, const command_handler& handle) {
    if (now - last_sweep_ >= std::chrono::seconds(1)) forget_old(now);
    switch (kind_of(data).value_or(kind::response)) {
        case kind::initiation: return take_initiation(data, from, now);
        case kind::completion: return take_completion(data, from, now, handle);
        case kind::transport: return take_transport(data, from, now, handle);
        default: return {{}, event::bad_handshake};  // a console's messages, or none at all
    }
}

bool responder::budget_allows(moment now) {
    return refill(tokens_, tokens_at_, now, settings_.handshakes_per_second, settings_.handshake_burst);
}

bool responder::cookie_budget_allows(moment now) {
    return refill(cookie_tokens_, cookie_tokens_at_, now, settings_.cookie_replies_per_second,
                  settings_.cookie_replies_per_second);
}

void responder::rotate_cookie_secret(moment now) {
    if (have_cookie_secret_ && now - cookie_secret_made_ < cookie_secret_lifetime) return;
    previous_cookie_secret_ = have_cookie_secret_ ? cookie_secret_ : noise::key{};
    noise::random_bytes(cookie_secret_);
    if (!have_cookie_secret_) previous_cookie_secret_ = cookie_secret_;
    cookie_secret_made_ = now;
    have_cookie_secret_ = true;
}

bool responder::cookie_proven(bytes initiation_data, const address& from, moment now) {
    // No MAC at all (a console without a cookie, or a forger): nothing to compute.
    const bytes mac = initiation_data.subspan(40, cookie_size);
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) return false;
    rotate_cookie_secret(now);
    return cookie_mac_valid(initiation_data, make_cookie(cookie_secret_, from)) ||
           cookie_mac_valid(initiation_data, make_cookie(previous_cookie_secret_, from));
}

bool responder::source_allows(const address& from, moment now) {
    auto found = proven_sources_.find(from);
    if (found == proven_sources_.end()) {
        if (proven_sources_.size() >= most_proven_sources) {
            // Those whose rate has filled up again are as new: only they are forgotten.
            const auto full = std::chrono::duration<double>(settings_.proven_handshake_burst /
                                                            settings_.proven_handshakes_per_second);
            std::erase_if(proven_sources_, [&](const auto& s) { return now - s.second.at >= full; });
            if (proven_sources_.size() >= most_proven_sources) return false;
        }
        found = proven_sources_.emplace(from, source_tokens{settings_.proven_handshake_burst, now}).first;
    }
    return refill(found->second.tokens, found->second.at, now, settings_.proven_handshakes_per_second,
                  settings_.proven_handshake_burst);
}

std::uint32_t responder::fresh_index() const {
    while (true) {
        std::uint32_t index = 0;
        noise::random_bytes({reinterpret_cast<std::uint8_t*>(&index), sizeof index});
        if (index != 0 && !pending_.count(index) && !sessions_.count(index)) return index;
    }
}

void responder::forget_old(moment now) {
    last_sweep_ = now;
    std::erase_if(pending_, [&](const auto& p) { return now - p.second.started >= handshake_timeout; });
    std::erase_if(by_initiator_, [&](const auto& b) { return !pending_.count(b.second); });
    std::erase_if(sessions_, [&](const auto& s) { return now - s.second.started >= reject_after_time; });
}

void responder::keep_two_per_console(const noise::key& console, std::uint32_t newest) {
    std::vector<std::pair<moment, std::uint32_t>> theirs;
    for (const auto& [index, s] : sessions_)
        if (s.console == console && index != newest) theirs.emplace_back(s.started, index);
    std::sort(theirs.begin(), theirs.end());
    while (theirs.size() > 1) {
        sessions_.erase(theirs.front().second);
        theirs.erase(theirs.begin());
    }
}

byte_string responder::seal_to(session& s, bytes plaintext) {
    return seal(s.send, s.initiator, s.next_counter++, plaintext);
}

std::optional<byte_string> responder::seal_unasked(std::uint32_t index, bytes plaintext, moment now) {
    const auto found = sessions_.find(index);
    if (found == sessions_.end()) return std::nullopt;
    session& s = found->second;
    if (now - s.started >= reject_after_time || s.next_counter >= reject_after_messages) return std::nullopt;
    return seal_to(s, plaintext);
}

responder::outcome responder::take_initiation(bytes data, const address& from, moment now) {
    const std::uint32_t initiator = index_at(data, 4);
    const noise::key ephemeral = ephemeral_of(data);
    if (const auto seen = by_initiator_.find({from, initiator}); seen != by_initiator_.end()) {
        // The same initiation sent again: the same response, no second handshake.
        pending_handshake& p = pending_.at(seen->second);
        if (p.initiator_ephemeral == ephemeral) {
            if (now - p.last_answered < std::chrono::milliseconds(100)) return {{}, event::held_back};
            p.last_answered = now;
            return {{p.response}, event::answered};
        }
    }
    if (!budget_allows(now)) {
        if (!cookie_proven(data, from, now)) {
            if (!cookie_budget_allows(now)) return {{}, event::held_back};
            rotate_cookie_secret(now);
            return {{cookie_reply(initiator, make_cookie(cookie_secret_, from))}, event::cookie_sent};
        }
        if (!source_allows(from, now)) return {{}, event::held_back};
    }
    if (pending_.size() >= most_pending) return {{}, event::held_back};
    pending_handshake p{noise::xx_handshake(noise::role::responder, prologue_bytes(), settings_.identity), from,
                        initiator, ephemeral, {}, now, now};
    ++handshakes_computed_;
    if (!p.state.read_message(handshake_part(data))) return {{}, event::bad_handshake};
    const auto message = p.state.write_message({});
    if (!message) return {{}, event::bad_handshake};
    const std::uint32_t index = fresh_index();
    p.response = response(index, initiator, *message);
    byte_string sent = p.response;
    if (const auto old = by_initiator_.find({from, initiator}); old != by_initiator_.end()) pending_.erase(old->second);
    by_initiator_[{from, initiator}] = index;
    pending_.emplace(index, std::move(p));
    return {{std::move(sent)}, event::answered};
}

responder::outcome responder::take_completion(bytes data, const address& from, moment now,
                                              const command_handler& handle) {
    const std::uint32_t index = index_at(data, 4);
    std::array<std::uint8_t, noise::tag_size> tag;
    std::copy_n(data.end() - tag.size(), tag.size(), tag.begin());
    const auto found = pending_.find(index);
    if (found == pending_.end()) {
        // The same completion again (its confirmation was lost): the confirmation again.
        const auto held = sessions_.find(index);
        if (held == sessions_.end() || held->second.console_spoke || held->second.from != from ||
            held->second.completion_tag != tag)
            return {{}, event::unknown_index};
        session& s = held->second;
        return {{seal_to(s, handle({s.console, s.from, index}, status_request))}, event::answered};
    }
    if (found->second.from != from) return {{}, event::wrong_source};
    pending_handshake& p = found->second;
    by_initiator_.erase({p.from, p.initiator});
    if (!p.state.read_message(handshake_part(data)) || !p.state.remote_static()) {
        pending_.erase(found);
        return {{}, event::bad_handshake};
    }
    noise::transport_states keys = p.state.split();
    session s{from, *p.state.remote_static(), p.initiator, keys.send, keys.receive, 0, {}, now, false, tag};
    pending_.erase(found);
    if (!settings_.consoles.allows(s.console)) return {{seal_to(s, refusal_reply(refusal::not_authorised))}, event::not_authorised};
    if (sessions_.size() >= most_sessions) forget_old(now);
    if (sessions_.size() >= most_sessions) return {{seal_to(s, refusal_reply(refusal::busy))}, event::held_back};
    const noise::key console = s.console;
    auto [at, inserted] = sessions_.emplace(index, std::move(s));
    keep_two_per_console(console, index);
    session& kept = at->second;
    return {{seal_to(kept, handle({kept.console, kept.from, index}, status_request))}, event::session_started};
}

responder::outcome responder::take_transport(bytes data, const address& from, moment now,
                                             const command_handler& handle) {
    const auto found = sessions_.find(index_at(data, 4));
    if (found == sessions_.end()) return {{}, event::unknown_index};
    session& s = found->second;
    if (s.from != from) return {{}, event::wrong_source};
    if (now - s.started >= reject_after_time) {
        sessions_.erase(found);
        return {{}, event::expired};
    }
    const std::uint64_t counter = counter_of(data);
    if (counter >= reject_after_messages || s.next_counter >= reject_after_messages) return {{}, event::expired};
    if (!s.window.fresh(counter)) return {{}, event::replayed};
    auto opened = open(s.receive, data);
    if (!opened) return {{}, event::bad_tag};
    s.window.mark(counter);
    s.console_spoke = true;
    const byte_string reply = handle({s.console, s.from, found->first}, opened->plaintext);
    if (reply.empty()) return {{}, event::answered};  // answered later
    return {{seal_to(s, reply)}, event::answered};
}

}  // namespace station::session
