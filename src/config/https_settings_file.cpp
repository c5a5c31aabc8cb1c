/*
 * Converts the HTTPS port and the two paths to and from a small text file beside the settings
 * file. When all three are unset the text is empty, and saving takes that as the sign to remove
 * the file. Reading assigns only the fields for which it finds an acceptable line, so the others
 * keep what the caller had in them.
 */
#include "config/https_settings_file.h"

#include "platform/files.h"

namespace qavo {

namespace {

constexpr std::string_view kFileName = "qavo-https.txt";
constexpr std::string_view kPortKey = "https_port=";
constexpr std::string_view kCertificateKey = "https_certificate=";
constexpr std::string_view kKeyKey = "https_key=";

bool take(std::string_view line, std::string_view key, std::string_view& value) {
    if (line.substr(0, key.size()) != key) {
        return false;
    }
    value = line.substr(key.size());
    return true;
}

void read_port(std::string_view value, ServerSettings& settings) {
    unsigned long port = 0;
    for (char c : value) {
        // Testing port before the multiplication bounds it at 65535 * 10 + 9, so a long run of
        // digits cannot overflow.
        if (c < '0' || c > '9' || port > 65535) {
            return;
        }
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    // The last digit can still push the port over the limit: "70000" leaves the loop as 70000 and
    // is dropped here. An empty value does not reset the port to 0.
    if (!value.empty() && port <= 65535) {
        settings.https_port = static_cast<std::uint16_t>(port);
    }
}

}  // namespace

std::string https_settings_path(std::string_view settings_file) {
    std::size_t slash = settings_file.find_last_of("/\\");
    // The separator stays with the folder, so "home/qavo.dat" gives "home/qavo-https.txt". A bare
    // file name gives a bare file name.
    std::string folder = slash == std::string_view::npos ? std::string() : std::string(settings_file.substr(0, slash + 1));
    return folder + std::string(kFileName);
}

std::string https_settings_text(const ServerSettings& s) {
    if (s.https_port == 0 && s.https_certificate.empty() && s.https_key.empty()) {
        return {};
    }
    std::string text;
    text.append(kPortKey).append(std::to_string(s.https_port)).append("\n");
    text.append(kCertificateKey).append(s.https_certificate.view()).append("\n");
    text.append(kKeyKey).append(s.https_key.view()).append("\n");
    return text;
}

void read_https_settings_text(std::string_view text, ServerSettings& settings) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view value;
        // A path that does not fit below the field's capacity is skipped whole, so no shortened
        // path is taken from the file.
        if (take(line, kPortKey, value)) {
            read_port(value, settings);
        } else if (take(line, kCertificateKey, value) && value.size() < decltype(settings.https_certificate)::capacity) {
            settings.https_certificate = value;
        } else if (take(line, kKeyKey, value) && value.size() < decltype(settings.https_key)::capacity) {
            settings.https_key = value;
        }
    }
}

bool save_https_settings(const ServerSettings& settings, std::string_view settings_file) {
    std::string path = https_settings_path(settings_file);
    std::string text = https_settings_text(settings);
    if (text.empty()) {
        // With nothing to store, a file that is already absent counts as success.
        return !file_exists(path) || remove_file(path);
    }
    // Mode 0600 lets only the owner read the file, which tells where the key is kept.
    return replace_file(path, text, 0600);
}

void load_https_settings(ServerSettings& settings, std::string_view settings_file) {
    std::string text;
    // A missing file and a failed read are treated alike: the settings stay untouched and nothing
    // is reported.
    if (read_whole_file(https_settings_path(settings_file), text)) {
        read_https_settings_text(text, settings);
    }
}

}  // namespace qavo
