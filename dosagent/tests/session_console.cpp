// The console's side of a secure session for the DOS agent's tests.
#include "dosagent/tests/session_console.hpp"

#include "station/session_message.hpp"

#include <algorithm>
#include <thread>

namespace dosagent {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view prologue = "kestro-session-1";
constexpr std::uint8_t marker = 'N';
enum : std::uint8_t { initiation = 1, response = 2, completion = 3, transport = 4, cookie_reply = 5 };
constexpr std::size_t transport_head = 16;

void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
std::uint32_t get32(const Bytes& in, std::size_t at) {
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}
std::uint64_t get64(const Bytes& in, std::size_t at) {
    return get32(in, at) | static_cast<std::uint64_t>(get32(in, at + 4)) << 32;
}
Bytes head(std::uint8_t type) { return {type, marker, 0, 0}; }
noise::bytes view(const Bytes& b, std::size_t from, std::size_t size) { return {b.data() + from, size}; }

// The console's retransmission times: 250 ms, 500 ms, 1 s, 2 s, then every 2 s.
std::chrono::milliseconds resend_after(int sends) {
    static constexpr std::chrono::milliseconds first[] = {250ms, 250ms, 500ms, 1000ms};
    return sends < 4 ? first[sends] : 2000ms;
}

}  // namespace

Bytes request_record(std::uint8_t command, std::uint16_t offset, std::uint16_t segment, std::uint16_t quantity) {
    const auto low = [](std::uint16_t w) { return static_cast<std::uint8_t>(w); };
    const auto high = [](std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); };
    return {command, 'A', low(offset), high(offset), low(segment), high(segment), low(quantity), high(quantity), 0, 0};
}

SessionConsole::SessionConsole(const AgentLink& link, const noise::key_pair& identity)
    : link_(link), identity_(identity), ephemeral_(noise::generate_key_pair()) {
    noise::random_bytes({reinterpret_cast<std::uint8_t*>(&index_), sizeof index_});
    index_ |= 1;  // never 0
}

void SessionConsole::send_data(const Bytes& data) {
    Request shape;
    shape.size = header_size + data.size();
    Bytes packet = link_.packet(shape);
    std::copy(data.begin(), data.end(), packet.begin() + header_size);
    sent_.push_back(packet);
    link_.send_bytes(packet);
}

std::optional<Bytes> SessionConsole::next_data(Clock::time_point deadline) const {
    while (auto reply = link_.next_reply(deadline)) {
        Bytes data(reply->bytes.begin() + header_size, reply->bytes.end());
        if (data.size() >= 8 && data[1] == marker) return data;
    }
    return std::nullopt;
}

// The initiation as the station library writes it (its cookie MAC with the cookie held).
Bytes SessionConsole::initiation_data() const {
    noise::xx_handshake writer(noise::role::initiator, {reinterpret_cast<const std::uint8_t*>(prologue.data()),
                                                        prologue.size()},
                               identity_, ephemeral_);
    const auto message = writer.write_message({});
    station::session::cookie held{};
    if (cookie_) std::copy_n(cookie_->begin(), held.size(), held.begin());
    return station::session::initiation(index_, *message, cookie_ ? &held : nullptr);
}

