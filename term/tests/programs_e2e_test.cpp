// The real `kestro` and `readme` in a real terminal (tmux) for what the terminal front end owes
// every program: leaving from under the size notice, readme on a terminal one row short, the
// character set selected again whatever a terminal or a command left, and the command lines
// (--help, --version, the program's own name in its messages). Every wait has a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/screen_cells.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::shell_quote;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A directory with a small menu tree, and the program run in tmux from it inside a shell that
// records the terminal settings before and after and prints a line of plain text at the end
// (which shows whether the character set was left as line drawing).
class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-term-programs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(dir / "kstmenu1.men",
              "Line drawing left on{x printf '\\033(0\\033[H\\033[2J'; touch ran}\n"
              "Notes{b notes.txt}\n"
              "Sleeper{x sleep 30}\n");
        write(dir / "kstmenu1.DEF", "order=0\nx1=10\ny1=6\ntextwidth=24\nitems=3\ntitle=Main Menu\n");
        write(dir / "notes.txt", "These are the notes.\nSecond line.\n");
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(dir);
    }

    // `before` runs in the shell ahead of the program (for instance to leave the terminal in
    // the line-drawing set).
    void start(const std::string& program_and_arguments, int columns = 80, int rows = 25,
               const std::string& before = "") {
        testsupport::session_options o;
        o.directory = dir;
        o.columns = columns;
        o.rows = rows;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"}};
        // The shell stays after the program (tmux may lose what a pane prints just before it
        // dies), so the program's status goes to a file of its own.
        const std::string script = before + "stty -g > before; " + program_and_arguments +
                                   "; s=$?; stty -g > after; echo $s > status; echo plain text after; exec sleep 600";
        fs::remove(dir / "status");
        session = std::make_unique<tmux_session>("sh -c " + shell_quote(script), o);
    }
    std::string stty(const char* which) { return read(dir / which); }
    // The program's exit status once it has ended.
    std::optional<int> wait_for_exit() {
        std::string status;
        if (!session->wait_until([&](const std::string&) { return !(status = read(dir / "status")).empty(); }))
            return std::nullopt;
        return std::stoi(status);
    }

    fs::path dir;
    std::unique_ptr<tmux_session> session;
};

TEST_F(Programs, KeysUnderTheSizeNoticeLeave) {
    struct {
        const char* program;
        int columns, rows;
        const char* needs;
        const char* key;
        int exit_code;
    } const cases[] = {
        {"kestro", 80, 24, "kestro needs at least 80x25.", "Escape", 0},
        {"kestro", 80, 24, "kestro needs at least 80x25.", "q", 0},
        {"kestro", 60, 20, "kestro needs at least 80x25.", "C-c", 130},
        {"readme notes.txt", 79, 24, "readme needs at least 80x24.", "q", 0},
        {"readme notes.txt", 80, 23, "readme needs at least 80x24.", "C-c", 130},
        {"readme notes.txt", 80, 23, "readme needs at least 80x24.", "Escape", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                     " " + c.key);
        start(bin_dir + "/" + c.program, c.columns, c.rows);
        ASSERT_TRUE(session->wait_for_text("press Esc or q to leave")) << session->screen();
        EXPECT_TRUE(session->wait_for_text(c.needs)) << session->screen();
        session->send_keys({c.key});
        EXPECT_EQ(wait_for_exit(), c.exit_code) << session->screen();
        ASSERT_TRUE(session->wait_for_text("plain text after")) << session->screen();
        EXPECT_EQ(session->screen().find("too small"), std::string::npos) << "the main screen is back";
        EXPECT_EQ(stty("before"), stty("after"));
        session.reset();
    }
}

