/*
 * Builds the client's side of an SMTP AUTH exchange as text lines and sends nothing itself. The
 * caller picks a mechanism from the EHLO offer, opens with auth_command, then calls auth_answer
 * per challenge. No state is kept between calls, so the caller must pass the same mechanism and a
 * step that starts at 0.
 */
#include "smtp/smtp_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "common/base64.h"

namespace qavo {

namespace {

std::string base64_of(std::string_view bytes) {
    std::string encoded(base64_encoded_length(bytes.size()), '\0');
    encoded.resize(base64_encode(encoded.data(), bytes.data(), bytes.size()));
    return encoded;
}

std::string line_of(std::string text) {
    text += "\r\n";
    return text;
}

// "user <hex of HMAC-MD5(password, challenge)>" (RFC 2195).
std::string cram_md5_answer(std::string_view challenge, const AuthCredentials& credentials) {
    // The encoded length gives an upper bound; the second resize cuts to the decoded count, as
    // leftover NUL bytes would change the HMAC.
    std::string decoded(base64_decoded_capacity(challenge.size()), '\0');
    decoded.resize(base64_decode(decoded.data(), challenge.data(), challenge.size()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The password is the key and the decoded challenge the message. A failed HMAC gives an empty
    // text, which auth_answer passes on as no answer.
    if (HMAC(EVP_md5(), credentials.password.data(), static_cast<int>(credentials.password.size()),
             reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), digest, &length) == nullptr) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string answer(credentials.user);
    answer += ' ';
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, in lower case: byte 0x3A becomes "3a", so the 16-byte digest gives 32
        // digits.
        answer += kHex[digest[i] >> 4];
        answer += kHex[digest[i] & 15];
    }
    OPENSSL_cleanse(digest, sizeof digest);
    std::string encoded = base64_of(answer);
    wipe_secret(answer);
    return encoded;
}

}  // namespace

AuthMechanism choose_auth_mechanism(const SmtpExtensions& offered) {
    if (offered.auth_cram_md5) return AuthMechanism::cram_md5;
    if (offered.auth_plain) return AuthMechanism::plain;
    if (offered.auth_login) return AuthMechanism::login;
    return AuthMechanism::none;
}

std::string auth_command(AuthMechanism mechanism, const AuthCredentials& credentials) {
    switch (mechanism) {
    case AuthMechanism::plain: {
        std::string message;
        // Appended as a char, since "\0" as a C string would add nothing. User "ann" with password
        // "pw" gives 7 bytes: NUL, 3, NUL, 2.
        message += '\0';
        message += credentials.user;
        message += '\0';
        message += credentials.password;
        std::string command = line_of("AUTH PLAIN " + base64_of(message));
        wipe_secret(message);
        return command;
    }
    case AuthMechanism::login:
        return "AUTH LOGIN\r\n";
    case AuthMechanism::cram_md5:
        return "AUTH CRAM-MD5\r\n";
    case AuthMechanism::none:
        break;
    }
    return {};
}

std::string auth_answer(AuthMechanism mechanism, int step, std::string_view challenge,
                        const AuthCredentials& credentials) {
    if (mechanism == AuthMechanism::login && step == 0) {
        return line_of(base64_of(credentials.user));
    }
    if (mechanism == AuthMechanism::login && step == 1) {
        return line_of(base64_of(credentials.password));
    }
    if (mechanism == AuthMechanism::cram_md5 && step == 0) {
        std::string answer = cram_md5_answer(challenge, credentials);
        if (!answer.empty()) {
            return line_of(std::move(answer));
        }
    }
    return {};
}

void wipe_secret(std::string& text) {
    if (!text.empty()) {
        // Comes before clear(), which resets the length but need not erase the bytes.
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

}  // namespace qavo
