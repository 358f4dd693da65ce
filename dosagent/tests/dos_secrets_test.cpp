// What anyone on the network can read of a DOS workstation that runs KAGENT.  CMake runs
// AgentSecrets through scripts/dosbox-station.sh with the DOS session
//     MCBS > MCBS1.TXT, KWAIT STATION.GO, KAGENT /U > UNLOAD.TXT,
//     KAGENT /S:STATION.KEY /C:CONSOLES.TXT > SESSION.TXT, MCBS > MCBS3.TXT
// which ends at the DOS prompt.  The first test looks at the agent the harness loaded without
// a station key; the next writes the key files and moves the session on to the agent loaded
// with them, and opens a session.  The tests run in the order written.  MCBS lists DOS's
// memory blocks, which gives the agent's own block (from its MCB to the end of what stays
// resident): reads of it answer zeros, plain and inside a session, and the bytes around it as
// they are; a sweep of the whole first megabyte and of what FFFF:xxxx wraps to finds neither
// the station's secret, nor what a session is made of (its DH results, chaining and cipher
// keys, transport keys), nor the seed the agent wrote for its next start.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "dosagent/tests/session_console.hpp"
#include "dosagent/tests/station_fixture.hpp"
#include "tests/support/key_traces.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

constexpr std::uint32_t megabyte = 0x100000;

// A linear address as a segment:offset pair.
struct Address {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    std::uint32_t linear() const { return ((std::uint32_t{segment} << 4) + offset) % megabyte; }
};
Address normalised(std::uint32_t linear) {
    return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 15)};
}

// The memory block MCBS lists for the agent, as linear addresses: [start, end), its MCB
// included, and whether any other block is the agent's.
struct AgentBlock {
    std::uint16_t psp = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<std::uint16_t> other_blocks;
};

std::optional<AgentBlock> agent_block(const std::string& listing) {
    static const std::regex agent_line(R"(AGENT ([0-9A-F]{4}))");
    static const std::regex mcb_line(R"(MCB ([0-9A-F]{4}) OWNER ([0-9A-F]{4}) SIZE ([0-9A-F]{4}))");
    std::smatch match;
    if (!std::regex_search(listing, match, agent_line)) return std::nullopt;
    AgentBlock block;
    block.psp = static_cast<std::uint16_t>(std::stoul(match[1].str(), nullptr, 16));
    bool found = false;
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), mcb_line); it != std::sregex_iterator(); ++it) {
        const auto mcb = static_cast<std::uint16_t>(std::stoul((*it)[1].str(), nullptr, 16));
        const auto owner = static_cast<std::uint16_t>(std::stoul((*it)[2].str(), nullptr, 16));
        const auto size = std::stoul((*it)[3].str(), nullptr, 16);
        if (owner != block.psp) continue;
        if (mcb + 1 == block.psp) {
            block.start = std::uint32_t{mcb} << 4;
            block.end = block.start + static_cast<std::uint32_t>(size + 1) * 16;
            found = true;
        } else {
            block.other_blocks.push_back(mcb);
        }
    }
    if (!found) return std::nullopt;
    return block;
}

