// Answers the CLI reads: from the terminal (secrets without echo, each after
// a prompt on stderr), or line by line from standard input when that is not
// a terminal (one answer per line, in the order asked; questions and their
// answers are written to stderr as a record, secrets are not prompted for).
#pragma once

#include <cstdio>
#include <string>

namespace qavo {

class ConsoleInput {
public:
    // `input` is read from; `prompts` receives the prompts. Whether `input`
    // is a terminal decides between the two ways of asking.
    explicit ConsoleInput(std::FILE* input = stdin, std::FILE* prompts = stderr);

    bool interactive() const { return interactive_; }
    // False at the end of the input. The line end ("\n" or "\r\n") is dropped.
    bool read_line(const char* prompt, std::string& line);
    bool read_secret(const char* prompt, std::string& line);

private:
    bool read_raw(std::string& line);

    std::FILE* input_;
    std::FILE* prompts_;
    bool interactive_;
};

}  // namespace qavo
