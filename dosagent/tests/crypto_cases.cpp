// Runs CRYPTEST.COM over cases in one-off DOSBoxes, and the byte helpers of its cases.
#include "dosagent/tests/crypto_cases.hpp"

#include "dosagent/tests/dos_session.hpp"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace dosagent {

Bytes unhex(std::string_view digits) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
    return bytes;
}

std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes little_endian(std::uint32_t value, std::size_t size) {
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes protocol_vector(const std::filesystem::path& doc, const std::string& name) {
    const std::string page = file_text(doc);
    const std::size_t mark = page.find("<!-- vector " + name + " -->");
    if (mark == std::string::npos) return {};
    const std::size_t body = page.find('\n', page.find("```", mark)) + 1;
    std::string digits;
    for (std::size_t i = body; i < page.size() && page.compare(i, 3, "```") != 0; ++i)
        if (std::isxdigit(static_cast<unsigned char>(page[i]))) digits += page[i];
    return unhex(digits);
}

namespace {

Bytes vector_file(const std::vector<CryptoCase>& cases) {
    Bytes file;
    for (const auto& c : cases) {
        file.push_back(static_cast<std::uint8_t>(c.kind));
        for (const auto& field : c.field) {
            file.push_back(static_cast<std::uint8_t>(field.size()));
            file.push_back(static_cast<std::uint8_t>(field.size() >> 8));
            file.insert(file.end(), field.begin(), field.end());
        }
    }
    file.push_back(0);
    return file;
}

// One DOSBox over cases that fit CRYPTEST.COM's buffer; false if it did not finish.
bool run_batch(const std::filesystem::path& programs, const std::vector<CryptoCase>& cases,
               std::chrono::seconds limit, std::vector<std::string>& lines) {
    const auto dir = std::filesystem::temp_directory_path() / ("kagent-cryptest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(programs / "CRYPTEST.COM", dir / "CRYPTEST.COM",
                               std::filesystem::copy_options::overwrite_existing);
    const Bytes file = vector_file(cases);
    put_file(dir, "VECTORS.BIN", std::string(file.begin(), file.end()));
    std::filesystem::remove(dir / "RESULTS.TXT");
    const bool finished = run_dosbox_once(dir, false, {"CRYPTEST"}, limit, Pace::flat_out);
    std::istringstream results(file_text(dir / "RESULTS.TXT"));
    std::string line;
    while (std::getline(results, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::filesystem::remove_all(dir);
    return finished;
}

}  // namespace

std::vector<std::string> run_cryptest(const std::filesystem::path& programs, const std::vector<CryptoCase>& cases,
                                      std::chrono::seconds limit) {
    constexpr std::size_t most_bytes = 30000;  // CRYPTEST.COM reads up to 36,000
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < cases.size()) {
        std::vector<CryptoCase> batch;
        std::size_t bytes = 0;
        while (from < cases.size()) {
            const std::size_t size = vector_file({cases[from]}).size();
            if (!batch.empty() && bytes + size >= most_bytes) break;
            bytes += size;
            batch.push_back(cases[from++]);
        }
        const std::size_t before = lines.size();
        if (!run_batch(programs, batch, limit, lines) || lines.size() != before + batch.size()) break;
    }
    return lines;
}

}  // namespace dosagent
