// The accounts that may log in to kestro-web: a text file of NAME:ROLE:HASH lines (ROLE view or
// control, HASH libsodium's Argon2id string, which carries its own salt and costs), '#' lines
// and blank lines ignored. Passwords are never stored, only their hashes; the file is written
// owner-only (0600) and replaced whole, so a reader never sees half of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/options.hpp"

namespace web {

struct account {
    std::string name;
    account_role role = account_role::view;
    std::string hash;
};

// Letters, digits, '.', '_' and '-', 1 to 64 of them.
bool valid_account_name(std::string_view name);
std::string_view role_name(account_role r);

// The file's accounts; nothing (with the file, line and reason) when it cannot be read or a
// line is malformed. A missing file is an empty list when `missing_ok`.
std::optional<std::vector<account>> read_accounts(const std::filesystem::path& file, bool missing_ok,
                                                  std::string& error);

// Adds `name` (or replaces its line) with a new hash of `password`.
bool add_account(const std::filesystem::path& file, const std::string& name, account_role role,
                 std::string_view password, std::string& error);

// Argon2id, libsodium's interactive costs.
std::optional<std::string> hash_password(std::string_view password);
bool password_matches(const std::string& hash, std::string_view password);
// As password_matches(), but an empty `hash` (no such account) is checked against a stand-in of
// the same costs and never matches: a name that is not an account takes as long to refuse.
bool account_password_matches(const std::string& hash, std::string_view password);

// The accounts as the server checks them: the file is read again when it has changed, so an
// account added while the server runs can log in at once.
class account_list {
public:
    explicit account_list(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    // Reads the file now; false (with the reason) when it cannot be.
    bool load(std::string& error);
    // The account named so (the file read again first when it has changed).
    std::optional<account> find(std::string_view name);
    // The role of `name` when `password` is its password (checked on the caller's thread).
    std::optional<account_role> check(std::string_view name, std::string_view password);
    bool empty() const { return accounts_.empty(); }

private:
    void reload_if_changed();

    std::optional<std::filesystem::path> file_;
    std::filesystem::file_time_type read_at_{};
    std::vector<account> accounts_;
};

}  // namespace web
