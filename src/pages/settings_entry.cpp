/*
 * Fills the form's value struct from one of three sources: fixed defaults, an account record, or
 * the slots of a post. The page code writes the result into the form or, once a post has passed
 * its checks, applies it to the record. Nothing is judged here: a posted entry can hold unusable
 * values until the checks have run.
 */
#include "pages/settings_entry.h"

#include <cstring>

#include "common/text.h"
#include "config/effective_option.h"
#include "http/connection.h"

namespace qavo {

namespace {

// Where the form parser keeps the settings form's fields.
namespace settings_slot {
// These numbers index connection.form_slots and have to agree with the parser that fills it. A
// wrong number raises no error; it silently reads another field.
constexpr int pop3_user = 0;
constexpr int old_password = 1;
constexpr int new_password = 2;
constexpr int new_password_again = 3;
constexpr int name = 4;
constexpr int mail_address = 5;
constexpr int row_count = 6;
constexpr int column_count = 7;
constexpr int quotation = 8;
constexpr int header_flag = 9;
constexpr int cc_flag = 10;
constexpr int bcc_flag = 11;
constexpr int delete_flag = 12;
constexpr int jump_flag = 13;
constexpr int poppassd = 23;
constexpr int folding = 26;
constexpr int upload_no = 27;
constexpr int save_text = 28;
constexpr int delete_link = 29;
}  // namespace settings_slot

constexpr int kNewUserRows = 10;
constexpr int kNewUserColumns = 80;

}  // namespace

SettingsEntry registration_defaults() {
    SettingsEntry entry;
    assign_number(entry.row_count, kNewUserRows);
    assign_number(entry.column_count, kNewUserColumns);
    entry.upload_no = 1;
    entry.header_flag = true;
    return entry;
}

// The three password texts stay empty, so a stored password does not travel into the form. The
// poppassd box starts from the server's fixed setting, as the record is not asked for it.
SettingsEntry stored_settings(const UserRecord& user, const ServerSettings& settings) {
    SettingsEntry entry;
    entry.pop3_user = user.pop3_user.view();
    entry.name = user.name.view();
    entry.mail_address = user.mail_address.view();
    entry.quotation = user.quotation.view();
    entry.signature = user.signature.view();
    assign_number(entry.row_count, effective_option(settings, user, UserOption::row_count));
    assign_number(entry.column_count, effective_option(settings, user, UserOption::column_count));
    entry.upload_no = user.upload_no;
    entry.header_flag = user.header_flag != 0;
    entry.delete_flag = user.delete_flag != 0;
    entry.jump_flag = user.jump_flag != 0;
    entry.cc_flag = user.cc_flag != 0;
    entry.bcc_flag = user.bcc_flag != 0;
    entry.folding = user.folding != 0;
    entry.save_text = user.save_text != 0;
    entry.delete_link = user.delete_link != 0;
    entry.poppassd = settings.fixed_poppassd;
    return entry;
}

SettingsEntry posted_settings(const Connection& connection) {
    auto text = [&connection](int slot) { return std::string_view(connection.form_slots[slot]); };
    // A browser sends nothing for an unchecked box, so an empty slot means off. Any first
    // character means on, even a posted "0".
    auto flag = [&connection](int slot) { return connection.form_slots[slot][0] != 0; };
    SettingsEntry entry;
    entry.pop3_user = text(settings_slot::pop3_user);
    entry.old_password = text(settings_slot::old_password);
    entry.new_password = text(settings_slot::new_password);
    entry.new_password_again = text(settings_slot::new_password_again);
    entry.name = text(settings_slot::name);
    entry.mail_address = text(settings_slot::mail_address);
    entry.quotation = text(settings_slot::quotation);
    entry.row_count = text(settings_slot::row_count);
    entry.column_count = text(settings_slot::column_count);
    // The range is not checked here; upload_fields_of turns anything outside 1 to 10 into 1 when
    // the entry is saved.
    entry.upload_no = static_cast<int>(read_decimal(connection.form_slots[settings_slot::upload_no]));
    entry.header_flag = flag(settings_slot::header_flag);
    entry.delete_flag = flag(settings_slot::delete_flag);
    entry.jump_flag = flag(settings_slot::jump_flag);
    entry.cc_flag = flag(settings_slot::cc_flag);
    entry.bcc_flag = flag(settings_slot::bcc_flag);
    entry.folding = flag(settings_slot::folding);
    entry.save_text = flag(settings_slot::save_text);
    entry.delete_link = flag(settings_slot::delete_link);
    entry.poppassd = flag(settings_slot::poppassd);
    // The text is taken by its length, not up to a terminating zero.
    entry.signature.assign(connection.quote, static_cast<std::size_t>(connection.posted_text_length));
    return entry;
}

void replace_posted_pop3_user(Connection& connection, std::string_view pop3_user) {
    FixedText<40> kept(pop3_user);
    // The extra byte is the terminating zero, which cuts off the rest of a longer posted name:
    // "bob" over "alexander" copies 4 bytes and the slot then reads "bob". This has to happen
    // before posted_settings reads the slot.
    std::memcpy(connection.form_slots[settings_slot::pop3_user], kept.c_str(), kept.size() + 1);
}

}  // namespace qavo
