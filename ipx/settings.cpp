// The driver's settings from the environment: IPX_DRIVER, IPX_PORT, IPX_ADDRESS, IPX_NETWORK and
// IPX_SERVER. Each malformed value is reported by name.
#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>

#include "pc/format.hpp"
#include "ipx/driver.hpp"

namespace ipx {
namespace {

// An unset or empty variable counts as not given.
std::optional<std::string_view> variable(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string_view(v);
}

std::string malformed(std::string_view name, std::string_view value, std::string_view expected) {
    std::string m = "IPX driver: ";
    m.append(name).append("=").append(value).append(" is not ").append(expected);
    return m;
}

int hex_digit(char c) { return pc::hex_digit_value(c); }

}  // namespace

std::optional<network_number> parse_network(std::string_view hex8) {
    if (hex8.size() != 8) return std::nullopt;
    network_number n{};
    for (std::size_t i = 0; i < 8; ++i) {
        const int d = hex_digit(hex8[i]);
        if (d < 0) return std::nullopt;
        n[i / 2] = static_cast<std::uint8_t>(n[i / 2] << 4 | d);
    }
    return n;
}

std::string setting_text(const std::string& name, const std::string& value) {
    return name.rfind("--", 0) == 0 ? name + " " + value : name + "=" + value;
}

std::optional<std::uint16_t> parse_port(std::string_view decimal) {
    unsigned value = 0;
    const char* end = decimal.data() + decimal.size();
    auto [ptr, ec] = std::from_chars(decimal.data(), end, value);
    if (decimal.empty() || ec != std::errc{} || ptr != end || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool parse_server(std::string_view host_port, std::string& host, std::uint16_t& port) {
    const std::size_t colon = host_port.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::optional<std::uint16_t> p = parse_port(host_port.substr(colon + 1));
    if (!p || *p == 0) return false;
    host.assign(host_port.substr(0, colon));
    port = *p;
    return true;
}

std::optional<settings> settings_from_environment(std::string& error) {
    settings s;
    if (auto v = variable("IPX_DRIVER")) {
        if (*v == "none") s.driver = settings::kind::none;
        else if (*v != "udp") return error = malformed("IPX_DRIVER", *v, "udp or none"), std::nullopt;
    }
    if (auto v = variable("IPX_PORT")) {
        const auto port = parse_port(*v);
        if (!port) return error = malformed("IPX_PORT", *v, "a UDP port number (0-65535)"), std::nullopt;
        s.port = *port;
    }
    if (auto v = variable("IPX_ADDRESS")) {
        in_addr a;
        if (inet_pton(AF_INET, std::string(*v).c_str(), &a) != 1)
            return error = malformed("IPX_ADDRESS", *v, "an IPv4 address"), std::nullopt;
        s.address = *v;
    }
    if (auto v = variable("IPX_NETWORK")) {
        const auto net = parse_network(*v);
        if (!net) return error = malformed("IPX_NETWORK", *v, "a network number of 8 hex digits"), std::nullopt;
        s.network = *net;
    }
    if (auto v = variable("IPX_SERVER")) {
        std::string host;
        std::uint16_t port = 0;
        if (!parse_server(*v, host, port)) return error = malformed("IPX_SERVER", *v, "host:port"), std::nullopt;
        s.server_host = host;
        s.server_port = port;
    }
    return s;
}

}  // namespace ipx
