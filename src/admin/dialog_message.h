// What an administration dialog tells the administrator: one text (Shift_JIS,
// as the dialogs show it) with its caption, "Qavo Error" for a failed check
// and "Qavo" for a result. A front end shows it as a message box or as a
// line on the terminal; the logic never shows anything itself.
#pragma once

#include "config/host_hooks.h"

namespace qavo {

struct DialogMessage {
    const char* text = nullptr;  // nullptr: nothing to tell
    MessageCaption caption = MessageCaption::error;

    static DialogMessage failure(const char* text) { return {text, MessageCaption::error}; }
    static DialogMessage notice(const char* text) { return {text, MessageCaption::notice}; }

    explicit operator bool() const { return text != nullptr; }
    bool is_failure() const { return text != nullptr && caption == MessageCaption::error; }
    const char* caption_text() const {
        return caption == MessageCaption::error ? kErrorCaption : kNoticeCaption;
    }
};

// The outcome of a dialog's confirm step: the message it shows (a failed
// check, or a result), whether the fields were stored, and whether the
// settings file was then written. A front end that can tell about a failed
// write (the CLI does) uses `saved`.
struct ConfirmResult {
    DialogMessage message;
    bool stored = false;
    bool saved = false;

    bool failed() const { return message.is_failure(); }
};

}  // namespace qavo
