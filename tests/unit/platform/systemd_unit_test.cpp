// The service's unit text: the packaged files are what the program writes,
// the hardening is there, and the home, the port and the paths decide what
// differs.
#include "platform/systemd_unit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qavo {
namespace {

// Matches whole lines only: "CapabilityBoundingSet=" is not found in
// "CapabilityBoundingSet=CAP_NET_BIND_SERVICE". The line end put in front lets the first line
// match as well.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Falls back to the current folder when QAVO_SOURCE_DIR is not set. A file that is not found gives
// an empty text, and the comparison then fails.
std::string packaged_file(const std::string& name) {
    const char* source = std::getenv("QAVO_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/packaging/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program path differs from the packaged /usr/bin/qavo, so a test sees whether the text really
// uses the unit's own path.
ServiceUnit unit_for(const std::string& home, bool low_port = false) {
    ServiceUnit unit;
    unit.program = "/opt/qavo/bin/qavo";
    unit.home = home;
    unit.binds_low_port = low_port;
    return unit;
}

// Ties the files in packaging/ to the generator: whoever changes the unit text has to change these
// files with it.
TEST(SystemdUnitTest, ThePackagedFilesAreWhatTheProgramWrites) {
    EXPECT_EQ(packaged_file("qavo.service"), service_unit_text(packaged_unit()));
    EXPECT_EQ(packaged_file("qavo@.service"), service_unit_text(packaged_template_unit()));
}

TEST(SystemdUnitTest, EveryUnitHasTheNotifyTypeTheUserAndTheHardening) {
    const char* const lines[] = {
        "Type=notify", "Restart=on-failure", "User=qavo", "Group=qavo", "UMask=0077", "NoNewPrivileges=yes",
        "ProtectSystem=strict", "PrivateTmp=yes", "PrivateDevices=yes",
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX", "SystemCallFilter=@system-service",
        "WantedBy=multi-user.target",
    };
    // Covers the fixed home, the template and a low port, so that no variant loses a hardening
    // line.
    for (const ServiceUnit& unit : {packaged_unit(), packaged_template_unit(), unit_for("/srv/office", true)}) {
        std::string text = service_unit_text(unit);
        for (const char* line : lines) {
            EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
        }
    }
}

TEST(SystemdUnitTest, TheDefaultHomeIsTheStateDirectory) {
    std::string text = service_unit_text(packaged_unit());
    EXPECT_TRUE(has_line(text, "ExecStart=/usr/bin/qavo --home /var/lib/qavo --service"));
    EXPECT_TRUE(has_line(text, "StateDirectory=qavo"));
    EXPECT_TRUE(has_line(text, "ReadWritePaths=/var/lib/qavo"));
    EXPECT_TRUE(has_line(text, "ProtectHome=yes"));
}

TEST(SystemdUnitTest, TheTemplateServesTheHomeOfItsInstance) {
    ServiceUnit unit = packaged_template_unit();
    EXPECT_EQ(unit.file_name(), "qavo@.service");
    std::string text = service_unit_text(unit);
    EXPECT_TRUE(has_line(text, "ExecStart=/usr/bin/qavo --home /var/lib/qavo/%i --service"));
    EXPECT_TRUE(has_line(text, "StateDirectory=qavo/%i"));
    EXPECT_TRUE(has_line(text, "ReadWritePaths=/var/lib/qavo/%i"));
}

TEST(SystemdUnitTest, AnotherHomeIsWritableAndNotAStateDirectory) {
    ServiceUnit unit = unit_for("/srv/office");
    EXPECT_EQ(unit.file_name(), "qavo.service");
    std::string text = service_unit_text(unit);
    EXPECT_TRUE(has_line(text, "ExecStart=/opt/qavo/bin/qavo --home /srv/office --service"));
    // ProtectSystem=strict makes the file system read-only for the service, so a home without this
    // line could not be written.
    EXPECT_TRUE(has_line(text, "ReadWritePaths=/srv/office"));
    // Searches for the bare key, because a state directory with any value would be wrong for this
    // home.
    EXPECT_EQ(text.find("StateDirectory="), std::string::npos);
    EXPECT_TRUE(has_line(text, "ProtectHome=yes"));
}

TEST(SystemdUnitTest, AHomeUnderAHiddenFolderIsBoundIntoAnEmptyOne) {
    // ProtectHome=yes would hide these three places and the service's home with them. With tmpfs
    // they appear empty, and BindPaths brings back just the one folder.
    for (const char* home : {"/home/admin/qavo", "/root/qavo", "/run/user/1000/qavo"}) {
        std::string text = service_unit_text(unit_for(home));
        EXPECT_TRUE(has_line(text, "ProtectHome=tmpfs")) << home;
        EXPECT_TRUE(has_line(text, std::string("BindPaths=") + home)) << home;
        EXPECT_FALSE(has_line(text, "ProtectHome=yes")) << home;
    }
    // "/homes" only begins like "/home", so the test must be on whole path parts.
    EXPECT_FALSE(has_line(service_unit_text(unit_for("/homes/qavo")), "ProtectHome=tmpfs"));
}

TEST(SystemdUnitTest, OnlyAPortBelow1024GetsACapability) {
    std::string high = service_unit_text(unit_for("/srv/office", false));
    // An empty value takes every capability away.
    EXPECT_TRUE(has_line(high, "CapabilityBoundingSet="));
    EXPECT_TRUE(has_line(high, "PrivateUsers=yes"));
    EXPECT_EQ(high.find("CAP_NET_BIND_SERVICE"), std::string::npos);

    std::string low = service_unit_text(unit_for("/srv/office", true));
    EXPECT_TRUE(has_line(low, "CapabilityBoundingSet=CAP_NET_BIND_SERVICE"));
    EXPECT_TRUE(has_line(low, "AmbientCapabilities=CAP_NET_BIND_SERVICE"));
    // In a user namespace of its own the service's capability would not count for the host's
    // network, so the low-port unit leaves PrivateUsers out.
    EXPECT_EQ(low.find("PrivateUsers"), std::string::npos);

    std::string drop_in = low_port_drop_in_text();
    EXPECT_TRUE(has_line(drop_in, "[Service]"));
    EXPECT_TRUE(has_line(drop_in, "CapabilityBoundingSet=CAP_NET_BIND_SERVICE"));
    EXPECT_TRUE(has_line(drop_in, "AmbientCapabilities=CAP_NET_BIND_SERVICE"));
    // The drop-in is laid over a finished unit and cannot leave a line out, so it has to turn the
    // setting off by name.
    EXPECT_TRUE(has_line(drop_in, "PrivateUsers=no"));
}

TEST(SystemdUnitTest, PlainPathsOnly) {
    struct Case {
        const char* path;
        bool plain;
    };
    // "/" is the shortest path accepted. Tab, line end and \x7f are control characters; quotes,
    // backslash, "%" and ";" have a meaning of their own in unit files.
    const Case cases[] = {
        {"/var/lib/qavo", true},   {"/srv/office-2/x_y.z", true}, {"/", true},
        {"", false},               {"var/lib/qavo", false},       {"/srv/my office", false},
        {"/srv/tab\there", false}, {"/srv/line\nend", false},     {"/srv/\"quoted\"", false},
        {"/srv/it's", false},      {"/srv/back\\slash", false},  {"/srv/100%i", false},
        {"/srv/a;b", false},       {"/srv/\x7f", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_plain_unit_path(c.path), c.plain) << c.path;
    }
}

}  // namespace
}  // namespace qavo
