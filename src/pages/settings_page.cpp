#include "pages/settings_page.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "common/text.h"
#include "platform/global_lock.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/login_guard.h"
#include "http/response_writer.h"
#include "mail/busy_flag.h"
#include "mail/mail_list_cache.h"
#include "mail/poppassd_client.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/error_pages.h"
#include "page_kit/form_text.h"
#include "pages/settings_check.h"
#include "pages/settings_form.h"
#include "pages/settings_result_page.h"
#include "pages/settings_texts.h"

namespace qavo {

namespace {

constexpr int kMostUploadFields = 10;

bool has_stored_pop3_user(const Connection& connection) {
    GlobalLockGuard guard(global_lock());
    return connection.user != nullptr && !connection.user->pop3_user.empty();
}

std::string check_posted(const Connection& connection, SettingsEntry& entry, SettingsMode mode,
                         const ServerSettings& settings) {
    GlobalLockGuard guard(global_lock());
    SettingsCheckContext context;
    context.mode = mode;
    context.settings = &settings;
    context.users = &configuration().users;
    context.self = mode == SettingsMode::change ? connection.user : nullptr;
    context.language = connection.language;
    return check_settings(entry, context);
}

// --- pages ------------------------------------------------------------------

void write_form_page(Connection& connection, SettingsMode mode, const SettingsEntry& entry,
                     const ServerSettings& settings, bool stored_pop3_user) {
    send_response_header(connection, kStatusPage);
    if (mode == SettingsMode::registration) {
        write_page_head(connection, page_text(connection, settings_text::add_users));
    } else {
        write_page_head(connection, settings_title(connection).view());
    }
    send_frame_start(connection, kFrameBody | kFramePre);
    write_settings_form(connection, mode, entry, settings, stored_pop3_user);
}

void write_check_error_page(Connection& connection, SettingsMode mode, const std::string& errors,
                            const SettingsEntry& entry, const ServerSettings& settings) {
    const char* heading = page_text(connection, settings_text::input_error);
    send_response_header(connection, kStatusPage);
    write_page_head(connection, heading);
    send_frame_start(connection, kFrameBody | kFramePre);
    write_formatted(connection, "<center><font size=+1>%s</font><br><br>\r\n", heading);
    write_text(connection, errors);
    write_text(connection, "<hr></center>");
    write_settings_form(connection, mode, entry, settings,
                        mode == SettingsMode::change && has_stored_pop3_user(connection));
}

// The password change on the server failed: why, then the form again. The
// page also says that it was the change on the server that failed, since
// the heading alone ("input error") does not tell.
void write_poppassd_error_page(Connection& connection, const SettingsEntry& entry, const ServerSettings& settings) {
    send_response_header(connection, kStatusPage);
    send_frame_start(connection, kFrameHtml | kFrameBody | kFramePre);
    write_formatted(connection, "<center><font size=+1>%s</font>\r\n\r\n\r\n",
                    page_text(connection, settings_text::input_error));
    write_formatted(connection, "%s\r\n", page_text(connection, settings_text::poppassd_failed));
    std::int16_t outcome = connection.progress_code.load();
    if (outcome == poppassd_progress::name_unknown || outcome == poppassd_progress::no_connection) {
        write_formatted(connection, "%s\r\n<hr></center>",
                        page_text(connection, outcome == poppassd_progress::name_unknown
                                                  ? settings_text::server_not_found
                                                  : settings_text::connection_failed));
    } else {
        PoppassdReply reply;
        {
            GlobalLockGuard guard(global_lock());
            reply = connection.user->poppassd_reply.view();
        }
        // The server's words are text, not markup.
        write_formatted(connection, "%s\r\n", page_text(connection, settings_text::error_message));
        write_element_text(connection, reply.view());
        write_text(connection, "\r\n<hr></center>");
    }
    write_settings_form(connection, SettingsMode::change, entry, settings, has_stored_pop3_user(connection));
}

// No record for the new user could be made.
void write_registration_failure(Connection& connection) {
    send_response_header(connection, kStatusNotAllowed);
    send_frame_start(connection, kFrameHtml | kFrameBody | kFrameCenter);
    write_formatted(connection, "<font size=+1>%s</font><br><br>",
                    page_text(connection, settings_text::registration_failed));
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

// --- the save -----------------------------------------------------------------

std::uint8_t rows_of(const SettingsEntry& entry) {
    return static_cast<std::uint8_t>(read_decimal(entry.row_count.c_str()));
}

std::uint8_t columns_of(const SettingsEntry& entry) {
    return static_cast<std::uint8_t>(read_decimal(entry.column_count.c_str()));
}

// The select list offers 1 to 10; anything else that is posted counts as 1,
// as a stored 0 does.
std::uint8_t upload_fields_of(const SettingsEntry& entry) {
    return static_cast<std::uint8_t>(entry.upload_no >= 1 && entry.upload_no <= kMostUploadFields ? entry.upload_no : 1);
}

// Takes the entry into the record (the caller holds the GlobalLock): at
// registration everything, on a change what users may change. True when
// the password was replaced.
bool apply_entry(UserRecord& user, const SettingsEntry& entry, SettingsMode mode, const ServerSettings& s) {
    bool registering = mode == SettingsMode::registration;
    bool replaced = false;
    if (registering || user.pop3_user.empty()) {
        // The form asked for the password itself, without an old one.
        if (!entry.new_password.empty()) {
            user.password = entry.new_password.view();
            replaced = true;
        }
    } else if (s.may_change_password && !entry.old_password.empty() && !entry.new_password.empty() &&
               !entry.new_password_again.empty()) {
        user.password = entry.new_password.view();
        replaced = true;
    }
    auto takes = [registering](bool may_change) { return registering || may_change; };
    if (takes(s.may_change_name)) user.name = entry.name.view();
    if (takes(s.may_change_pop3_user)) user.pop3_user = entry.pop3_user.view();
    if (takes(s.may_change_mail_address)) user.mail_address = entry.mail_address.view();
    if (s.may_change_signature) user.signature = signature_to_store(entry);
    if (s.may_change_quotation) user.quotation = entry.quotation.view();
    if (takes(s.may_change_row_count)) user.row_count = rows_of(entry);
    if (takes(s.may_change_column_count)) user.column_count = columns_of(entry);
    if (takes(s.may_change_upload_no)) user.upload_no = upload_fields_of(entry);
    if (takes(s.may_change_delete_flag)) user.delete_flag = entry.delete_flag ? 1 : 0;
    if (takes(s.may_change_header_flag)) user.header_flag = entry.header_flag ? 1 : 0;
    if (takes(s.may_change_cc_flag)) user.cc_flag = entry.cc_flag ? 1 : 0;
    if (takes(s.may_change_bcc_flag)) user.bcc_flag = entry.bcc_flag ? 1 : 0;
    if (takes(s.may_change_folding)) user.folding = entry.folding ? 1 : 0;
    if (takes(s.may_change_save_text)) user.save_text = entry.save_text ? 1 : 0;
    if (takes(s.may_change_delete_link)) user.delete_link = entry.delete_link ? 1 : 0;
    if (takes(s.may_change_jump_flag)) user.jump_flag = entry.jump_flag ? 1 : 0;
    return replaced;
}

// A form login's links name the account: after its POP3 user name or name
// changed they name it by the POP3 user name it has now, so that the links
// of the result page still log in.
void renew_link_suffix(Connection& connection, const UserRecord& user) {
    if (!has_prefix(connection.link_suffix.c_str(), "?user=")) {
        return;
    }
    connection.login_name = user.pop3_user.view();
    char suffix[decltype(connection.link_suffix)::capacity];
    std::snprintf(suffix, sizeof suffix, "?user=%s?check=%" PRIu64 "%s", user.pop3_user.c_str(),
                  user.login_check_value.load(),
                  connection.language == Language::english ? "?lang=eng" : "");
    connection.link_suffix = std::string_view(suffix);
}

bool give_up_at_once(const void*) { return true; }

// The change is stored and the result page written. False when the POP3
// user name changes while a POP3 session of the user runs (its cached list
// cannot be dropped under it): nothing is stored then.
bool save_change(Connection& connection, const SettingsEntry& entry, const ServerSettings& settings,
                 bool poppassd_done) {
    UserRecord& user = *connection.user;
    bool renames;
    {
        GlobalLockGuard guard(global_lock());
        renames = settings.may_change_pop3_user && user.pop3_user.view() != entry.pop3_user.view();
    }
    // The cached list is of the old account's mailbox: it goes.
    if (renames && !claim_busy_flag(user, give_up_at_once, nullptr)) {
        return false;
    }
    SettingsOutcome outcome;
    outcome.poppassd_done = poppassd_done;
    SettingsEntry stored;
    bool saved;
    {
        GlobalLockGuard guard(global_lock());
        std::string old_name(user.name.view());
        std::unique_ptr<UserRecord> before(new UserRecord);
        copy_stored_fields(user, *before);
        outcome.password_replaced = apply_entry(user, entry, SettingsMode::change, settings);
        saved = save_user(configuration(), user);
        if (!saved) {
            copy_stored_fields(*before, user);  // the file keeps the old settings: so does the record
        } else if (renames || old_name != user.name.view()) {
            renew_link_suffix(connection, user);
        }
        stored = stored_settings(user, settings);
    }
    if (renames) {
        if (saved) {
            discard_list_cache(user);
        }
        release_busy_flag(user);
    }
    if (!saved) {
        write_storage_failure_page(connection);
        return true;
    }
    if (settings.may_change_delete_flag && !entry.delete_flag) {
        clear_read_marks(user);
    }
    write_settings_result_page(connection, SettingsMode::change, stored, settings, outcome);
    return true;
}

void save_registration(Connection& connection, const SettingsEntry& entry, const ServerSettings& settings) {
    std::unique_ptr<UserRecord> user(new (std::nothrow) UserRecord);
    SettingsEntry stored;
    bool added = false;
    if (user) {
        GlobalLockGuard guard(global_lock());
        Configuration& config = configuration();
        // The table may have filled up since the request was taken in.
        if (user_count(config.users) < static_cast<std::size_t>(ServerSettings::max_users)) {
            UserRecord& record = *user;
            apply_entry(record, entry, SettingsMode::registration, settings);
            append_user(config.users, std::move(user));
            number_users(config.users);
            added = save_user(config, record);
            if (added) {
                stored = stored_settings(record, settings);
            } else {
                config.users.records.pop_back();  // not in the file: no account
            }
        }
    }
    if (!added) {
        write_registration_failure(connection);
        return;
    }
    write_settings_result_page(connection, SettingsMode::registration, stored, settings, SettingsOutcome{});
}

}  // namespace

void write_settings_form_page(Connection& connection) {
    ServerSettings settings = settings_snapshot();
    SettingsEntry entry;
    bool stored_pop3_user;
    {
        GlobalLockGuard guard(global_lock());
        entry = stored_settings(*connection.user, settings);
        stored_pop3_user = !connection.user->pop3_user.empty();
    }
    write_form_page(connection, SettingsMode::change, entry, settings, stored_pop3_user);
}

PostedSettingsStep take_posted_settings(Connection& connection) {
    ServerSettings settings = settings_snapshot();
    if (!settings.may_change_pop3_user) {
        // The hidden field is to bring the stored name back; whatever it
        // brought, the account keeps its name, and the password change on
        // the server is for that account.
        GlobalLockGuard guard(global_lock());
        replace_posted_pop3_user(connection, connection.user->pop3_user.view());
    }
    SettingsEntry entry = posted_settings(connection);
    std::string errors = check_posted(connection, entry, SettingsMode::change, settings);
    if (!errors.empty()) {
        write_check_error_page(connection, SettingsMode::change, errors, entry, settings);
        return PostedSettingsStep::answered;
    }
    if (poppassd_wanted(entry, SettingsMode::change, settings)) {
        GlobalLockGuard guard(global_lock());
        connection.user->poppassd_reply.clear();
        return PostedSettingsStep::pass_to_poppassd;
    }
    return save_change(connection, entry, settings, false) ? PostedSettingsStep::answered
                                                           : PostedSettingsStep::wait;
}

bool finish_settings_change(Connection& connection) {
    ServerSettings settings = settings_snapshot();
    SettingsEntry entry = posted_settings(connection);
    replace_unusable_numbers(entry, settings);
    if (connection.progress_code.load() != poppassd_progress::done) {
        write_poppassd_error_page(connection, entry, settings);
        return true;
    }
    return save_change(connection, entry, settings, true);
}

bool registration_open() {
    GlobalLockGuard guard(global_lock());
    const Configuration& config = configuration();
    return config.settings.browser_registration &&
           user_count(config.users) < static_cast<std::size_t>(ServerSettings::max_users);
}

void write_registration_form_page(Connection& connection) {
    write_form_page(connection, SettingsMode::registration, registration_defaults(), settings_snapshot(), false);
}

void take_posted_registration(Connection& connection) {
    ServerSettings settings = settings_snapshot();
    SettingsEntry entry = posted_settings(connection);
    std::string errors = check_posted(connection, entry, SettingsMode::registration, settings);
    if (!errors.empty()) {
        // A refused registration may be a probe for names in use.
        report_login_failure(connection, entry.pop3_user.view(), login_failure::registration);
        write_check_error_page(connection, SettingsMode::registration, errors, entry, settings);
        return;
    }
    save_registration(connection, entry, settings);
}

}  // namespace qavo
