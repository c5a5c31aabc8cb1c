// What the data layer asks of the program around it: a way to tell the
// administrator something (a message box on the desktop, a line on stderr
// in the console) and, at the first start, a way to let the administrator
// fill in the settings. Texts passed to report() are Shift_JIS.
#pragma once

#include <string_view>

namespace qavo {

struct Configuration;

// "Qavo Error" for failures, "Qavo" for results and questions.
enum class MessageCaption { error, notice };

inline constexpr const char* kErrorCaption = "Qavo Error";
inline constexpr const char* kNoticeCaption = "Qavo";

class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    virtual void report(MessageCaption caption, std::string_view sjis_text) = 0;
};

class HostHooks : public MessageReporter {
public:
    // Lets the administrator edit `config.settings` (the settings sheet, or
    // the console's equivalent). True when the administrator confirmed.
    virtual bool edit_settings(Configuration& config) = 0;
};

}  // namespace qavo