std::optional<Bytes> SessionConsole::open(std::chrono::milliseconds limit) {
    const auto started = Clock::now();
    const auto give_up = started + limit;
    noise::xx_handshake state(noise::role::initiator,
                              {reinterpret_cast<const std::uint8_t*>(prologue.data()), prologue.size()}, identity_,
                              ephemeral_);
    state.write_message({});  // the initiation's message, as initiation_data() writes it
    Bytes sending = initiation_data();
    Bytes response_data;
    int sends = 0;
    auto resend_at = Clock::now();
    while (Clock::now() < give_up) {
        if (Clock::now() >= resend_at) {
            send_data(sending);
            resend_at = Clock::now() + resend_after(sends++);
        }
        const auto data = next_data(std::min(resend_at, give_up));
        if (!data) continue;
        const std::uint8_t type = (*data)[0];
        if (response_data.empty()) {
            if (type == cookie_reply && data->size() == 24 && get32(*data, 4) == index_) {
                cookie_ = Bytes(data->begin() + 8, data->end());
                ++cookies_;
                sending = initiation_data();
                resend_at = Clock::now();
                sends = 0;
            } else if (type == response && data->size() == 108 && get32(*data, 8) == index_ &&
                       state.read_message(view(*data, 12, 96))) {
                response_data = *data;
                station_index_ = get32(*data, 4);
                station_key_ = state.remote_static();
                const auto message = state.write_message({});
                if (!message) return std::nullopt;
                sending = head(completion);
                put32(sending, station_index_);
                sending.insert(sending.end(), message->begin(), message->end());
                keys_ = state.split();
                work_out_secrets(response_data, sending);
                resend_at = Clock::now();
                sends = 0;
            }
        } else if (type == transport && data->size() >= 32 && get32(*data, 4) == index_) {
            const std::uint64_t counter = get64(*data, 8);
            Bytes plaintext(data->size() - 32);
            keys_->receive.set_nonce(counter);
            if (keys_->receive.decrypt_with_ad(view(*data, 0, transport_head),
                                               view(*data, transport_head, data->size() - transport_head),
                                               plaintext)) {
                received_.insert(counter);
                handshake_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
                return plaintext;
            }
        }
    }
    return std::nullopt;
}

// The station sends its confirmation (a status reply) again for each copy of the completion that
// reached it before our first request did. Every reply carries its request's code, so a status
// reply is the answer to a status request only; to anything else it is a spare confirmation.
bool SessionConsole::is_spare_confirmation(const Bytes& request, const Bytes& reply) {
    constexpr std::uint8_t status_code = '3';
    return !request.empty() && request[0] != status_code && !reply.empty() && reply[0] == status_code;
}

std::optional<Bytes> SessionConsole::ask(const Bytes& plaintext, std::chrono::milliseconds timeout) {
    if (!keys_) return std::nullopt;
    Bytes data = head(transport);
    put32(data, station_index_);
    const std::uint64_t counter = next_counter_++;
    put32(data, static_cast<std::uint32_t>(counter));
    put32(data, static_cast<std::uint32_t>(counter >> 32));
    Bytes sealed(plaintext.size() + noise::tag_size);
    keys_->send.set_nonce(counter);
    if (!keys_->send.encrypt_with_ad(view(data, 0, transport_head), plaintext, sealed)) return std::nullopt;
    data.insert(data.end(), sealed.begin(), sealed.end());
    send_data(data);
    const auto deadline = Clock::now() + timeout;
    while (const auto reply = next_data(deadline)) {
        if ((*reply)[0] != transport || reply->size() < 32 || get32(*reply, 4) != index_) continue;
        const std::uint64_t reply_counter = get64(*reply, 8);
        if (received_.count(reply_counter)) continue;
        Bytes out(reply->size() - 32);
        keys_->receive.set_nonce(reply_counter);
        if (!keys_->receive.decrypt_with_ad(view(*reply, 0, transport_head),
                                            view(*reply, transport_head, reply->size() - transport_head), out))
            continue;
        received_.insert(reply_counter);
        if (is_spare_confirmation(plaintext, out)) continue;
        return out;
    }
    return std::nullopt;
}

