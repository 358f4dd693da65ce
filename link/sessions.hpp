// Secure sessions for the console's requests, with KESTRO_IDENTITY naming this console's key
// pair: what the link asks of the session table, and how the table is found. The table itself
// (the handshakes, the sessions by station, the known stations) lives in a module of its own,
// kestro-sessions.so, loaded only when the setting is present, so that a console without it
// never loads a crypto library. This header names no crypto type: the link deals in bytes.
//
// Without the setting nothing here is loaded and every request is the plain one, byte for byte.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nodelink {

inline constexpr const char* identity_variable = "KESTRO_IDENTITY";
inline constexpr const char* known_stations_variable = "KESTRO_KNOWN_STATIONS";

// A station as the target record names it: network (4), then node (6).
using station_id = std::array<std::uint8_t, 10>;
// The data of one session message: the packet after its 30-byte IPX header.
using datagram = std::vector<std::uint8_t>;
using moment = std::chrono::nanoseconds;

// Where the console stands with one station.
enum class session_standing : std::uint8_t {
    none,            // no handshake tried yet
    opening,         // a handshake under way, no session up
    secure,          // requests go inside a session
    no_answer,       // no handshake answered: asked in the plain form for a while
    not_authorised,  // the station refused this console: asked in the plain form for a while
    key_changed,     // the station showed another key than the one known: refused, asked plain
};

struct session_view {
    session_standing standing = session_standing::none;
    bool key_recorded = false;     // the station was met for the first time and its key recorded
    bool handshaking = false;      // a handshake is under way (the first, or a rekey)
    bool station_answered = false; // ...and has had its first answer
    std::string known_fingerprint; // key_changed: the key the known stations hold...
    std::string shown_fingerprint; // ...and the one the station showed
    std::string record_problem;    // a first key that could not be written to the known stations
};

// What became of one packet's data from a station.
struct session_taken {
    bool session_message = false;      // it was one of the session's datagrams
    std::vector<datagram> answers;     // to send to the station now (a completion, an initiation again)
    std::optional<datagram> reply;     // a reply opened in the session: record, then data
};

class session_table {
public:
    virtual ~session_table() = default;

    // The handshake messages due for `station` now: an initiation when no session is up, or
    // the one up is due for its rekey, and no handshake is under way or held back (after a
    // refusal or no answer, for a while); else a message of the handshake under way sent again.
    virtual std::vector<datagram> due(const station_id& station, moment now) = 0;
    // Whether requests to `station` go inside a session now.
    virtual bool secure(const station_id& station, moment now) const = 0;
    // A request's plaintext (its record, then its data) as a transport message of the session.
    virtual datagram seal(const station_id& station, std::span<const std::uint8_t> plaintext) = 0;
    // Takes the data of a packet that came from `station`.
    virtual session_taken take(const station_id& station, std::span<const std::uint8_t> data, moment now) = 0;
    // A request in the session went unanswered: the session is dropped (the station may have
    // restarted and forgotten it), and the next request opens another.
    virtual void unanswered(const station_id& station) = 0;
    // The console stopped waiting for the handshake's first answer: without a session up the
    // station is asked in the plain form for a while (the handshake still completes if its
    // answer comes late); beside a session up, the rekey is tried again a little later.
    virtual void stop_waiting(const station_id& station, moment now) = 0;
    virtual session_view view(const station_id& station) const = 0;
};

struct session_setting {
    bool wanted = false;                   // KESTRO_IDENTITY is set
    std::unique_ptr<session_table> table;  // and the module loaded it
    std::string problem;                   // why not, when it could not
};

// Read from the environment, and the module loaded, at the first call.
session_setting& sessions();
// Forgets what was read (tests); `table` stands in for the module when given.
void reset_sessions(std::unique_ptr<session_table> table = nullptr);

// Where the module is looked for: beside the program, where the build and the install put it.
std::string session_module_path();

}  // namespace nodelink

// The module's one entry point: the table for KESTRO_IDENTITY and KESTRO_KNOWN_STATIONS, or
// nothing with the setting and the reason in `problem`.
extern "C" nodelink::session_table* kestro_open_session_table(std::string* problem);
