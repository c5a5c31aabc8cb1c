#include "pages/remote_control_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

class RemoteControlTest : public PageFixture {
protected:
    RemoteControlTest() {
        settings().remote_control = true;
        settings().admin_password = "Adm1n";
    }
    std::string post(const char* command, const char* password) {
        std::strcpy(connection->form_slots[0], command);
        std::strcpy(connection->form_slots[2], password);
        sink.clear();
        write_remote_control_result(*connection);
        return body();
    }
    int service() { return settings().service_active.load(); }

    static std::string result(const char* answer) {
        return std::string("<html><head><title>remote</title></head><body><center><font size=5>") + answer +
               "<hr></font></center></body></html>";
    }
};

TEST_F(RemoteControlTest, CommandForm) {
    write_remote_control_form(*connection);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(body(),
              "<html><head><title>remote</title></head><body><center>"
              "<form method=\"post\" action=\"/remote/index.html\"><pre>"
              "<input type=text name=\"a\" size=20 maxlength=40>\r\n"
              "<input type=password name=\"b\" size=20 maxlength=40>\r\n\r\n"
              "<input type=\"submit\" value=\"Action\">\r\n\r\n</pre></form>"
              "</center></body></html>");
}

TEST_F(RemoteControlTest, SuspendAndResume) {
    struct Case {
        const char* command;
        const char* password;
        const char* answer;
        int service_after;
    };
    const Case cases[] = {
        {"suspend", "Adm1n", "Stop<br>", 0},
        {"suspend", "Adm1n", "Stop<br>", 0},  // twice is allowed
        {"resume", "adm1n", "Error<br>", 0},  // the password is case-sensitive
        {"RESUME", "Adm1n", "Start<br>", 1},
        {"resume", "Adm1n", "Start<br>", 1},
        {"SUSPEND the service now", "Adm1n", "Stop<br>", 0},
        {"Stop", "Adm1n", "Error<br>", 0},
        {"resume", "Adm1", "Error<br>", 0},
        {"resume", "Adm1n!", "Error<br>", 0},
        {"resume please", "Adm1n", "Start<br>", 1},
        {"suspen", "Adm1n", "Error<br>", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post(c.command, c.password), result(c.answer)) << c.command << " / " << c.password;
        EXPECT_EQ(service(), c.service_after) << c.command << " / " << c.password;
    }
}

TEST_F(RemoteControlTest, RefusedWithoutPermissionOrPassword) {
    settings().remote_control = false;
    EXPECT_EQ(post("suspend", "Adm1n"), result("Error<br>"));
    EXPECT_EQ(service(), 1);

    // No administrator password set: an empty field must not pass.
    settings().remote_control = true;
    settings().admin_password = "";
    EXPECT_EQ(post("suspend", ""), result("Error<br>"));
    EXPECT_EQ(service(), 1);
}

}  // namespace
}  // namespace qavo
