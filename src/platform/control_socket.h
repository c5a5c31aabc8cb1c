// The Unix stream socket through which `qavo admin` reaches the server that
// runs in the same home: the listening side (a socket file of mode 0600,
// a stale one of an ended server replaced), the peer's user id as the
// kernel tells it (SO_PEERCRED), and messages that carry open file
// descriptors with them (SCM_RIGHTS), so that the server can talk to the
// administrator's own terminal or pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qavo {

// Binds and listens on `path`; a socket file left there is removed first
// (the caller holds the home's instance lock, so no live server owns it).
// The file is made mode 0600 before the socket listens. -1 on failure.
int listen_on_control_socket(const std::string& path);
// Connects to `path`; -1 when nobody listens there.
int connect_to_control_socket(const std::string& path);

// The user id of the process at the other end; false when unknown.
bool peer_user_id(int socket, uid_t& uid);

// One message of at most kMaxControlMessage bytes with the descriptors
// `fds` attached (at most kMaxPassedDescriptors).
inline constexpr std::size_t kMaxControlMessage = 64 * 1024;
inline constexpr std::size_t kMaxPassedDescriptors = 3;
bool send_control_message(int socket, std::string_view bytes, const std::vector<int>& fds);
// Receives one message sent by send_control_message; the descriptors that
// came with it are appended to `fds` (the caller closes them).
bool receive_control_message(int socket, std::string& bytes, std::vector<int>& fds);

}  // namespace qavo
