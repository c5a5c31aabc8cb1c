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

LocalSeconds stamp_list_time(UserRecord& user, LocalSeconds now) {
    LocalSeconds previous = user.list_time.load();
    LocalSeconds stamp = 0;
    do {
        stamp = now > previous ? now : previous + 1;
    } while (!user.list_time.compare_exchange_weak(previous, stamp));
    return stamp;
}

}  // namespace qavo