class AgentSecrets : public StationTest {
protected:
    // A block read, sent again when a datagram is lost on the way (not what is tested here).
    static std::optional<Bytes> read(Address at) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (auto block = link->read_block(at.segment, at.offset)) return block;
        return std::nullopt;
    }
    static std::optional<AgentBlock> listed_block(const std::string& file) {
        const auto listed = [&] { return file_text(station->dir / file).find("END") != std::string::npos; };
        if (!eventually(listed, 30s)) return std::nullopt;
        return agent_block(file_text(station->dir / file));
    }

    // Reads that reach into the agent's block from below, from above and from inside, as
    // 8086 addressing reaches it: normalised, with another segment and offset, and through
    // the wrap at 1 MiB (FFFF:xxxx) where the block lies low enough for that.
    struct EdgeRead {
        std::string name;
        Address at;
    };
    static std::vector<EdgeRead> edge_reads(const AgentBlock& block) {
        const auto other_form = [](std::uint32_t linear) {
            return Address{static_cast<std::uint16_t>((linear >> 4) - 0x10), static_cast<std::uint16_t>((linear & 15) + 0x100)};
        };
        const std::uint32_t s = block.start, e = block.end;
        std::vector<EdgeRead> reads = {
            {"ending at the mcb's first byte", normalised(s - 511)},
            {"across the start", normalised(s - 256)},
            {"across the start, another segment and offset", other_form(s - 256)},
            {"from the mcb", normalised(s)},
            {"from 15 bytes into the block", normalised(s + 15)},
            {"ending at the block's last byte", normalised(e - 512)},
            {"across the end", normalised(e - 100)},
            {"from the block's last byte", normalised(e - 1)},
        };
        if (e + 16 <= 0xFFFF) {
            reads.push_back({"across the start through the wrap", Address{0xFFFF, static_cast<std::uint16_t>(s - 256 + 16)}});
            reads.push_back({"across the end through the wrap", Address{0xFFFF, static_cast<std::uint16_t>(e - 100 + 16)}});
        }
        return reads;
    }

    // Checks each edge read, in the plain form and (with a session open) inside the session:
    // zeros on the block, elsewhere the bytes that reads stopping short of the block show.
    static void expect_block_reads_as_zeros(const AgentBlock& block) {
        ASSERT_GT(block.end - block.start, 2 * block_size) << "a block smaller than the reads around it";
        const auto before = read(normalised(block.start - block_size));
        const auto after = read(normalised(block.end));
        ASSERT_TRUE(before && after) << "the agent stopped answering";
        const auto expected = [&](std::uint32_t linear) -> std::uint8_t {
            if (linear >= block.start && linear < block.end) return 0;
            return linear < block.start ? (*before)[linear - (block.start - block_size)] : (*after)[linear - block.end];
        };
        for (const auto& edge : edge_reads(block)) {
            std::vector<std::pair<std::string, std::optional<Bytes>>> forms = {{"plain", read(edge.at)}};
            if (session) forms.emplace_back("session", session->read_block(edge.at.segment, edge.at.offset));
            for (const auto& [form, got] : forms) {
                SCOPED_TRACE(edge.name + ", " + form);
                ASSERT_TRUE(got) << "no answer";
                std::size_t wrong = 0;
                std::string first;
                for (std::size_t i = 0; i < block_size; ++i) {
                    const std::uint32_t linear = (edge.at.linear() + static_cast<std::uint32_t>(i)) % megabyte;
                    if ((*got)[i] == expected(linear)) continue;
                    if (wrong++ == 0) {
                        char text[80];
                        std::snprintf(text, sizeof text, "byte %zu (linear %05Xh) is %02Xh, not %02Xh", i, linear,
                                      (*got)[i], expected(linear));
                        first = text;
                    }
                }
                EXPECT_EQ(wrong, 0u) << first;
            }
        }
    }

    // The whole first megabyte, block by block, and the 64 KB that FFFF:0000-FFFF:FFFF reaches.
    struct Sweep {
        Bytes memory;
        Bytes wrapped;
        double seconds = 0;
    };
    static std::optional<Sweep> sweep() {
        Sweep out;
        const auto start = Clock::now();
        for (std::uint32_t linear = 0; linear < megabyte; linear += block_size) {
            const auto block = read(normalised(linear));
            if (!block) return std::nullopt;
            out.memory.insert(out.memory.end(), block->begin(), block->end());
        }
        for (std::uint32_t offset = 0; offset < 0x10000; offset += block_size) {
            const auto block = read(Address{0xFFFF, static_cast<std::uint16_t>(offset)});
            if (!block) return std::nullopt;
            out.wrapped.insert(out.wrapped.end(), block->begin(), block->end());
        }
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return out;
    }

    static inline std::optional<SessionConsole> session;  // with a station key: block reads in it too
    static inline std::optional<AgentBlock> station_block;
    static inline noise::key_pair station_pair, console_pair;
};