TEST_F(Programs, ReadmeOnAnExact80x24LeavesOffOnlyTheKeyHelp) {
    struct {
        int rows;
        bool key_help;
    } const cases[] = {{24, false}, {25, true}, {30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        start(bin_dir + "/readme notes.txt", 80, c.rows);
        ASSERT_TRUE(session->wait_for_text("These are the notes.")) << session->screen();
        const auto rows = lines_of(session->screen());
        const int top = c.rows > 25 ? (c.rows - 25) / 2 : 0;  // taller: the picture is centred
        ASSERT_GT(static_cast<int>(rows.size()), top + 2);
        EXPECT_EQ(rows[top].substr(0, 9), " readme  ") << session->screen();
        EXPECT_EQ(rows[top + 1], "These are the notes.") << session->screen();
        EXPECT_EQ(session->screen().find("too small"), std::string::npos);
        EXPECT_EQ(session->screen().find("Quit") != std::string::npos, c.key_help) << session->screen();
        session->send_keys({"q"});
        EXPECT_EQ(wait_for_exit(), 0);
        session.reset();
    }
}

// Each case leaves the terminal in the DEC line-drawing set at some point: in the shell before
// the program, or through a command item (which also clears the screen, so that only a repaint
// brings the menu back). The console's screen, the viewer's and the shell's text after the end
// must read as letters: tmux's capture marks cells drawn in the line-drawing set with a
// shift-out (SO) byte, and there must be none.
TEST_F(Programs, TheCharacterSetIsSelectedAgain) {
    struct {
        const char* name;
        const char* before;  // shell commands ahead of kestro
        bool run_breaker;    // choose the item that leaves line drawing on
        bool open_viewer;    // then show a text file
    } const cases[] = {
        {"terminal starts in line drawing", "printf '\\033(0'; ", false, false},
        {"a command leaves it", "", true, false},
        {"the viewer after such a command", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "ran");
        start(bin_dir + "/kestro", 80, 25, c.before);
        const auto in_ascii = [&](const char* where) {
            const std::string cells = session->screen_with_attributes();
            EXPECT_EQ(cells.find('\x0e'), std::string::npos) << where << ":\n" << cells;
        };
        ASSERT_TRUE(session->wait_for_text("Kestro v1.0")) << session->screen();
        ASSERT_TRUE(session->wait_for_text("Main Menu")) << session->screen();
        in_ascii("the console at start");
        if (c.run_breaker) {
            session->send_keys({"Enter"});
            ASSERT_TRUE(session->wait_until([&](const std::string&) { return fs::exists(dir / "ran"); }));
            ASSERT_TRUE(session->wait_for_text("Line drawing left on")) << session->screen();
            in_ascii("the console after the command");
        }
        if (c.open_viewer) {
            session->send_keys({"Down", "Enter"});
            ASSERT_TRUE(session->wait_for_text("These are the notes.")) << session->screen();
            EXPECT_TRUE(session->wait_for_text(" readme  ")) << session->screen();
            in_ascii("the viewer");
            session->send_keys({"q"});
            ASSERT_TRUE(session->wait_for_text("Main Menu")) << session->screen();
            in_ascii("the console after the viewer");
        }
        session->send_keys({"Escape"});
        EXPECT_EQ(wait_for_exit(), 0) << session->screen();
        EXPECT_TRUE(session->wait_for_text("plain text after")) << session->screen();
        in_ascii("the shell after the end");
        session.reset();
    }
}

// Keys typed right after the Enter that starts a command (tmux writes them in one go, so the
// console reads them with the Enter) are the command's: it reads them, and the console does
// not get them after it ends.
TEST_F(Programs, KeysTypedWithTheEnterGoToTheCommand) {
    write(dir / "kstmenu1.men", "Reader{x echo run >> runs; read line; echo \"$line\" >> got.txt}\nSecond\n");
    struct {
        const char* name;
        const char* keys;  // after the Enter, in the same tmux command
        const char* read;  // what the command reads
    } const cases[] = {
        {"a word", "h i Enter", "hi\n"},
        // Down as the terminal sends it in the console's keypad mode.
        {"keys the console also knows", "Down Escape x Enter", "\x1bOB\x1bx\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"runs", "got.txt"}) fs::remove(dir / f);
        start(bin_dir + "/kestro");
        ASSERT_TRUE(session->wait_for_text("Main Menu")) << session->screen();
        session->tmux(std::string("send-keys Enter ") + c.keys);
        ASSERT_TRUE(session->wait_until([&](const std::string&) { return !read(dir / "got.txt").empty(); }))
            << session->screen();
        EXPECT_EQ(read(dir / "got.txt"), c.read);
        ASSERT_TRUE(session->wait_for_text("Main Menu")) << session->screen();
        session->send_keys({"Escape"});
        EXPECT_EQ(wait_for_exit(), 0) << "the console left at the first Escape after the command";
        EXPECT_EQ(read(dir / "runs"), "run\n");
        session.reset();
    }
}

// kestro run by an interactive shell with job control (bash in tmux), as a user runs it: the
// shell's job messages, its prompt and its terminal settings are what the user sees.
class UnderAShell : public Programs {
protected:
    void start_kestro() {
        testsupport::session_options o;
        o.directory = dir;
        o.environment = {{"PS1", "PROMPT$ "}, {"IPX_ADDRESS", "127.0.0.1"}};
        session = std::make_unique<tmux_session>("bash --norc --noprofile -i", o);
        ASSERT_TRUE(session->wait_for_text("PROMPT$")) << session->screen();
        // One command line a job: bash goes on with the rest of a list when a job in it stops.
        session->send_literal("ulimit -c unlimited 2>/dev/null; stty -g > before");
        session->send_keys({"Enter"});
        ASSERT_TRUE(session->wait_until([&](const std::string&) { return !read(dir / "before").empty(); }));
        session->send_literal("sh -c 'echo $$ > kestro.pid; exec " + bin_dir + "/kestro'");
        session->send_keys({"Enter"});
        ASSERT_TRUE(session->wait_for_text("Main Menu")) << session->screen();
        ASSERT_TRUE(session->wait_until([&](const std::string&) { return !read(dir / "kestro.pid").empty(); }));
        pid = std::stoi(read(dir / "kestro.pid"));
    }
    // Waits for kestro to end, then has the shell say its status and record its settings.
    bool ended_with(int status) {
        if (!session->wait_until([&](const std::string&) { return state_of(pid) == ' ' || state_of(pid) == 'Z'; }))
            return false;
        session->send_literal("echo \"status=$?\"; stty -g > after");
        session->send_keys({"Enter"});
        return session->wait_for_text("status=" + std::to_string(status));
    }
    // Chooses the menu item on row `down` (0 is the first) and waits until its command runs.
    void run_item(int down, const fs::path& started) {
        for (int i = 0; i < down; ++i) session->send_keys({"Down"});
        session->send_keys({"Enter"});
        ASSERT_TRUE(session->wait_until([&](const std::string&) { return fs::exists(started); })) << session->screen();
    }
    std::string pane(const char* format) {
        std::string v = session->tmux(std::string("display -p '") + format + "'");
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    // The process's state letter from /proc ('T' stopped), or ' ' once it is gone.
    static char state_of(int process) {
        const std::string stat = read("/proc/" + std::to_string(process) + "/stat");
        const auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? ' ' : stat[close + 2];
    }
    // Processes on the pane's terminal other than the shell that are still alive: those of the
    // pane's session (its first process leads it), since a container's terminals go by the same
    // numbers as the machine's and what runs on them would count too.
    std::string others_on_terminal() {
        const std::string tty = pane("#{pane_tty}"), session_leader = pane("#{pane_pid}");
        std::string out;
        for (const auto& line : lines_of(run_text("ps -o sid=,pid=,stat=,args= -t " + tty))) {
            std::istringstream fields(line);
            std::string session_id;
            if (!(fields >> session_id) || session_id != session_leader) continue;
            if (line.find("bash --norc") != std::string::npos || line.find(" Z") != std::string::npos) continue;
            out += line + "\n";
        }
        return out;
    }
    static std::string run_text(const std::string& command) {
        std::string out;
        FILE* p = ::popen(command.c_str(), "r");
        if (!p) return out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
        return out;
    }
    // The pane's terminal: its foreground group and every process on it, for a failure's message.
    std::string terminal_processes() {
        return run_text("ps -o pid,ppid,pgid,tpgid,stat,args -t " + pane("#{pane_tty}"));
    }
    bool raw_mode() { return run_text("stty -a -F " + pane("#{pane_tty}")).find("-icanon") != std::string::npos; }
    // The terminal as the user had it: main screen, cursor shown, settings and character set.
    void expect_terminal_given_back() {
        ASSERT_TRUE(session->wait_until([&](const std::string&) { return !read(dir / "after").empty(); }))
            << session->screen();
        EXPECT_EQ(pane("#{alternate_on}"), "0");
        EXPECT_EQ(pane("#{cursor_flag}"), "1");
        EXPECT_EQ(stty("before"), stty("after"));
        EXPECT_EQ(session->screen_with_attributes().find('\x0e'), std::string::npos);
    }
    int pid = 0;
};

// Ctrl+Z stops a command and the console with it, as a job; `fg` takes both on, and the
// console, once the command ends, has the terminal raw and redrawn. A SIGTSTP in a menu does
// the same; Ctrl+Z typed in a menu is a key for the PC and stops nothing.
TEST_F(UnderAShell, StopAndContinue) {
    write(dir / "kstmenu1.men", "Waiter{x touch started; while [ ! -e go ]; do sleep 0.05; done}\nSecond\n");
    struct {
        const char* name;
        bool in_command;   // stopped while the command item runs (else in the menu)
        bool by_keyboard;  // Ctrl+Z typed (else SIGTSTP sent)
        bool stops;
    } const cases[] = {
        {"Ctrl+Z during a command", true, true, true},
        {"SIGTSTP in a menu", false, false, true},
        {"Ctrl+Z in a menu", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"started", "go", "before", "after", "kestro.pid"}) fs::remove(dir / f);
        start_kestro();
        if (c.in_command) run_item(0, dir / "started");
        if (c.by_keyboard) {
            session->send_keys({"C-z"});
        } else {
            ::kill(pid, SIGTSTP);
        }
        if (!c.stops) {
            session->send_keys({"Down"});  // still the console's: it takes keys, raw
            ASSERT_TRUE(session->wait_until([&](const std::string&) { return raw_mode(); }));
            EXPECT_NE(state_of(pid), 'T');
            EXPECT_EQ(session->screen().find("Stopped"), std::string::npos);
        } else {
            ASSERT_TRUE(session->wait_for_text("Stopped")) << session->screen() << terminal_processes();
            EXPECT_TRUE(session->wait_until([&](const std::string&) { return state_of(pid) == 'T'; }));
            EXPECT_EQ(pane("#{alternate_on}"), "0") << "the prompt is on the user's own screen";
            EXPECT_NE(session->screen().find("PROMPT$"), std::string::npos) << session->screen();
            EXPECT_EQ(session->screen().find("Main Menu"), std::string::npos) << session->screen();
            session->send_literal("fg");
            session->send_keys({"Enter"});
            if (c.in_command) {
                EXPECT_TRUE(session->wait_until([&](const std::string&) { return state_of(pid) != 'T'; }));
                write(dir / "go", "");
            }
            ASSERT_TRUE(session->wait_for_text("Main Menu")) << session->screen();
            EXPECT_TRUE(session->wait_until([&](const std::string&) { return raw_mode(); })) << "raw again";
        }
        session->send_keys({"Escape"});
        ASSERT_TRUE(ended_with(0)) << session->screen();
        expect_terminal_given_back();
        session.reset();
    }
}

// The console ended by a signal while a command runs: the command is hung up as a shell hangs
// up its jobs (nothing stays behind on the terminal to die later on the user's prompt), and the
// terminal is the user's again.
TEST_F(UnderAShell, EndingWhileACommandRuns) {
    write(dir / "kstmenu1.men",
          "Waiter{x touch started; while [ ! -e go ]; do sleep 0.05; done}\n"
          "Viewer{x touch started; readme notes.txt}\n");
    struct {
        int signal_number;
        int item;
    } const cases[] = {{SIGTERM, 0}, {SIGHUP, 0}, {SIGTERM, 1}, {SIGHUP, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.item ? " in readme" : " in a shell loop"));
        for (const char* f : {"started", "go", "before", "after", "kestro.pid"}) fs::remove(dir / f);
        start_kestro();
        run_item(c.item, dir / "started");
        if (c.item == 1) {
            ASSERT_TRUE(session->wait_for_text("These are the notes.")) << session->screen();
        }
        ::kill(pid, c.signal_number);
        ASSERT_TRUE(ended_with(128 + c.signal_number)) << session->screen();
        EXPECT_TRUE(session->wait_until([&](const std::string&) { return others_on_terminal().empty(); }))
            << others_on_terminal();
        expect_terminal_given_back();
        session.reset();
    }
}

// Signals that end the program without a handler of its own: the terminal is given back, and
// the program ends as the signal ends it (status 128+N; a crash leaves a core where the limits
// allow one).
TEST_F(UnderAShell, EveryEndingSignalGivesTheTerminalBack) {
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    bool cores_allowed = core.rlim_max != 0;
#if defined(__SANITIZE_ADDRESS__)
    cores_allowed = false;  // AddressSanitizer turns core dumps off in the programs it builds
#endif
    struct {
        int signal_number;
        bool dumps_core;
    } const cases[] = {{SIGSEGV, true}, {SIGBUS, true}, {SIGFPE, true}, {SIGUSR1, false},
                       {SIGUSR2, false}, {SIGALRM, false}, {SIGQUIT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal_number));
        for (const char* f : {"before", "after", "kestro.pid"}) fs::remove(dir / f);
        start_kestro();
        ::kill(pid, c.signal_number);
        ASSERT_TRUE(ended_with(128 + c.signal_number)) << session->screen();
        expect_terminal_given_back();
        if (c.dumps_core && cores_allowed) {
            EXPECT_NE(session->screen().find("(core dumped)"), std::string::npos) << session->screen();
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("core", 0) == 0) fs::remove(entry.path());
        }
        session.reset();
    }
}

