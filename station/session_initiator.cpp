// The console's handshake: initiation, completion, confirmation, each sent again at 250 ms,
// 500 ms, 1 s, then every 2 s, until its answer comes or 8 s have passed.
#include "station/session_initiator.hpp"

namespace station::session {
namespace {

noise::bytes prologue_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(prologue.data()), prologue.size()};
}

}  // namespace

initiator::initiator(noise::key_pair identity, std::function<bool(const noise::key&)> accept_station_key)
    : identity_(std::move(identity)), accept_station_key_(std::move(accept_station_key)) {}

void initiator::retransmit_from(moment now) {
    first_sent_ = now;
    backoff_ms_ = 250;
    next_resend_ = now + std::chrono::milliseconds(backoff_ms_);
}

byte_string initiator::start(moment now) {
    handshake_.emplace(noise::role::initiator, prologue_bytes(), identity_);
    do noise::random_bytes({reinterpret_cast<std::uint8_t*>(&index_), sizeof index_});
    while (index_ == 0);
    const auto message = handshake_->write_message({});
    last_sent_ = initiation(index_, *message, cookie_ ? &*cookie_ : nullptr);
    state_ = state::awaiting_response;
    why_ = failure::none;
    retransmit_from(now);
    return last_sent_;
}

std::optional<byte_string> initiator::due(moment now) {
    if (state_ != state::awaiting_response && state_ != state::awaiting_confirmation) return std::nullopt;
    if (now - first_sent_ >= give_up_after) {
        state_ = state::failed;
        why_ = failure::timed_out;
        return std::nullopt;
    }
    if (now < next_resend_) return std::nullopt;
    backoff_ms_ = std::min<moment::rep>(backoff_ms_ * 2, 2000);
    next_resend_ = now + std::chrono::milliseconds(backoff_ms_);
    return last_sent_;
}

std::vector<byte_string> initiator::take_response(bytes data, moment now) {
    if (!handshake_->read_message(handshake_part(data)) || !handshake_->remote_static()) {
        state_ = state::failed;
        why_ = failure::bad_message;
        return {};
    }
    station_key_ = handshake_->remote_static();
    if (!accept_station_key_(*station_key_)) {
        state_ = state::failed;
        why_ = failure::station_key_refused;
        return {};
    }
    station_index_ = index_at(data, 4);
    const auto message = handshake_->write_message({});
    const noise::transport_states keys = handshake_->split();
    send_ = keys.send;
    receive_ = keys.receive;
    last_sent_ = completion(station_index_, *message);
    state_ = state::awaiting_confirmation;
    retransmit_from(now);
    return {last_sent_};
}

std::vector<byte_string> initiator::take(bytes data, moment now) {
    const auto k = kind_of(data);
    if (!k) return {};
    if (*k == kind::cookie_reply && state_ == state::awaiting_response && index_at(data, 4) == index_) {
        cookie c;
        std::copy_n(data.begin() + 8, c.size(), c.begin());
        cookie_ = c;
        // The same initiation, now with the cookie's MAC.
        last_sent_ = initiation(index_, handshake_part(last_sent_), &*cookie_);
        return {last_sent_};
    }
    if (*k == kind::response && state_ == state::awaiting_response && index_at(data, 8) == index_)
        return take_response(data, now);
    if (*k == kind::transport && state_ == state::awaiting_confirmation && index_at(data, 4) == index_) {
        auto reply = open_reply(data);
        if (!reply || reply->empty()) return {};
        confirmation_ = *reply;
        if ((*reply)[0] == '!') {
            state_ = state::failed;
            why_ = reply->size() > 2 && (*reply)[2] == static_cast<std::uint8_t>(refusal::not_authorised)
                       ? failure::not_authorised
                       : failure::refused;
            return {};
        }
        state_ = state::established;
    }
    return {};
}

byte_string initiator::seal_request(bytes plaintext) {
    return seal(send_, station_index_, next_counter_++, plaintext);
}

std::optional<byte_string> initiator::open_reply(bytes data) {
    if (kind_of(data) != kind::transport || index_at(data, 4) != index_) return std::nullopt;
    const std::uint64_t counter = counter_of(data);
    if (!window_.fresh(counter)) return std::nullopt;
    auto opened = open(receive_, data);
    if (!opened) return std::nullopt;
    window_.mark(counter);
    return std::move(opened->plaintext);
}

}  // namespace station::session
