// The server page of the settings sheet: the addresses users type, mail
// servers, top page, ports, language, login and browser options, the sent-
// mail log. It shows and reads back the page's fields; the checks are the
// logic's.
#pragma once

#include <QWidget>

#include "admin/server_page.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace qavo {

class ServerPageWidget : public QWidget {
public:
    explicit ServerPageWidget(QWidget* parent = nullptr);

    void load(const ServerPageFields& fields, ServerPageFocus focus, const BrowserAddresses& addresses);
    ServerPageFields fields() const;

private:
    QLineEdit* add_edit(const char* name);
    QCheckBox* add_box(const QString& label, const char* name);
    void choose_log_folder();
    QGroupBox* make_protection_group();

    QLabel* address_by_name_;
    QLabel* address_by_number_;
    QLineEdit* smtp_server_;
    QLineEdit* pop3_server_;
    QLineEdit* top_page_;
    QLineEdit* http_port_;
    QLineEdit* smtp_port_;
    QLineEdit* pop3_port_;
    QComboBox* language_;
    QCheckBox* browser_registration_;
    QCheckBox* browser_auth_;
    QCheckBox* login_by_name_;
    QCheckBox* close_browser_;
    QCheckBox* remote_control_;
    QCheckBox* add_date_field_;
    QCheckBox* add_message_id_field_;
    QLineEdit* sent_log_kbytes_;
    QLineEdit* log_folder_;
    // The protection of the mail servers' and the browsers' connections.
    QComboBox* pop3_security_;
    QComboBox* smtp_security_;
    QCheckBox* smtp_auth_;
    QCheckBox* smtp_auth_plaintext_;
    QLineEdit* tls_ca_file_;
    QLineEdit* https_port_;
    QLineEdit* https_certificate_;
    QLineEdit* https_key_;
    QCheckBox* http_redirect_;
    QCheckBox* http_off_;
};

}  // namespace qavo
