// Standard input, output and error of `qavo admin` carried through pipes,
// for a server that runs as another (non-root) user: handing that server
// the administrator's own descriptors would let it keep them, write into a
// file the administrator opened, or push keystrokes into the
// administrator's terminal. Through the relay it sees pipes only. A
// terminal's typing is not passed on (the server would read it as plain
// lines, with echo); the command then sees the end of its input.
#pragma once

#include <vector>

namespace qavo {

class StreamRelay {
public:
    StreamRelay();
    ~StreamRelay();
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;

    bool ready() const { return ready_; }
    // The pipes' ends for the server: its stdin, stdout and stderr.
    std::vector<int> server_ends() const;
    // After they were sent: closes this process's copies of them.
    void release_server_ends();
    // Carries the streams until `socket` brings the one-byte reply (or ends)
    // and the server has closed its ends; the reply byte, or -1.
    int pump_until_reply(int socket);
    // Whether the administrator's typing was left out.
    bool terminal_input_dropped() const { return terminal_input_; }

private:
    void forward_input();

    int in_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    int err_[2] = {-1, -1};
    bool ready_ = false;
    bool terminal_input_ = false;
};

}  // namespace qavo
