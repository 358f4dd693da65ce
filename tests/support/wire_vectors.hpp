// The wire's byte vectors (station/vectors.txt) as the tests of every implementation read them:
// each vector's name, whether it is a request or a reply, what an agent answers to a
// request and whether a console takes a reply, and its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct wire_vector {
    std::string name;
    bool request = false;       // else a reply
    bool sent = false;          // a request a console sends byte for byte
    std::string answer;         // a request's: the reply's name, or "none"
    std::string to;             // a reply's request
    bool taken = false;         // a reply's: taken as the answer to `to`
    std::string what;           // the comment above it
    std::vector<std::uint8_t> bytes;
};

// Every vector of the file, in its order. Throws std::runtime_error, naming the line, when the
// file cannot be read or a line is not of the form the file's head gives.
std::vector<wire_vector> read_wire_vectors(const std::string& path = KESTRO_WIRE_VECTORS);

// The vector named `name`; throws std::out_of_range when there is none.
const wire_vector& vector_named(const std::vector<wire_vector>& all, const std::string& name);

// "FFFF0028..." for messages.
std::string hex_of(const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
