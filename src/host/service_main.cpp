/*
 * Runs the common server with a mode that turns its events into journal lines and notices to the
 * service manager. run_server calls back into ServiceMode, whose hooks lead to the JournalReporter
 * it owns.
 */
#include "host/service_main.h"

#include <string>

#include "platform/code_page.h"
#include "platform/journal_lines.h"
#include "platform/service_notifier.h"
#include "host/server_run.h"

namespace qavo {

namespace {

// The data layer's messages, in the journal.
class JournalReporter final : public HostHooks {
public:
    // The text arrives in code page 932 and is converted to UTF-8 first; a caption other than
    // error is logged as a notice.
    void report(MessageCaption caption, std::string_view sjis_text) override {
        write_journal_lines(caption == MessageCaption::error ? JournalPriority::error
                                                             : JournalPriority::notice,
                            cp932_to_utf8(sjis_text));
    }
    // A service has no settings sheet.
    bool edit_settings(Configuration&) override { return false; }
};

class ServiceMode final : public ServingMode {
public:
    HostHooks& hooks() override { return reporter_; }
    // With false, a taken port ends the start after one report, and edit_settings is not asked.
    bool may_choose_other_port() const override { return false; }
    void start_failed(std::string_view utf8_line) override {
        write_journal_lines(JournalPriority::error, utf8_line);
    }
    void serving(std::uint16_t port) override {
        write_journal_lines(JournalPriority::info, "qavo: serving on port " + std::to_string(port));
        notify_serving(port);
    }
    void stopping() override {
        notify_stopping();
        write_journal_lines(JournalPriority::info, "qavo: stopping");
    }

private:
    JournalReporter reporter_;
};

}  // namespace

int run_service(const SettingsLocation& location) {
    ServiceMode mode;
    int status = run_server(location, mode);
    // Only a failed start gives a status other than 0.
    if (status != 0) {
        notify_status("the start failed; see the journal");
    }
    return status;
}

}  // namespace qavo
