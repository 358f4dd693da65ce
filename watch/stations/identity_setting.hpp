// The console identity the overviews hold (kestro-watch, and kestro-web for its browsers): the
// key pair named by --identity, else by KESTRO_IDENTITY, else the default file when it exists;
// with it the known stations (KESTRO_KNOWN_STATIONS, else the configuration folder's), which
// both programs keep alike, and the rule that judges a station's key by them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "auth/key_lists.hpp"
#include "noise/primitives.hpp"
#include "station/address.hpp"

namespace watch {

struct console_identity {
    std::optional<noise::key_pair> keys;       // none: no identity named or found
    std::shared_ptr<auth::known_stations> known;  // with keys
};

// False (with a one-line reason) when a named or present identity, or the known stations,
// cannot be used: never a silent fall back to plain requests.
bool identity_for_watch(const std::optional<std::string>& identity_option, console_identity& out, std::string& error);

// The known-stations rule: a key met before must be the same (else `detail` names both
// fingerprints); a station met for the first time is recorded with the key it showed. With no
// list every key is taken.
bool station_key_trusted(auth::known_stations* known, const station::address& a, const noise::key& k,
                         std::string& detail);

}  // namespace watch
