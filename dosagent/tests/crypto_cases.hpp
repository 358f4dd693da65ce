// CRYPTEST.COM's cases (the DOS program that runs the agent's own cryptography over a list of
// cases inside DOSBox, one hex line per case) and running them in one-off DOSBoxes; with the
// byte helpers the tests that build cases share, and the protocol document's vectors.
#pragma once

#include "dosagent/tests/agent_link.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dosagent {

struct CryptoCase {
    std::string name;
    char kind;                   // as CRYPTEST.COM reads it
    std::array<Bytes, 4> field;  // its four fields
    std::string published = {};  // the line a published vector gives, or empty
    std::string expected = {};   // the line an implementation no one here wrote gives, or empty
};

Bytes unhex(std::string_view digits);
std::string hex(const Bytes& bytes);
Bytes text(std::string_view s);
Bytes little_endian(std::uint32_t value, std::size_t size);
Bytes concat(Bytes a, const Bytes& b);

// The bytes of the fenced hex block after "<!-- vector NAME -->" in the protocol document at
// `doc`; empty when there is none.
Bytes protocol_vector(const std::filesystem::path& doc, const std::string& name);

// Runs CRYPTEST.COM (from `programs`) over the cases, as many to a DOSBox as it reads at once,
// the emulator flat out; the lines, one per case, fewer if a run did not finish in `limit`.
std::vector<std::string> run_cryptest(const std::filesystem::path& programs, const std::vector<CryptoCase>& cases,
                                      std::chrono::seconds limit);

}  // namespace dosagent
