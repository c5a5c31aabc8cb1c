#include "admin/console_input.h"

#include <termios.h>
#include <unistd.h>

namespace qavo {

ConsoleInput::ConsoleInput(std::FILE* input, std::FILE* prompts)
    : input_(input), prompts_(prompts), interactive_(::isatty(::fileno(input)) == 1) {}

bool ConsoleInput::read_raw(std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(input_)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    if (c == EOF && line.empty()) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool ConsoleInput::read_line(const char* prompt, std::string& line) {
    if (interactive_) {
        std::fputs(prompt, prompts_);
        std::fflush(prompts_);
    }
    return read_raw(line);
}

bool ConsoleInput::read_secret(const char* prompt, std::string& line) {
    if (!interactive_) {
        return read_raw(line);
    }
    int fd = ::fileno(input_);
    termios saved{};
    bool echo_off = ::tcgetattr(fd, &saved) == 0;
    if (echo_off) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        echo_off = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    std::fputs(prompt, prompts_);
    std::fflush(prompts_);
    bool got = read_raw(line);
    if (echo_off) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    }
    return got;
}

}  // namespace qavo
