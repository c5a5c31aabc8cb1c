/*
 * Keeps the one table of handlers, created empty on first use.
 */
#include "pop3/retr_handlers.h"

namespace qavo {

RetrHandlers& retr_handlers() {
    static RetrHandlers handlers;
    return handlers;
}

}  // namespace qavo
