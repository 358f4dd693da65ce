// asciicast v2 files.
#include "watch/pictures/cast_recorder.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "term/display.hpp"
#include "watch/pictures/screen_snapshot.hpp"
#include "term/renderer.hpp"

namespace watch {

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", b);
                    out += u;
                } else {
                    out += c;  // UTF-8 passes as it is
                }
        }
    }
    return out + "\"";
}

bool cast_recorder::write(std::string_view bytes, std::string& error) {
    const long before = std::ftell(file_.get());
    errno = 0;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size() && std::fflush(file_.get()) == 0;
    if (!ok) {
        error = "cannot write " + path_.string() + ": " + (errno ? std::strerror(errno) : "write failed");
        // What did go in of the failed line is taken back, so the file stays one a player reads.
        if (before >= 0 && ::ftruncate(::fileno(file_.get()), before) != 0) error += " (and its last line is cut)";
    }
    return ok;
}

bool cast_recorder::start(const std::filesystem::path& file, std::string_view title, clock::time_point now,
                          std::string& error) {
    errno = 0;
    file_.reset(std::fopen(file.c_str(), "wb"));
    if (!file_) {
        error = "cannot record to " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // Unbuffered: a failed write leaves nothing behind to be written later.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    path_ = file;
    started_ = now;
    frames_ = lost_ = 0;
    painter_ = term::painter{};
    painter_.depth = term::colour_depth::truecolour;
    const std::string header = "{\"version\": 2, \"width\": " + std::to_string(term::picture_columns) +
                               ", \"height\": " + std::to_string(term::picture_rows) +
                               ", \"timestamp\": " + std::to_string(std::time(nullptr)) +
                               ", \"title\": " + json_string(title) + "}\n";
    if (!write(header, error)) {
        file_.reset();
        return false;
    }
    return true;
}

bool cast_recorder::add(const screen_copy& copy, clock::time_point now, std::string& error) {
    if (!file_) return false;
    term::display_snapshot snap;
    to_snapshot(copy, snap);
    const term::layout where = term::layout_for(term::shape_of(snap.mode), term::picture_rows, term::picture_columns);
    term::grid g;
    term::cursor_state cursor;
    term::render(snap, where, false, g, cursor);
    std::string bytes;
    painter_.update(g, cursor, bytes);
    if (bytes.empty()) return true;  // nothing changed on the recorded screen
    const double t = std::chrono::duration<double>(now - started_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%.6f, \"o\", ", t);
    if (!write(std::string(stamp) + json_string(bytes) + "]\n", error)) {
        ++lost_;
        error += " (recording stopped after " + std::to_string(frames_) + " screens; this one and any later are lost)";
        file_.reset();
        return false;
    }
    ++frames_;
    return true;
}

bool cast_recorder::stop(std::string& error) {
    if (!file_) return true;
    errno = 0;
    const bool ok = std::fclose(file_.release()) == 0;
    if (!ok) error = "cannot finish " + path_.string() + ": " + std::strerror(errno);
    return ok;
}

}  // namespace watch
