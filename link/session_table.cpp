// The console's secure sessions, one table of stations: for each, the session its requests go
// in, the one before it (for replies still in flight across a rekey), the handshake under way,
// and why requests go plain for a while when they do. Station keys are checked against the
// known stations (a station met for the first time is recorded with the key it shows). This
// is the code of the module kestro-sessions.so: only a console with KESTRO_IDENTITY loads it,
// and with it the crypto library.
#include <cstdlib>
#include <map>
#include <memory>

#include "auth/identity.hpp"
#include "auth/key_lists.hpp"
#include "link/sessions.hpp"
#include "station/address.hpp"
#include "station/session_initiator.hpp"

namespace nodelink {
namespace {

namespace ss = station::session;
using initiator = ss::initiator;

// How long requests go plain after a handshake that found no session (the station may be an
// agent without sessions, or silent) and after a refusal, before the next handshake is tried.
constexpr auto retry_unanswered = std::chrono::seconds(60), retry_refused = std::chrono::seconds(30);
// How long a session up serves on, after a rekey found no answer, before the next one is tried.
constexpr auto retry_rekey = std::chrono::seconds(10);

std::string known_name(const station_id& s) {
    station::address a;
    std::copy_n(s.begin(), 4, a.network.begin());
    std::copy_n(s.begin() + 4, 6, a.node.begin());
    return station::known_station_name(a);
}

class table final : public session_table {
public:
    table(noise::key_pair identity, auth::known_stations known)
        : identity_(std::move(identity)), known_(std::move(known)) {}

    std::vector<datagram> due(const station_id& station, moment now) override {
        entry& e = stations_[station];
        if (e.current && !usable(e.current_since, e.current_sent, now)) e.current.reset();
        if (e.previous && !usable(e.previous_since, e.previous_sent, now)) e.previous.reset();
        if (!e.opening) {
            const bool rekey = e.current && (now - e.current_since >= ss::rekey_after_time ||
                                             e.current_sent >= ss::rekey_after_messages);
            if ((e.current && !rekey) || now < e.retry_at) return {};
            e.opening = std::make_unique<initiator>(identity_, [this, station](const noise::key& k) {
                return station_key_trusted(station, k);
            });
            e.answered = false;
            return {e.opening->start(now)};
        }
        std::vector<datagram> out;
        if (auto again = e.opening->due(now)) out.push_back(std::move(*again));
        if (e.opening->current() == initiator::state::failed) opening_failed(e, now);
        return out;
    }

    bool secure(const station_id& station, moment now) const override {
        const auto found = stations_.find(station);
        if (found == stations_.end()) return false;
        const entry& e = found->second;
        return e.current && usable(e.current_since, e.current_sent, now);
    }

    datagram seal(const station_id& station, std::span<const std::uint8_t> plaintext) override {
        entry& e = stations_[station];
        ++e.current_sent;
        return e.current->seal_request(plaintext);
    }

    session_taken take(const station_id& station, std::span<const std::uint8_t> data, moment now) override {
        session_taken out;
        const auto kind = ss::kind_of(data);
        if (!kind) return out;
        out.session_message = true;
        entry& e = stations_[station];
        if (*kind == ss::kind::transport) {
            for (initiator* s : {e.current.get(), e.previous.get()}) {
                if (!s) continue;
                if (auto plain = s->open_reply(data)) {
                    out.reply = std::move(*plain);
                    return out;
                }
            }
        }
        if (!e.opening) return out;
        const auto before = e.opening->current();
        out.answers = e.opening->take(data, now);
        if (!out.answers.empty() || e.opening->current() != before) e.answered = true;
        if (e.opening->current() == initiator::state::established) {
            e.previous = std::move(e.current);
            e.previous_since = e.current_since;
            e.previous_sent = e.current_sent;
            e.current = std::move(e.opening);
            e.current_since = now;
            e.current_sent = 0;
            e.held_back = session_standing::none;
            e.retry_at = {};
        } else if (e.opening->current() == initiator::state::failed) {
            opening_failed(e, now);
        }
        return out;
    }

    void unanswered(const station_id& station) override {
        entry& e = stations_[station];
        e.current.reset();
        e.previous.reset();
    }

