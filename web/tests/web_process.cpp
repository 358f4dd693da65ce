// Starting and stopping kestro-web for a test.
#include "web/tests/web_process.hpp"

#include <fstream>
#include <sstream>

namespace webtest {
namespace {

std::vector<std::string> web_arguments(std::vector<std::string> options) {
    std::vector<std::string> arguments{std::string(KESTRO_BIN_DIR) + "/kestro-web", "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

}  // namespace

web_process::web_process(const std::filesystem::path& directory, std::vector<std::string> options,
                         std::vector<std::string> environment)
    : log_(directory / "kestro-web.log"),
      process_(web_arguments(std::move(options)), {directory, std::move(environment), log_}),
      address_(process_.first_line()) {}

std::string web_process::root() const {
    const auto slash = address_.find('/', address_.find("://") + 3);
    return address_.substr(0, slash);
}

std::string web_process::token() const {
    const auto at = address_.find("?token=");
    return at == std::string::npos ? std::string() : address_.substr(at + 7);
}

std::string web_process::log() const {
    std::ifstream in(log_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace webtest
