// WebDriver over HTTP with libcurl, screenshots decoded with libpng.
#include "web/tests/webdriver.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/eventually.hpp"

namespace webtest {
namespace {

std::size_t take_body(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

std::size_t take_header(char* data, std::size_t size, std::size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * n;
}

std::string on_path(const char* variable, const char* program) {
    if (const char* v = std::getenv(variable); v && *v) return v;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const auto end = dirs.find(':', at);
        const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const auto candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t n = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                          &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("a screenshot that is not base64");
    out.resize(n);
    return out;
}

}  // namespace

std::string http_reply::header(std::string_view name) const {
    for (const std::string& h : headers) {
        const auto colon = h.find(':');
        if (colon == std::string::npos || colon != name.size()) continue;
        if (::strncasecmp(h.data(), name.data(), name.size()) != 0) continue;
        std::string v = h.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(v.begin());
        return v;
    }
    return {};
}

http_reply http(const http_call& call) {
    http_reply r;
    CURL* c = curl_easy_init();
    if (!c) throw std::runtime_error("libcurl cannot start");
    curl_slist* headers = nullptr;
    for (const std::string& h : call.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    if (call.method == "POST" || !call.body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    }
    if (call.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    if (call.insecure_tls) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    const CURLcode done = curl_easy_perform(c);
    if (done == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    if (done != CURLE_OK) r.body = curl_easy_strerror(done);
    return r;
}

int free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::unique_ptr<browser> browser::start(std::string& error, int width, int height) {
    const std::string chromium = on_path("KESTRO_CHROMIUM", "chromium");
    const std::string driver = on_path("KESTRO_CHROMEDRIVER", "chromedriver");
    if (chromium.empty() || driver.empty()) {
        error = "chromium and chromedriver are needed (Debian's chromium and chromium-driver)";
        return nullptr;
    }
    std::unique_ptr<browser> b(new browser);
    static int started = 0;
    b->temporary_ = (std::filesystem::temp_directory_path() /
                     ("kestro-chromium-" + std::to_string(::getpid()) + "-" + std::to_string(++started)))
                        .string();
    std::filesystem::create_directories(b->temporary_);
    const int port = free_tcp_port();
    b->driver_ = ::fork();
    if (b->driver_ == 0) {
        ::setenv("TMPDIR", b->temporary_.c_str(), 1);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the test that started it
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        const std::string port_option = "--port=" + std::to_string(port);
        ::execl(driver.c_str(), driver.c_str(), port_option.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string root = "http://127.0.0.1:" + std::to_string(port);
    const bool up = testsupport::eventually(
        [&] { return http({"GET", root + "/status", "", {}, false}).body.find("\"ready\":true") != std::string::npos; },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
    if (!up) {
        error = "chromedriver did not start";
        return nullptr;
    }
    nlohmann::json args = {"--headless=new", "--disable-gpu", "--force-device-scale-factor=1", "--hide-scrollbars",
                           "--no-first-run", "--disable-extensions", "--disable-dev-shm-usage",
                           "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
    if (::geteuid() == 0) args.push_back("--no-sandbox");  // its sandbox needs an ordinary user
    const nlohmann::json caps = {
        {"capabilities", {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}}}};
    const http_reply r = http({"POST", root + "/session", caps.dump(), {"Content-Type: application/json"}, false});
    const auto answer = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status != 200 || answer.is_discarded() || !answer["value"].contains("sessionId")) {
        error = "no browser session: " + r.body.substr(0, 400);
        return nullptr;
    }
    b->base_ = root + "/session/" + answer["value"]["sessionId"].get<std::string>();
    return b;
}

browser::~browser() {
    if (!base_.empty()) http({"DELETE", base_, "", {}, false});
    if (driver_ > 0) {
        ::kill(driver_, SIGTERM);
        ::waitpid(driver_, nullptr, 0);
    }
    std::error_code ignored;
    if (!temporary_.empty()) std::filesystem::remove_all(temporary_, ignored);
}

nlohmann::json browser::command(const std::string& method, const std::string& path, const nlohmann::json& body) {
    const http_reply r = http({method, base_ + path, body.is_null() ? "" : body.dump(), {"Content-Type: application/json"}, false});
    const auto answer = nlohmann::json::parse(r.body, nullptr, false);
    if (answer.is_discarded()) throw std::runtime_error("WebDriver " + path + ": " + r.body.substr(0, 300));
    if (r.status != 200) throw std::runtime_error("WebDriver " + path + ": " + answer.dump().substr(0, 600));
    return answer["value"];
}

void browser::open(const std::string& url) { command("POST", "/url", {{"url", url}}); }

nlohmann::json browser::run(const std::string& script, const nlohmann::json& args) {
    return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

std::optional<std::string> browser::find(const std::string& css) {
    const auto found = command("POST", "/elements", {{"using", "css selector"}, {"value", css}});
    if (!found.is_array() || found.empty()) return std::nullopt;
    return found[0].begin().value().get<std::string>();
}

void browser::click(const std::string& element) { command("POST", "/element/" + element + "/click", nlohmann::json::object()); }

void browser::type_into(const std::string& element, const std::string& text) {
    command("POST", "/element/" + element + "/value", {{"text", text}});
}

void browser::press_keys(const std::string& keys) {
    nlohmann::json actions = nlohmann::json::array();
    // Characters one by one, each pressed and let go (UTF-8 sequences kept whole).
    for (std::size_t at = 0; at < keys.size();) {
        std::size_t n = 1;
        const auto b = static_cast<unsigned char>(keys[at]);
        if (b >= 0xF0) n = 4;
        else if (b >= 0xE0) n = 3;
        else if (b >= 0xC0) n = 2;
        const std::string k = keys.substr(at, n);
        actions.push_back({{"type", "keyDown"}, {"value", k}});
        actions.push_back({{"type", "keyUp"}, {"value", k}});
        at += n;
    }
    command("POST", "/actions", {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}}});
}

void browser::press_chord(const std::string& modifier, const std::string& key) {
    const nlohmann::json actions = {{{"type", "keyDown"}, {"value", modifier}}, {{"type", "keyDown"}, {"value", key}},
                                    {{"type", "keyUp"}, {"value", key}}, {{"type", "keyUp"}, {"value", modifier}}};
    command("POST", "/actions", {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}}}});
}

std::string browser::dialog_text() { return command("GET", "/alert/text").get<std::string>(); }

void browser::answer_prompt(const std::string& text) {
    command("POST", "/alert/text", nlohmann::json{{"text", text}});
    answer_dialog(true);
}

void browser::answer_dialog(bool accept) {
    command("POST", accept ? "/alert/accept" : "/alert/dismiss", nlohmann::json::object());
}

std::string browser::screenshot_png() { return unbase64(command("GET", "/screenshot").get<std::string>()); }

std::optional<rgba_image> decode_png(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    rgba_image out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
    return out;
}

}  // namespace webtest
