// The DOS agent's cryptography timed inside DOSBox at the emulator's default speed (no cycles
// setting: DOSBox 0.74 then runs a real-mode program at 3,000 instructions per emulated
// millisecond; the tests' dosbox.conf fixes 10,000): CRYPTEST.COM, built from the agent's
// own code, repeats each operation and reports the BIOS timer ticks it took.  From those
// figures, the cost of the secure-session handshake (Noise XX) on the station's side.
// Usage: dos_crypto_bench [repeats of an X25519, default 8]
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double ticks_per_second = 1193182.0 / 65536.0;

// The emulator's defaults everywhere that touches the CPU; no window and no sound, and few
// frames drawn (drawing every one, on a loaded machine, leaves the emulator behind its clock).
constexpr const char* dosbox_config =
    "[sdl]\nfullscreen=false\noutput=surface\n[render]\nframeskip=10\n[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n[speaker]\npcspeaker=false\ntandy=off\n[midi]\nmpu401=none\n[ipx]\nipx=false\n";

struct Timed {
    std::string what;
    unsigned repeats;
    char kind;
    std::array<Bytes, 4> field;
};

void put_case(Bytes& file, char kind, const std::array<Bytes, 4>& field) {
    file.push_back(static_cast<std::uint8_t>(kind));
    for (const auto& f : field) {
        file.push_back(static_cast<std::uint8_t>(f.size()));
        file.push_back(static_cast<std::uint8_t>(f.size() >> 8));
        file.insert(file.end(), f.begin(), f.end());
    }
}

Bytes random_bytes(std::size_t size) {
    Bytes bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

Bytes sealed(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& message) {
    Bytes out(message.size() + 16);
    unsigned long long size = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &size, message.data(), message.size(), ad.data(),
                                              ad.size(), nullptr, nonce.data(), key.data());
    return out;
}

// Runs CRYPTEST.COM over the cases in a DOSBox of its own; the tick counts, one per case.
std::vector<double> run(const std::vector<Timed>& cases) {
    const auto dir = std::filesystem::temp_directory_path() / ("kestro-dos-crypto-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "home");
    std::filesystem::copy_file(std::filesystem::path(KESTRO_DOS_PROGRAMS_DIR) / "CRYPTEST.COM", dir / "CRYPTEST.COM",
                               std::filesystem::copy_options::overwrite_existing);
    Bytes file;
    for (const auto& c : cases) {
        put_case(file, 'T', {Bytes{static_cast<std::uint8_t>(c.repeats), static_cast<std::uint8_t>(c.repeats >> 8)}});
        put_case(file, c.kind, c.field);
    }
    file.push_back(0);
    std::ofstream(dir / "VECTORS.BIN", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    std::ofstream(dir / "dosbox.conf") << dosbox_config;

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen((dir / "dosbox.log").c_str(), "w", stdout) == nullptr) ::_exit(127);
        ::dup2(1, 2);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        const std::string mount = "mount c " + dir.string();
        const std::string conf = (dir / "dosbox.conf").string();
        ::execlp("dosbox", "dosbox", "-conf", conf.c_str(), "-c", mount.c_str(), "-c", "c:", "-c", "CRYPTEST", "-c",
                 "exit", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Never longer than a few minutes: an emulator starved on a loaded machine is killed and
    // the timings it did not write are reported missing.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::vector<double> ticks;
    std::ifstream results(dir / "RESULTS.TXT");
    std::string tick_line, result_line;
    while (std::getline(results, tick_line) && std::getline(results, result_line))
        ticks.push_back(static_cast<double>(std::strtoul(tick_line.c_str(), nullptr, 16)));
    std::filesystem::remove_all(dir);
    return ticks;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    const unsigned x_repeats = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 8;
    if (std::system("command -v dosbox > /dev/null") != 0) {
        std::puts("dosbox is not installed: nothing to time");
        return 0;
    }
    const Bytes key = random_bytes(32), nonce = random_bytes(12), block = random_bytes(512), h = random_bytes(32);
    const Bytes small = random_bytes(48);
    const std::vector<Timed> cases = {
        {"X25519 (a Diffie-Hellman)", x_repeats, 'X', {random_bytes(32), random_bytes(32)}},
        {"X25519 of the base point (a key pair)", x_repeats, 'B', {random_bytes(32)}},
        {"seal 512 bytes", 40 * x_repeats, 'E', {key, nonce, {}, block}},
        {"open 512 bytes", 40 * x_repeats, 'D', {key, nonce, {}, sealed(key, nonce, {}, block)}},
        {"seal 48 bytes after 32 of data", 100 * x_repeats, 'E', {key, nonce, h, small}},
        {"HMAC-SHA256 of 65 bytes with a new 32-byte key", 100 * x_repeats, 'H', {key, {}, {}, random_bytes(65)}},
    };
    const auto ticks = run(cases);
    if (ticks.size() != cases.size()) {
        std::printf("CRYPTEST.COM wrote %zu of %zu timings (see dosbox.log)\n", ticks.size(), cases.size());
        return 1;
    }
    std::puts("DOS agent cryptography in DOSBox at its default speed (3,000 instructions per ms in real mode):");
    std::vector<double> ms;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ms.push_back(ticks[i] / ticks_per_second * 1000.0 / cases[i].repeats);
        std::printf("  %-50s %8.2f ms  (%u in %.0f ticks)\n", cases[i].what.c_str(), ms[i], cases[i].repeats, ticks[i]);
    }
    // The responder of Noise XX: a key pair and three Diffie-Hellmans; four HKDFs (three
    // HMACs each, with a new key); some ten hashes of 64 to 100 bytes (about half an HMAC
    // each); four small seals or opens.
    const double symmetric = 12 * ms[5] + 10 * ms[5] / 2 + 4 * ms[4];
    const double full = 4 * ms[0] + symmetric;
    std::printf("  %-50s %8.0f ms  (goal: under 1,000 ms)\n", "projected handshake, station's side", full);
    std::printf("  %-50s %8.0f ms\n", "  with the ephemeral key pair made while idle", full - ms[1]);
    std::printf("  %-50s %8.0f ms\n", "  and the console's DH with it made while idle", full - ms[1] - ms[0]);
    return 0;
}