bool SessionConsole::type(std::string_view text, std::chrono::milliseconds limit, std::uint8_t modifiers) {
    const auto give_up = Clock::now() + limit;
    if (!probed_) {
        while (Clock::now() < give_up) {
            const auto reply = ask(request_record('K', next_key_));
            if (reply && reply->size() == record_size && (*reply)[0] == 'K') {
                probed_ = ((*reply)[2] | (*reply)[3] << 8) == next_key_;
                break;
            }
        }
        if (!probed_) return false;
    }
    const std::uint16_t first = next_key_;
    const std::uint16_t end = static_cast<std::uint16_t>(first + text.size());
    while (next_key_ != end && Clock::now() < give_up) {
        const std::size_t from = static_cast<std::uint16_t>(next_key_ - first);
        const std::string_view rest = text.substr(from, 32);
        Bytes plaintext = request_record('K', next_key_, static_cast<std::uint16_t>((modifiers & 7) << 1),
                                         static_cast<std::uint16_t>(rest.size()));
        const Bytes pairs = key_pairs(rest);
        plaintext.insert(plaintext.end(), pairs.begin(), pairs.end());
        const auto reply = ask(plaintext);
        if (reply && reply->size() == record_size && (*reply)[0] == 'K')
            next_key_ = static_cast<std::uint16_t>((*reply)[2] | (*reply)[3] << 8);
        else
            std::this_thread::sleep_for(50ms);  // a lost datagram: the next try, in a moment
    }
    return next_key_ == end;
}

std::optional<Bytes> SessionConsole::read_block(std::uint16_t segment, std::uint16_t offset) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto reply = ask(request_record('1', offset, segment, block_size));
        if (reply && reply->size() == record_size + block_size && (*reply)[0] == '1')
            return Bytes(reply->begin() + record_size, reply->end());
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> SessionConsole::screen_lines() {
    Bytes page;
    for (std::uint16_t offset = 0; offset < 4096; offset += block_size) {
        const auto block = read_block(0xB800, offset);
        if (!block) return std::nullopt;
        page.insert(page.end(), block->begin(), block->end());
    }
    std::vector<std::string> lines(25);
    for (std::size_t cell = 0; cell < 80 * 25; ++cell) lines[cell / 80] += static_cast<char>(page[cell * 2]);
    return lines;
}

bool SessionConsole::screen_shows(const std::string& text) {
    const auto lines = screen_lines();
    return lines && std::any_of(lines->begin(), lines->end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The framework's key schedule for XX, from the initiator's side.
void SessionConsole::work_out_secrets(const Bytes& response_data, const Bytes& completion_data) {
    const auto name = std::string_view("Noise_XX_25519_ChaChaPoly_SHA256");
    noise::digest h{};
    std::copy(name.begin(), name.end(), h.begin());
    noise::digest ck = h;
    const auto mix_hash = [&](noise::bytes data) { h = noise::sha256({h, data}); };
    const auto keep = [&](const std::string& what, const auto& bytes) {
        secrets_.emplace_back(what, Bytes(bytes.begin(), bytes.end()));
    };
    const auto mix_key = [&](const std::string& what, const std::optional<noise::key>& dh) {
        if (!dh) return;
        keep(what, *dh);
        const auto out = noise::hkdf2(ck, *dh);
        ck = out[0];
        keep("the chaining key after " + what, out[0]);
        keep("the cipher key after " + what, out[1]);
    };
    noise::key station_ephemeral{};
    std::copy_n(response_data.begin() + 12, station_ephemeral.size(), station_ephemeral.begin());
    mix_hash({reinterpret_cast<const std::uint8_t*>(prologue.data()), prologue.size()});
    mix_hash(ephemeral_.public_key);
    mix_hash({});
    mix_hash(station_ephemeral);
    mix_key("ee", noise::dh(ephemeral_, station_ephemeral));
    mix_hash(view(response_data, 44, 48));
    mix_key("es", noise::dh(ephemeral_, *station_key_));
    mix_hash(view(response_data, 92, 16));
    mix_hash(view(completion_data, 8, 48));
    mix_key("se", noise::dh(identity_, station_ephemeral));
    const auto split = noise::hkdf2(ck, {});
    keep("the console-to-station key", split[0]);
    keep("the station-to-console key", split[1]);
}

}  // namespace dosagent
