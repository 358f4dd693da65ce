// Requests inside secure sessions, through the console's own records: a session message goes
// out through the send ECB (the header as for any request, the message in its own record), a
// received one is put together from the listen's fragments, and a reply opened in the session
// is laid into the listen's record and data area as a plain reply would be. The handshake with
// the station in request_buffer2 is waited for before a ping when no session with it is up.
// Only used with KESTRO_IDENTITY (sessions().table loaded).
#pragma once

#include <cstdint>

#include "link/sessions.hpp"

namespace nodelink {

// True when KESTRO_IDENTITY is set and its table loaded.
bool sessions_on();
// The station the records name (request_buffer2's network and node).
station_id target_station();

// Before a ping: sends the handshake messages due for the station asked and, when no session
// with it is up and a handshake has just begun, waits for it: at most 18 ticks for its first
// answer (then the station is asked plain for a while), then as long as the handshake's own
// retransmissions go on (8 s), for a station that is known to take sessions and is slow.
void open_session();

// Seals the record in ipxcommand_send and sends it in the session (the header filled in).
void send_in_session();

enum class session_packet {
    other,    // not a session message: the plain rules judge it
    handled,  // a handshake message, answered; not a reply
    reply,    // a reply opened in the session, now in the listen's record and data area
};
// Judges the packet that completed the listen, from the station asked. Its answers are held
// until the listen is posted again (postlistenecb sends them then).
session_packet take_session_packet();
void send_held_answers();

// A ping in the session went unanswered.
void session_unanswered();

void reset_session_requests();  // tests

}  // namespace nodelink
