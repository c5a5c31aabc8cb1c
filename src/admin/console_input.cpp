/*
 * Reads answers one line at a time, with separate ways for a terminal and for redirected input.
 * Secrets from a terminal are read while an EchoOff object lives; it shares the saved terminal
 * state with a signal handler through file-level variables, so only one may exist at a time.
 */
#include "admin/console_input.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace qavo {

namespace {

// While echo is off, a signal that ends the program first gives the
// terminal its echo back.
termios saved_terminal;
// The terminal's descriptor while echo is off; -1 tells the handler there is nothing to restore.
volatile std::sig_atomic_t quiet_terminal = -1;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_end(int signal_number) {
    if (quiet_terminal >= 0) {
        ::tcsetattr(quiet_terminal, TCSANOW, &saved_terminal);
    }
    // The signal is blocked while its handler runs, so the raised one arrives on return and ends
    // the program with the default action.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd, &saved_terminal) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = restore_terminal_and_end;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &action, &previous_[i]);
        }
        // Set after the state is saved and before echo goes off, so the handler never restores an
        // unfilled state or misses a quiet terminal.
        quiet_terminal = fd;
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the line end, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        active_ = true;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (!active_) {
            return;
        }
        ::tcsetattr(fd_, TCSAFLUSH, &saved_terminal);
        quiet_terminal = -1;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    bool active_ = false;
    struct sigaction previous_[std::size(kEndingSignals)] {};
};

}  // namespace

ConsoleInput::ConsoleInput(std::FILE* input, std::FILE* prompts)
    : input_(input), prompts_(prompts), interactive_(::isatty(::fileno(input)) == 1) {}

bool ConsoleInput::read_raw(std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(input_)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    // A last line without a line end still counts; only an end of input with nothing read gives
    // false.
    if (c == EOF && line.empty()) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool ConsoleInput::read_line(const char* prompt, std::string& line) {
    std::fputs(prompt, prompts_);
    std::fflush(prompts_);
    bool got = read_raw(line);
    if (!interactive_) {
        // Keeps a record of what was asked and answered.
        std::fprintf(prompts_, "%s\n", got ? line.c_str() : "");
    }
    return got;
}

bool ConsoleInput::read_secret(const char* prompt, std::string& line) {
    if (!interactive_) {
        return read_raw(line);
    }
    // Echo goes off before the prompt appears, so an answer typed at once stays hidden. The
    // destructor restores it after read_raw() returns.
    EchoOff quiet(::fileno(input_));
    std::fputs(prompt, prompts_);
    std::fflush(prompts_);
    return read_raw(line);
}

}  // namespace qavo
