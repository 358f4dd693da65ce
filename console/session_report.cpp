// The report's session line and the changed-key window.
#include "console/session_report.hpp"

#include <string>

#include "link/session_requests.hpp"
#include "pc/conio.hpp"
#include "pc/teletype.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/window_stack.hpp"

namespace console {
namespace {

bool warned = false;

nodelink::session_view target_view() { return nodelink::sessions().table->view(nodelink::target_station()); }

// At most 38 characters: what is left of the row after its label.
std::string session_words(const nodelink::session_view& v) {
    using nodelink::session_standing;
    switch (v.standing) {
        case session_standing::secure:
            if (!v.record_problem.empty()) return "secure, station key NOT recorded";
            return v.key_recorded ? "secure, new station key recorded" : "secure";
        case session_standing::no_answer: return "none, plain: no handshake answered";
        case session_standing::not_authorised: return "refused, plain: not authorised";
        case session_standing::key_changed: return "REFUSED, plain: STATION KEY CHANGED";
        case session_standing::none:
        case session_standing::opening: break;
    }
    return "none, plain";
}

void line(int row, const std::string& text) {
    pc::gotoxy(2, row);
    pc::cprintf("%s", text.c_str());
}

}  // namespace

bool session_report_wanted() { return nodelink::sessions_on(); }

void write_session_row() {
    pc::gotoxy(2, 7);
    pc::printf("          Session: %s", session_words(target_view()).c_str());
}

void warn_of_changed_key() {
    const nodelink::session_view v = target_view();
    if (warned || v.standing != nodelink::session_standing::key_changed) return;
    warned = true;
    toolkit::displaytextwindow(9, 7, 71, 18, 0x4F, 0x4F, " Station Key Changed ", 1);
    line(1, "The station answered with another key than the one this");
    line(2, "console knows for it: something may be pretending to be it,");
    line(3, "or its key was made anew.");
    line(4, "  Known: " + v.known_fingerprint);
    line(5, "    Now: " + v.shown_fingerprint);
    line(6, "No session is opened with it: it is asked in the clear.");
    line(7, "If the new key is right, take the station's line out of");
    line(8, "this console's known stations file.");
    line(10, "                        Press a key.");
    do {
        toolkit::tic();
    } while (toolkit::kbkeypressed != 1);
    toolkit::popwindow();
    toolkit::kbscan = 0;
    toolkit::kbkeypressed = 0;
}

void new_session_report() { warned = false; }

}  // namespace console
