// What anyone on the network can read of a DOS workstation that runs KAGENT.  CMake runs
// AgentSecrets through scripts/dosbox-station.sh with the DOS session
//     MCBS > MCBS1.TXT, KWAIT KEY.GO, KAGENT /U > UNLOAD.TXT, KAGENT /K:KEY.BIN > KEYED.TXT,
//     MCBS > MCBS2.TXT
// which ends at the DOS prompt.  The first test looks at the agent the harness loaded without
// a key; the next writes the key and moves the session on to the agent loaded with it.  The
// tests run in the order written.  SessionSecrets, the same with a station key and a session
// open, runs with the DOS session
//     KWAIT STATION.GO, KAGENT /U, KAGENT /S:STATION.KEY /C:CONSOLES.TXT > SESSION.TXT,
//     MCBS > MCBS3.TXT  MCBS lists DOS's memory blocks, which gives the agent's
// own block (from its MCB to the end of what stays resident): reads of it answer zeros in
// either form, and the bytes around it as they are; a sweep of the whole first megabyte and
// of what FFFF:xxxx wraps to finds neither the key nor its HMAC pads and states, nor a tag the
// agent worked out for a request it refused; and key requests signed with what the reads
// give type nothing.  With a station key, the sweep finds neither the station's secret nor
// what a session is made of (its DH results, chaining and cipher keys, transport keys), nor
// the seed the agent wrote for its next start.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "dosagent/tests/session_console.hpp"
#include "dosagent/tests/signed_request.hpp"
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

// Where KAGENT keeps a symbol, as an offset in its segment, from its symbol map.
std::optional<std::uint16_t> symbol_offset(const std::string& name) {
    std::ifstream map(KESTRO_KAGENT_MAP);
    std::string line;
    const std::regex symbol(R"(^\s*([0-9A-F]+)\s+([0-9A-F]+)\s+(\w+)\s*$)");
    std::smatch match;
    while (std::getline(map, line))
        if (std::regex_match(line, match, symbol) && match[3].str() == name)
            return static_cast<std::uint16_t>(std::stoul(match[1].str(), nullptr, 16));
    return std::nullopt;
}

class AgentSecrets : public StationTest {
protected:
    // A block read, sent again when a datagram is lost on the way (not what is tested here).
    static std::optional<Bytes> read(Address at) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (auto block = link->read_block(at.segment, at.offset)) return block;
        return std::nullopt;
    }
    static std::optional<Bytes> read_signed(Address at) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (const auto reply = signer->ask(signed_block_read(at.segment, at.offset))) {
                const auto data = reply->bytes.begin() + header_size + record_size;
                return Bytes(data, data + block_size);
            }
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

    // Checks each edge read, in the plain form and (with a key) the signed one: zeros on the
    // block, elsewhere the bytes that reads stopping short of the block show.
    static void expect_block_reads_as_zeros(const AgentBlock& block, bool with_signed_form) {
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
            if (with_signed_form) forms.emplace_back("signed", read_signed(edge.at));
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

    // Sends the packets one at a time, each once the agent is idle, so that each reaches it
    // (DOSBox drops a packet that arrives while the agent still works on the one before, and a
    // request with nine keys takes long enough to sign).  After each, signed status requests
    // until one is answered show that the agent is done with it.  The number of answers to key
    // requests that came back meanwhile, or nothing when the agent stopped answering.
    // Each packet is made when it is sent, so that its counter comes after the last status
    // request's.
    using PacketMaker = std::function<Bytes()>;
    static std::optional<int> key_answers_to(const std::vector<PacketMaker>& packets) {
        int key_answers = 0;
        for (const auto& packet : packets) {
            link->send_bytes(packet());
            bool idle = false;
            for (int attempt = 0; attempt < 10 && !idle; ++attempt) {
                Signed status;
                link->send_bytes(signer->packet(status));
                while (const auto reply = link->next_reply(Clock::now() + 200ms)) {
                    if (reply->record(0) == key_request) ++key_answers;
                    if (signed_counter(key, reply->bytes) == status.counter) {
                        idle = true;
                        break;
                    }
                }
            }
            if (!idle) return std::nullopt;
        }
        return key_answers;
    }

    // A control probe and a key request typing `text`, tagged from the two states.
    static std::vector<PacketMaker> forged_keys(const ts::hmac_states& states, std::uint16_t first,
                                                std::string_view text) {
        std::vector<PacketMaker> packets;
        for (const Signed& request : {keys_from(first, ""), keys_from(first, text)})
            packets.push_back([states, request = Signed(request)]() mutable {
                Bytes bytes = signer->packet(request);
                const auto signed_part = std::span(bytes).subspan(6, bytes.size() - 6 - tag_size);
                const auto tag = ts::tag_from_states(states, signed_part);
                std::copy(tag.begin(), tag.end(), bytes.end() - tag_size);
                return bytes;
            });
        return packets;
    }

    static std::optional<std::string> keyboard_buffer() {
        const auto bios = read(Address{0x0040, 0});
        if (!bios) return std::nullopt;
        return queued_keys(*bios);
    }

    // The line the cursor is on, without trailing blanks.
    static std::optional<std::string> cursor_line() {
        const auto lines = link->screen_lines();
        const auto status = link->ask(link->tagged_status());
        if (!lines || !status) return std::nullopt;
        std::string row = (*lines)[status->record(9)];
        row.erase(row.find_last_not_of(' ') + 1);
        return row;
    }

    static inline std::optional<AgentBlock> keyed_block;
    static inline Key key{};
    static inline std::optional<SignedLink> signer;
    static inline std::optional<SessionConsole> session;  // with a station key: block reads in it too
};

