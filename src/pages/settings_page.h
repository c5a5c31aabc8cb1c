// The user settings pages and the new-user registration pages, each step on
// its own request: the form (GET), the check of the posted form (a failed
// check answers with the error list and the form again), and the save with
// its result page. A change of password can be passed on to the POP3 server
// through poppassd between the check and the save; the settings are then
// stored only when the server took the new password.
#pragma once

#include "pages/settings_entry.h"

namespace qavo {

struct Connection;

// The settings form of the logged-in user (a GET of the settings page).
void write_settings_form_page(Connection& connection);

// What is to happen after a posted change was taken.
enum class PostedSettingsStep {
    answered,          // the error page or the result page is written
    pass_to_poppassd,  // the new password goes to the POP3 server first
    wait,              // a mail list of the user is being written: try again later
};

// The check of a posted change; when it passes, the save and the result
// page, or (when the password is to be passed on) nothing yet: the caller
// starts the poppassd exchange and, once it has ended, calls
// finish_settings_change. A change of the POP3 user name drops the user's
// cached mail list, which only the user's POP3 session may touch while it
// runs: while one runs, nothing is written and the step is to be repeated.
PostedSettingsStep take_posted_settings(Connection& connection);

// After the poppassd exchange (the connection's progress code is its
// outcome): the save and the result page, or the poppassd error page with
// the form again (nothing stored). False when nothing could be done yet
// (as for take_posted_settings' wait): the step is to be repeated.
bool finish_settings_change(Connection& connection);

// True when a new user may register now: registration from the browser is
// allowed and the user table has room.
bool registration_open();

// The registration form, filled with a new user's defaults.
void write_registration_form_page(Connection& connection);

// The check of a posted registration, then the new account and the result
// page (or the error page with the form again).
void take_posted_registration(Connection& connection);

}  // namespace qavo
