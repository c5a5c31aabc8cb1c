/*
 * Starts a program and blocks until it has ended. run_command builds the argument array,
 * SpawnActions holds the redirections to /dev/null, and wait_for collects the child and turns its
 * end into a number.
 */
#include "platform/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qavo {

namespace {

// Closes the file actions however the spawn ends.
class SpawnActions {
public:
    SpawnActions() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int wait_for(pid_t child) {
    int status = 0;
    // A signal caught here interrupts the wait, not the child, so the wait is taken up again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // An exit with 3 gives 3; a child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_command(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> pointers;
    for (const std::string& word : argv) {
        // These point into argv's strings, which outlive the spawn.
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    SpawnActions actions;
    pid_t child = 0;
    if (::posix_spawnp(&child, pointers[0], actions.get(), nullptr, pointers.data(), environ) != 0) {
        return -1;
    }
    return wait_for(child);
}

}  // namespace qavo