    void stop_waiting(const station_id& station, moment now) override {
        entry& e = stations_[station];
        if (e.current) {
            e.opening.reset();
            e.retry_at = now + retry_rekey;
            return;
        }
        e.held_back = session_standing::no_answer;
        e.retry_at = now + retry_unanswered;
    }

    session_view view(const station_id& station) const override {
        session_view v;
        const auto found = stations_.find(station);
        if (found == stations_.end()) return v;
        const entry& e = found->second;
        v.key_recorded = e.key_recorded;
        v.record_problem = e.record_problem;
        v.known_fingerprint = e.known_fingerprint;
        v.shown_fingerprint = e.shown_fingerprint;
        v.handshaking = e.opening != nullptr;
        v.station_answered = e.opening && e.answered;
        if (e.current) v.standing = session_standing::secure;
        else if (e.held_back != session_standing::none) v.standing = e.held_back;
        else if (e.opening) v.standing = session_standing::opening;
        return v;
    }

private:
    struct entry {
        std::unique_ptr<initiator> current, previous, opening;
        moment current_since{}, previous_since{};
        std::uint64_t current_sent = 0, previous_sent = 0;
        bool answered = false;  // the handshake under way has had an answer
        session_standing held_back = session_standing::none;
        moment retry_at{};
        bool key_recorded = false;
        std::string known_fingerprint, shown_fingerprint, record_problem;
    };

    static bool usable(moment since, std::uint64_t sent, moment now) {
        return now - since < ss::reject_after_time && sent < ss::reject_after_messages;
    }

    // The known-stations rule: a key met before must be the same; a station met for the first
    // time is recorded with the key it showed.
    bool station_key_trusted(const station_id& station, const noise::key& k) {
        entry& e = stations_[station];
        const std::string name = known_name(station);
        switch (known_.check(name, k)) {
            case auth::known_stations::verdict::known: return true;
            case auth::known_stations::verdict::unknown:
                e.key_recorded = known_.remember(name, k, e.record_problem);
                return true;
            case auth::known_stations::verdict::changed:
                e.known_fingerprint = auth::fingerprint(*known_.key_of(name));
                e.shown_fingerprint = auth::fingerprint(k);
                return false;
        }
        return false;
    }

    void opening_failed(entry& e, moment now) {
        using failure = initiator::failure;
        const failure why = e.opening->why();
        e.opening.reset();
        if (why == failure::not_authorised || why == failure::station_key_refused) {
            // A station that refuses this console, or shows another key, is no longer one to
            // speak to in a session, whatever was up with it before.
            e.current.reset();
            e.previous.reset();
            e.held_back = why == failure::not_authorised ? session_standing::not_authorised : session_standing::key_changed;
            e.retry_at = now + retry_refused;
            return;
        }
        if (e.current) {  // a rekey that found no answer: the session up serves on to its end
            e.retry_at = now + retry_rekey;
            return;
        }
        e.held_back = session_standing::no_answer;
        e.retry_at = now + retry_unanswered;
    }

    noise::key_pair identity_;
    auth::known_stations known_;
    std::map<station_id, entry> stations_;
};

}  // namespace
}  // namespace nodelink

extern "C" nodelink::session_table* kestro_open_session_table(std::string* problem) {
    const char* identity_path = std::getenv(nodelink::identity_variable);
    if (!identity_path || !*identity_path) {
        *problem = std::string(nodelink::identity_variable) + ": not set";
        return nullptr;
    }
    std::string error;
    auto identity = auth::load_identity(identity_path, error);
    if (!identity) {
        *problem = std::string(nodelink::identity_variable) + ": " + error;
        return nullptr;
    }
    const char* known_set = std::getenv(nodelink::known_stations_variable);
    const bool named = known_set && *known_set;
    const std::string known_path = named ? known_set : auth::configuration_folder() + "/known_stations";
    auto known = auth::known_stations::load(known_path, error);
    if (!known) {
        *problem = std::string(named ? nodelink::known_stations_variable : "known stations") + ": " + error;
        return nullptr;
    }
    return std::make_unique<nodelink::table>(std::move(*identity), std::move(*known)).release();
}