TEST_F(AgentSecrets, WithoutAStationKeyItsOwnBlockReadsAsZerosAndNothingAroundIt) {
    const auto block = listed_block("MCBS1.TXT");
    ASSERT_TRUE(block) << "no block of the agent's in\n" << file_text(station->dir / "MCBS1.TXT");
    EXPECT_EQ(block->other_blocks, std::vector<std::uint16_t>{}) << "the agent kept another block (its environment?)";
    expect_block_reads_as_zeros(*block);
}

TEST_F(AgentSecrets, LoadsWithAStationKeyAndTakesASession) {
    ASSERT_TRUE(noise::start());
    station_pair = noise::generate_key_pair();
    console_pair = noise::generate_key_pair();
    const auto base64 = [](const noise::key& k) {
        char out[45];
        sodium_bin2base64(out, sizeof out, k.data(), k.size(), sodium_base64_VARIANT_ORIGINAL);
        return std::string(out);
    };
    Bytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    put_file(station->dir, "STATION.RND", std::string(seed.begin(), seed.end()));
    put_file(station->dir, "STATION.KEY", "kestro-x25519-private " + base64(station_pair.secret) + " station@test\n");
    put_file(station->dir, "CONSOLES.TXT", "kestro-x25519 " + base64(console_pair.public_key) + " admin@test\n");
    put_file(station->dir, "STATION.GO");
    station_block = listed_block("MCBS3.TXT");
    ASSERT_TRUE(station_block) << "no block of the agent's in\n" << file_text(station->dir / "MCBS3.TXT");
    EXPECT_EQ(station_block->other_blocks, std::vector<std::uint16_t>{});
    session.emplace(*link, console_pair);
    const auto confirmation = session->open();
    ASSERT_TRUE(confirmation) << file_text(station->dir / "SESSION.TXT");
    EXPECT_EQ((*confirmation)[0], status_request);
    ASSERT_TRUE(session->type("VER\r"));
}

TEST_F(AgentSecrets, WithAStationKeyItsOwnBlockReadsAsZerosPlainAndInASession) {
    ASSERT_TRUE(station_block && session);
    expect_block_reads_as_zeros(*station_block);
}

TEST_F(AgentSecrets, NoReadFindsTheStationsSecretNorWhatTheSessionIsMadeOf) {
    ASSERT_TRUE(station_block && session);
    std::vector<ts::secret> secrets = {
        {"the station's secret", Bytes(station_pair.secret.begin(), station_pair.secret.end())},
        {"the seed of the next start", [] {
             const std::string seed = file_text(station->dir / "STATION.RND");
             return Bytes(seed.begin(), seed.end());
         }()},
    };
    for (const auto& [name, bytes] : session->session_secrets()) secrets.push_back({name, bytes});
    ASSERT_EQ(secrets.size(), 2u + 11u) << "three DHs, each with its chaining and cipher keys, and two transport keys";
    const auto swept = sweep();
    ASSERT_TRUE(swept) << "the agent stopped answering during the sweep";
    std::printf("%zu block reads in %.1f s\n", (swept->memory.size() + swept->wrapped.size()) / block_size,
                swept->seconds);
    EXPECT_EQ(ts::describe(ts::find_traces(swept->memory, secrets)), "");
    EXPECT_EQ(ts::describe(ts::find_traces(swept->wrapped, secrets)), "") << "in what FFFF:xxxx reaches";
    const auto block =
        std::span(swept->memory).subspan(station_block->start, station_block->end - station_block->start);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(session->ask(request_record('3'))) << "the session is no longer answered";
}

}  // namespace
}  // namespace dosagent
