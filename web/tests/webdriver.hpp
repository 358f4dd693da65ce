// A headless Chromium driven over WebDriver (HTTP and JSON, as the W3C protocol gives it), for
// the page's end-to-end tests: chromedriver started on a free port, one browser session, and
// the few commands the tests use (open, run a script, find and click, type, screenshot).
// The browser is Debian's chromium, found on PATH or named by KESTRO_CHROMIUM (and its driver
// by KESTRO_CHROMEDRIVER); as root it runs without its sandbox, which needs a user of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace webtest {

// One HTTP exchange with libcurl (the tests' client for the server and for chromedriver).
struct http_reply {
    long status = 0;
    std::string body;
    std::vector<std::string> headers;  // "name: value", as received
    std::string header(std::string_view name) const;  // the first with that name (any case), or ""
};
struct http_call {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    bool insecure_tls = false;          // a self-signed test certificate
};
http_reply http(const http_call& call);

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_tcp_port();

class browser {
public:
    // Starts chromedriver and a session; `error` says why when it cannot.
    static std::unique_ptr<browser> start(std::string& error, int width = 1280, int height = 1000);
    ~browser();
    browser(const browser&) = delete;
    browser& operator=(const browser&) = delete;

    void open(const std::string& url);
    // Runs `script` (a function body; arguments as `arguments[0]`...) and gives its return value.
    nlohmann::json run(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
    // The element for a CSS selector, or nothing.
    std::optional<std::string> find(const std::string& css);
    void click(const std::string& element);
    void type_into(const std::string& element, const std::string& text);
    // Keys pressed on whatever has the focus (WebDriver's key actions; "\uE007" is Enter).
    void press_keys(const std::string& keys);
    // `key` pressed while `modifier` is held ("\uE009" is Control).
    void press_chord(const std::string& modifier, const std::string& key);
    std::string screenshot_png();
    // The text of the dialog the page opened (confirm), and answering it.
    std::string dialog_text();
    void answer_dialog(bool accept);
    // Types `text` into the dialog the page opened (prompt) and accepts it.
    void answer_prompt(const std::string& text);

private:
    browser() = default;
    nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

    pid_t driver_ = -1;
    std::string base_;  // http://127.0.0.1:PORT/session/ID
    std::string temporary_;  // the browser's TMPDIR (profile, shared memory files): removed at the end
};

// An 8-bit RGBA picture decoded with libpng.
struct rgba_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* at(int x, int y) const { return &pixels[4 * (static_cast<std::size_t>(y) * width + x)]; }
};
std::optional<rgba_image> decode_png(const std::string& bytes);

}  // namespace webtest
