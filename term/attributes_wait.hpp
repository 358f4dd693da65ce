// The short wait at the end for the terminal's answer to the device attributes query.
#pragma once

#include <chrono>

#include "term/input_filter.hpp"

namespace term {

// A program that ends at once may end before the terminal has answered the device attributes
// query; the answer would then arrive in cooked mode and stand echoed on the user's command
// line. Reads `fd` (dropping what comes) until an answer has passed `filter`, `answered` is
// set, or `limit` is over.
void await_attributes_answer(int fd, input_filter& filter, bool& answered,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(200));

}  // namespace term