TEST_F(AgentSecrets, WithoutAKeyItsOwnBlockReadsAsZerosAndNothingAroundIt) {
    const auto block = listed_block("MCBS1.TXT");
    ASSERT_TRUE(block) << "no block of the agent's in\n" << file_text(station->dir / "MCBS1.TXT");
    EXPECT_EQ(block->other_blocks, std::vector<std::uint16_t>{}) << "the agent kept another block (its environment?)";
    expect_block_reads_as_zeros(*block, false);
}

TEST_F(AgentSecrets, LoadsWithTheKeyAndKeepsOneBlock) {
    key = random_key();
    signer.emplace(*link, key, 1'000'000);
    put_file(station->dir, "KEY.BIN", std::string(key.begin(), key.end()));
    put_file(station->dir, "KEY.GO");
    keyed_block = listed_block("MCBS2.TXT");
    ASSERT_TRUE(keyed_block) << "no block of the agent's in\n" << file_text(station->dir / "MCBS2.TXT");
    EXPECT_NE(file_text(station->dir / "KEYED.TXT").find("Signed requests are checked with the key file"),
              std::string::npos)
        << file_text(station->dir / "KEYED.TXT");
    EXPECT_EQ(keyed_block->other_blocks, std::vector<std::uint16_t>{});
    ASSERT_TRUE(signer->ask(Signed{})) << "the agent does not answer signed requests";
}

TEST_F(AgentSecrets, WithTheKeyItsOwnBlockReadsAsZerosInBothForms) {
    ASSERT_TRUE(keyed_block);
    expect_block_reads_as_zeros(*keyed_block, true);
}

TEST_F(AgentSecrets, NoReadFindsTheKeyOrAnythingMadeFromIt) {
    ASSERT_TRUE(keyed_block);
    // A request whose tag is one bit off: the agent works out the right tag to compare it
    // with.  Only unsigned requests follow, which leave that tag where it is.
    Signed refused;
    Bytes packet = signer->packet(refused);
    const Bytes right_tag(packet.end() - tag_size, packet.end());
    packet.back() ^= 1;
    link->send_bytes(packet);
    ASSERT_TRUE(eventually([] { return link->ask(link->tagged_status(), 200ms).has_value(); }, 5s));

    auto secrets = ts::traces_of(key);
    secrets.push_back({"the right tag of the refused request", right_tag});
    const auto swept = sweep();
    ASSERT_TRUE(swept) << "the agent stopped answering during the sweep";
    std::printf("%zu block reads in %.1f s\n", (swept->memory.size() + swept->wrapped.size()) / block_size,
                swept->seconds);
    EXPECT_EQ(ts::describe(ts::find_traces(swept->memory, secrets)), "");
    EXPECT_EQ(ts::describe(ts::find_traces(swept->wrapped, secrets)), "") << "in what FFFF:xxxx reaches";
    const auto block = std::span(swept->memory).subspan(keyed_block->start, keyed_block->end - keyed_block->start);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(AgentSecrets, KeysSignedWithWhatTheReadsGiveTypeNothing) {
    ASSERT_TRUE(keyed_block);
    // Where the agent keeps the hash states after its padded key blocks, as anyone who has
    // KAGENT.COM can find them, read as anyone may.
    ts::hmac_states read_states;
    for (const auto& [name, words] : {std::pair{"hmac_istate", &read_states.inner}, {"hmac_ostate", &read_states.outer}}) {
        const auto offset = symbol_offset(name);
        ASSERT_TRUE(offset) << name << " is not in " << KESTRO_KAGENT_MAP;
        const auto bytes = read(normalised((std::uint32_t{keyed_block->psp} << 4) + *offset));
        ASSERT_TRUE(bytes);
        *words = ts::words_from_memory(std::span(*bytes).first<32>());
    }
    ASSERT_EQ(cursor_line(), "C:\\>") << link->screen_dump();
    ASSERT_EQ(key_answers_to(forged_keys(read_states, 500, "MD OWNED\r")), 0) << "a forged key request was answered";
    EXPECT_EQ(keyboard_buffer(), "") << "typed";
    EXPECT_EQ(cursor_line(), "C:\\>") << link->screen_dump();
    EXPECT_FALSE(std::filesystem::exists(station->dir / "OWNED"));

    // The same forgery with the states the key really gives is taken: those are what the
    // reads must never give.
    const auto real_states = ts::hmac_states_of(key);
    const Bytes message = {1, 2, 3};
    std::array<std::uint8_t, 32> hmac{};
    crypto_auth_hmacsha256(hmac.data(), message.data(), message.size(), key.data());
    ASSERT_EQ(ts::tag_from_states(real_states, message), hmac) << "the forger's own HMAC is wrong";
    ASSERT_EQ(key_answers_to(forged_keys(real_states, 600, "MD FORGED\r")), 2);
    EXPECT_TRUE(eventually([] { return std::filesystem::is_directory(station->dir / "FORGED"); }, 10s))
        << link->screen_dump();
    EXPECT_FALSE(std::filesystem::exists(station->dir / "OWNED"));
}

class SessionSecrets : public AgentSecrets {
protected:
    static inline std::optional<AgentBlock> station_block;
    static inline noise::key_pair station_pair, console_pair;
};

TEST_F(SessionSecrets, LoadsWithAStationKeyAndTakesASession) {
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

TEST_F(SessionSecrets, ItsOwnBlockReadsAsZerosPlainAndInASession) {
    ASSERT_TRUE(station_block && session);
    expect_block_reads_as_zeros(*station_block, false);
}

TEST_F(SessionSecrets, NoReadFindsTheStationsSecretNorWhatTheSessionIsMadeOf) {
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
