// The two lists of other parties' public keys:
//   - a station's authorised consoles: one public key line per console that may take control;
//   - a console's known stations: "NETWORK:NODE kestro-x25519 BASE64" per station it has met,
//     so that a station whose key changed is refused (and both keys shown), as SSH's
//     known_hosts does.
// Both ignore blank lines and lines starting with '#', and are read with the checks of a listed
// file (ours or root's, writable by nobody else).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "noise/primitives.hpp"

namespace auth {

class authorised_consoles {
public:
    // Nothing, with the file, line and reason in `error`, when the file fails its checks or a
    // line is not a public key line.
    static std::optional<authorised_consoles> load(const std::string& path, std::string& error);

    bool allows(const noise::key& console) const;
    std::size_t size() const { return keys_.size(); }
    // The comment of the console's line (who it is, for the station's log); "" when none.
    std::string comment_of(const noise::key& console) const;

private:
    std::vector<noise::key> keys_;
    std::vector<std::string> comments_;  // beside keys_
};

class known_stations {
public:
    enum class verdict { known, unknown, changed };

    // An empty list when the file does not exist yet; nothing, with the reason, when it exists
    // and fails its checks or holds a line of another form.
    static std::optional<known_stations> load(const std::string& path, std::string& error);

    // How `key` compares with what is known of the station at `station` (NETWORK:NODE in hex).
    verdict check(const std::string& station, const noise::key& key) const;
    // The key known for `station`.
    std::optional<noise::key> key_of(const std::string& station) const;
    // Records a station met for the first time, in memory and at the end of the file.
    bool remember(const std::string& station, const noise::key& key, std::string& error);

private:
    std::string path_;
    std::map<std::string, noise::key> keys_;
};

}  // namespace auth
