// Reading, checking and adding accounts.
#include "web/accounts.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace web {
namespace {

std::optional<account> parse_line(std::string_view line) {
    const auto first = line.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = line.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    account a;
    a.name = std::string(line.substr(0, first));
    const std::string_view role = line.substr(first + 1, second - first - 1);
    a.hash = std::string(line.substr(second + 1));
    if (!valid_account_name(a.name) || !a.hash.starts_with("$argon2id$")) return std::nullopt;
    if (role == "view") a.role = account_role::view;
    else if (role == "control") a.role = account_role::control;
    else return std::nullopt;
    return a;
}

bool write_whole(const std::filesystem::path& file, const std::string& text, std::string& error) {
    std::filesystem::path temporary = file;
    temporary += ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            error = "cannot write " + temporary.string() + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool valid_account_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::string_view role_name(account_role r) { return r == account_role::control ? "control" : "view"; }

std::optional<std::vector<account>> read_accounts(const std::filesystem::path& file, bool missing_ok,
                                                  std::string& error) {
    std::ifstream in(file);
    if (!in) {
        if (missing_ok && !std::filesystem::exists(file)) return std::vector<account>{};
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<account> accounts;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        auto a = parse_line(line);
        if (!a) {
            error = file.string() + " line " + std::to_string(number) + ": not NAME:view|control:ARGON2ID-HASH";
            return std::nullopt;
        }
        accounts.push_back(std::move(*a));
    }
    return accounts;
}

std::optional<std::string> hash_password(std::string_view password) {
    if (sodium_init() < 0) return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;  // out of memory
    return std::string(out);
}

bool password_matches(const std::string& hash, std::string_view password) {
    if (sodium_init() < 0) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool account_password_matches(const std::string& hash, std::string_view password) {
    static const std::optional<std::string> stand_in = [] {
        std::array<unsigned char, 32> random{};
        if (sodium_init() >= 0) randombytes_buf(random.data(), random.size());
        return hash_password(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
    }();
    if (!hash.empty()) return password_matches(hash, password);
    if (stand_in) (void)password_matches(*stand_in, password);
    return false;
}

bool add_account(const std::filesystem::path& file, const std::string& name, account_role role,
                 std::string_view password, std::string& error) {
    if (!valid_account_name(name)) {
        error = "an account name is letters, digits, '.', '_' and '-' (at most 64)";
        return false;
    }
    if (password.empty()) {
        error = "the password is empty";
        return false;
    }
    // Keep the file's other lines (comments included) as they are.
    std::vector<std::string> lines;
    if (std::ifstream in(file); in) {
        for (std::string line; std::getline(in, line);) {
            const auto a = parse_line(line);
            if (a && a->name == name) continue;
            lines.push_back(line);
        }
    } else if (std::filesystem::exists(file)) {
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    const auto hash = hash_password(password);
    if (!hash) {
        error = "cannot hash the password (out of memory)";
        return false;
    }
    std::ostringstream text;
    for (const std::string& l : lines) text << l << '\n';
    text << name << ':' << role_name(role) << ':' << *hash << '\n';
    return write_whole(file, text.str(), error);
}

bool account_list::load(std::string& error) {
    if (!file_) return true;
    auto accounts = read_accounts(*file_, true, error);
    if (!accounts) return false;
    accounts_ = std::move(*accounts);
    std::error_code ec;
    read_at_ = std::filesystem::last_write_time(*file_, ec);
    return true;
}

void account_list::reload_if_changed() {
    if (!file_) return;
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(*file_, ec);
    if (ec || changed == read_at_) return;
    std::string error;
    if (auto accounts = read_accounts(*file_, true, error)) {
        accounts_ = std::move(*accounts);
        read_at_ = changed;
    } else {
        std::fprintf(stderr, "kestro-web: %s (the accounts read before are kept)\n", error.c_str());
    }
}

std::optional<account> account_list::find(std::string_view name) {
    reload_if_changed();
    for (const account& a : accounts_)
        if (a.name == name) return a;
    return std::nullopt;
}

std::optional<account_role> account_list::check(std::string_view name, std::string_view password) {
    const auto a = find(name);
    if (!account_password_matches(a ? a->hash : std::string(), password)) return std::nullopt;
    return a->role;
}

}  // namespace web
