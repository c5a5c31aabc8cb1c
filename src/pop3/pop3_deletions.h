// The deletions of a POP3 session: one DELE per message number of the
// posted delete list, then STAT for the list. With pipelining the DELEs go
// out in the pipeline's window; a DELE refused while later ones were
// already sent leads to RSET and the DELEs answered before it again, so
// the server keeps what it would keep had the later ones never gone out.
#pragma once

#include <string_view>

namespace qavo {

class Pop3Session;

// After the login: asks CAPA first when a second DELE could go out early,
// else sends the first DELEs.
void begin_deletions(Pop3Session& session);
// Sends DELEs while the window has room; STAT once the last is answered.
void send_deletions(Pop3Session& session);
// A "+OK" to a DELE.
void deletion_answered(Pop3Session& session);
// A "-ERR" to a DELE while later ones wait for their answers.
void refuse_pipelined_deletion(Pop3Session& session, std::string_view line);
// The answers while the marks are put right (progress undoing, then
// redeleting).
void take_undoing_answer(Pop3Session& session, std::string_view line);
void take_redeletion_answer(Pop3Session& session);

}  // namespace qavo
