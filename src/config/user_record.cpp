/*
 * Sets the starting options of a user record, copies its stored part and hands out its list
 * stamps. Only the stamp is built for several threads at once; the other two functions write plain
 * fields without a lock of their own.
 */
#include "config/user_record.h"

namespace qavo {

void set_new_user_options(UserRecord& user) {
    user.delete_flag = 0;
    user.row_count = 10;
    user.column_count = 80;
    user.header_flag = 1;
    user.option_reserved_7 = 1;
    user.option_reserved_8 = 0;
    user.jump_flag = 0;
    user.upload_no = 1;
    user.folding = 0;
}

// The record's atomics rule out plain assignment, so the fields are named one by one, and a new
// stored field must be added here too. The position and the session state of the target stay as
// they are.
void copy_stored_fields(const UserRecord& from, UserRecord& to) {
    to.pop3_user = from.pop3_user;
    to.password = from.password;
    to.name = from.name;
    to.mail_address = from.mail_address;
    to.signature = from.signature;
    to.address_book = from.address_book;
    to.reserved_text_1 = from.reserved_text_1;
    to.reserved_text_2 = from.reserved_text_2;
    to.quotation = from.quotation;
    to.apop_flag = from.apop_flag;
    to.reserved_number_1 = from.reserved_number_1;
    to.reserved_number_2 = from.reserved_number_2;
    to.delete_flag = from.delete_flag;
    to.row_count = from.row_count;
    to.column_count = from.column_count;
    to.header_flag = from.header_flag;
    to.cc_flag = from.cc_flag;
    to.bcc_flag = from.bcc_flag;
    to.jump_flag = from.jump_flag;
    to.option_reserved_7 = from.option_reserved_7;
    to.option_reserved_8 = from.option_reserved_8;
    to.option_reserved_9 = from.option_reserved_9;
    to.plain_form = from.plain_form;
    to.upload_no = from.upload_no;
    to.folding = from.folding;
    to.save_text = from.save_text;
    to.delete_link = from.delete_link;
    to.option_reserved_tail = from.option_reserved_tail;
}

LocalSeconds stamp_list_time(UserRecord& user, LocalSeconds now) {
    LocalSeconds previous = user.list_time.load();
    LocalSeconds stamp = 0;
    do {
        // With 100 stored, a now of 105 gives 105, while 100 or an earlier 90 gives 101. When
        // another thread stamps in between, the failed exchange reloads previous and the stamp is
        // worked out again.
        stamp = now > previous ? now : previous + 1;
    } while (!user.list_time.compare_exchange_weak(previous, stamp));
    return stamp;
}

}  // namespace qavo
