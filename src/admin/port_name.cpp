/*
 * Converts between port numbers and the texts of port fields; a typed text is tried as a number,
 * then as the field's own name, then in the services database.
 */
#include "admin/port_name.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "common/text.h"

namespace qavo {

int lookup_service_port(const char* name) {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    // An entry too large for the buffer also returns non-zero and counts as unknown.
    if (getservbyname_r(name, nullptr, &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
        return -1;
    }
    // The database gives the port in network byte order.
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

std::string port_text(const PortName& field, std::uint16_t port) {
    if (port == field.well_known) {
        return field.name;
    }
    return std::to_string(port);
}

int parse_port_text(const PortName& field, std::string_view text, ServiceLookup lookup) {
    std::string name(text);
    if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
        long value = read_decimal(name.c_str());
        return value >= 1 && value <= 65535 ? static_cast<int>(value) : -1;
    }
    // Equal length turns the prefix match into a whole match, so "HTTP" gives 80 without a lookup.
    if (name.size() == std::strlen(field.name) && has_prefix_nocase(name.c_str(), field.name)) {
        return field.well_known;
    }
    if (name.empty()) {
        return -1;
    }
    int port = lookup(name.c_str());
    return port >= 1 && port <= 65535 ? port : -1;
}

}  // namespace qavo
