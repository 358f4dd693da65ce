// Finding the console identity and judging station keys.
#include "watch/stations/identity_setting.hpp"

#include <unistd.h>

#include <cstdlib>

#include "auth/identity.hpp"

namespace watch {

bool identity_for_watch(const std::optional<std::string>& identity_option, console_identity& out, std::string& error) {
    const char* set = std::getenv("KESTRO_IDENTITY");
    const bool named = identity_option || (set && *set);
    const std::string path = identity_option ? *identity_option : auth::identity_path();
    if (!named && ::access(path.c_str(), F_OK) != 0) return true;  // none: plain requests only
    out.keys = auth::load_identity(path, error);
    if (!out.keys) {
        error = "identity: " + error;
        return false;
    }
    const char* known_set = std::getenv("KESTRO_KNOWN_STATIONS");
    const std::string known_path = known_set && *known_set ? known_set : auth::configuration_folder() + "/known_stations";
    auto list = auth::known_stations::load(known_path, error);
    if (!list) {
        error = "known stations: " + error;
        return false;
    }
    out.known = std::make_shared<auth::known_stations>(std::move(*list));
    return true;
}

bool station_key_trusted(auth::known_stations* known, const station::address& a, const noise::key& k,
                         std::string& detail) {
    if (!known) return true;
    const std::string id = station::known_station_name(a);
    switch (known->check(id, k)) {
        case auth::known_stations::verdict::known: return true;
        case auth::known_stations::verdict::unknown: {
            std::string error;
            known->remember(id, k, error);
            return true;
        }
        case auth::known_stations::verdict::changed:
            detail = "known " + auth::fingerprint(*known->key_of(id)) + ", now " + auth::fingerprint(k);
            return false;
    }
    return false;
}

}  // namespace watch
