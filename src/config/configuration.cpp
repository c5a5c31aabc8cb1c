/*
 * Holds the one shared configuration, built on first use.
 */
#include "config/configuration.h"

namespace qavo {

Configuration& configuration() {
    static Configuration config;
    return config;
}

}  // namespace qavo