struct command_result {
    int status = -1;
    std::string out, err;
};

command_result run(const std::string& command) {
    const std::string err_file = (fs::temp_directory_path() / ("kestro-term-err-" + std::to_string(::getpid()))).string();
    command_result r;
    FILE* p = ::popen((command + " 2>" + err_file).c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
    const int s = ::pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.err = read(err_file);
    fs::remove(err_file);
    return r;
}

TEST(CommandLines, HelpVersionAndTheProgramsOwnName) {
    const std::string version = KESTRO_VERSION;
    struct {
        const char* command;  // run from the build's bin directory, input not a terminal
        int status;
        std::string out_starts, err_contains;
    } const cases[] = {
        {"kestro --help", 0, "usage: kestro [--help] [--version]\n", ""},
        {"kestro --version", 0, "kestro " + version + "\n", ""},
        {"kestro --unknown --version", 0, "kestro " + version + "\n", ""},
        {"kestro --unknown", 2, "", "kestro: standard input and output must be a terminal"},
        {"kestro some words", 2, "", "kestro: standard input and output must be a terminal"},
        {"readme --help", 0, "usage: readme [--help] [--version] FILE\n", ""},
        {"readme --version", 0, "readme " + version + "\n", ""},
        {"readme", 2, "", "usage: readme FILE"},
        {"readme notes.txt", 1, "", "readme: standard input and output must be a terminal"},
        {"readme -- --help", 1, "", "readme: standard input and output must be a terminal"},
        // The same viewer started by the name users type.
        {"kestro-readme --version", 0, "kestro-readme " + version + "\n", ""},
        {"kestro-readme", 2, "", "usage: kestro-readme FILE"},
        {"kestro-readme notes.txt", 1, "", "kestro-readme: standard input and output must be a terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const command_result r = run(bin_dir + "/" + c.command + " </dev/null");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << r.out;
        const std::string self = std::string(c.command).substr(0, std::string(c.command).find(' '));
        if (c.out_starts == self + " " + version + "\n") {
            EXPECT_EQ(r.out, c.out_starts) << "one line";
        }
        if (!c.err_contains.empty()) {
            EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (self != "kestro-readme") {
            EXPECT_EQ(r.err.find(self == "readme" ? "kestro" : "readme"), std::string::npos)
                << "names only itself: " << r.err;
        }
    }
}

}  // namespace
