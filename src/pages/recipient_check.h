// Whether the recipients of a posted write form may be sent to.
#pragma once

namespace qavo {

enum class RecipientCheck {
    passed,
    to_empty,     // nothing was posted for To
    bad_address,  // an entry of To, Cc or Bcc holds an unacceptable address
};

// To must not be empty, and every entry of To, Cc and Bcc (split at
// commas, empty entries skipped) must yield, through the address
// extraction, an address that passes the address check.
RecipientCheck check_recipients(const char* to, const char* cc, const char* bcc);

}  // namespace qavo
