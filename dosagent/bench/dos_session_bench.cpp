// Secure sessions with KAGENT.COM timed in DOSBox at the emulator's default speed (3,000
// instructions per emulated millisecond in real mode; the tests run at 10,000): handshakes
// from the initiation to the confirmation, each once the station is idle (its next key pair
// made), and block reads inside a session beside plain ones; with the agent's resident size.
// It runs itself through scripts/dosbox-station.sh --default-speed, in a network namespace of
// its own (root), as the DOS tests do.
// Usage: dos_session_bench [handshakes, default 5]
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "dosagent/tests/dos_session.hpp"
#include "dosagent/tests/session_console.hpp"

namespace {

using namespace std::chrono_literals;
using namespace dosagent;
using ms = std::chrono::duration<double, std::milli>;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string base64(const noise::key& k) {
    char out[45];
    sodium_bin2base64(out, sizeof out, k.data(), k.size(), sodium_base64_VARIANT_ORIGINAL);
    return out;
}

// Where KAGENT's parts end, from its symbol map: the bytes each form keeps (PSP included).
void print_resident_sizes() {
    std::ifstream map(KESTRO_KAGENT_MAP);
    std::string line;
    const std::regex symbol(R"(^\s*([0-9A-F]+)\s+[0-9A-F]+\s+(resident_plain_end|resident_signed_end|resident_end)\s*$)");
    std::smatch match;
    while (std::getline(map, line))
        if (std::regex_match(line, match, symbol))
            std::printf("  resident, up to %-22s %6lu bytes\n", match[2].str().c_str(),
                        (std::stoul(match[1].str(), nullptr, 16) + 15) / 16 * 16);
}

int bench(unsigned handshakes) {
    const auto station = station_from_environment();
    if (!station) {
        std::printf("no DOS workstation: %s\n", station_skip_reason().c_str());
        return 0;
    }
    if (!noise::start()) return 1;
    const noise::key_pair console_key = noise::generate_key_pair();
    Bytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    put_file(station->dir, "STATION.RND", std::string(seed.begin(), seed.end()));
    put_file(station->dir, "CONSOLES.TXT", "kestro-x25519 " + base64(console_key.public_key) + " bench\n");
    put_file(station->dir, "KEY.GO");
    if (!eventually([&] { return file_text(station->dir / "SESSION.TXT").find("PC): 1.") != std::string::npos; },
                    60s)) {
        std::printf("KAGENT did not load with its station key:\n%s\n", file_text(station->dir / "SESSION.TXT").c_str());
        return 1;
    }
    auto client = IpxnetClient::connect(station->server, 2s);
    if (!client) return 1;
    const AgentLink link(std::move(*client), station->node);

    std::vector<double> times, first_reads;
    for (unsigned i = 0; i < handshakes; ++i) {
        // The station makes its next key pair and DH after each handshake, and asks for a
        // cookie for a second: a handshake from an idle station, as a console meets it.
        std::this_thread::sleep_for(4s);
        SessionConsole console(link, console_key);
        if (!console.open(30s)) {
            std::printf("handshake %u: no confirmation\n", i + 1);
            return 1;
        }
        times.push_back(static_cast<double>(console.handshake_time().count()));
        const auto start = Clock::now();
        if (!console.read_block(0xB800, 0)) return 1;
        first_reads.push_back(ms(Clock::now() - start).count());
    }
    SessionConsole console(link, console_key);
    std::this_thread::sleep_for(4s);
    if (!console.open(30s)) return 1;
    std::vector<double> plain, sealed;
    for (int i = 0; i < 40; ++i) {
        auto start = Clock::now();
        if (link.read_block(0xB800, 0)) plain.push_back(ms(Clock::now() - start).count());
        start = Clock::now();
        if (console.read_block(0xB800, 0)) sealed.push_back(ms(Clock::now() - start).count());
    }

    std::puts("KAGENT secure sessions in DOSBox at its default speed (3,000 instructions per ms in real mode):");
    std::printf("  handshake, initiation to confirmation, median of %u %8.0f ms  (goal: under 1,000 ms)\n",
                handshakes, median(times));
    std::printf("    slowest                                      %8.0f ms\n", *std::max_element(times.begin(), times.end()));
    std::printf("  the first block read after it                  %8.1f ms\n", median(first_reads));
    std::printf("  block read round trip: plain %.1f ms, inside a session %.1f ms (%.2fx)\n", median(plain),
                median(sealed), median(sealed) / median(plain));
    print_resident_sizes();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned handshakes = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 5;
    if (std::getenv("KESTRO_DOS_NODE") || std::getenv("KESTRO_DOS_SKIP")) return bench(handshakes);
    // Not yet beside a DOS workstation: again, through the harness.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(handshakes);
    ::execl(KESTRO_DOS_STATION_SCRIPT, KESTRO_DOS_STATION_SCRIPT, "--default-speed", "--programs",
            KESTRO_DOS_PROGRAMS_DIR, "--dos", "KWAIT KEY.GO", "--dos", "KAGENT /U", "--dos",
            "KAGENT /S:STATION.KEY /C:CONSOLES.TXT > SESSION.TXT", "--", self.c_str(), count.c_str(),
            static_cast<char*>(nullptr));
    std::perror(KESTRO_DOS_STATION_SCRIPT);
    return 1;
}
