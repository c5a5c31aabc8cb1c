// Port fields of the server page: how a port is shown ("http" for 80, the
// number otherwise) and how a typed text becomes a port (a number, the
// field's own protocol name in any letter case, or a name from the services
// database).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qavo {

// The port of a service name, or -1 when the name is unknown.
using ServiceLookup = int (*)(const char* name);
// The platform's services database (any protocol).
int lookup_service_port(const char* name);

struct PortName {
    const char* name;          // "http", "smtp", "pop3"
    std::uint16_t well_known;  // 80, 25, 110
};
inline constexpr PortName kHttpPortName{"http", 80};
inline constexpr PortName kSmtpPortName{"smtp", 25};
inline constexpr PortName kPop3PortName{"pop3", 110};

std::string port_text(const PortName& field, std::uint16_t port);

// The port the text names, or -1. A text that begins with a digit is read as
// a decimal number; numbers outside 1-65535 name no port.
int parse_port_text(const PortName& field, std::string_view text,
                    ServiceLookup lookup = lookup_service_port);

}  // namespace qavo
