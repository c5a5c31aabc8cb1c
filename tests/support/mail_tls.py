"""TLS and SMTP AUTH for the test mail stack (tests/support/mailstack.py).

A stack started with tls=True serves, besides its plain ports:

* POP3 with STLS on its plain POP3 port, and POP3S on a port of its own;
* submission (STARTTLS, then AUTH, then mail) and SMTPS (TLS from the first
  byte, AUTH, mail) from Postfix, whose SASL is Dovecot's, so the POP3
  password is the SMTP password; the plain SMTP port stays as it was
  (neither STARTTLS nor AUTH).

The certificates are made with openssl in the state folder: a test CA, a
server certificate it signs (for localhost, mail.mailtest.test, 127.0.0.1
and the stack's own address), a second CA that trusts nothing here
(`untrusted_ca_file`: a client that trusts only it refuses the server), and
a certificate of the test CA for another name (`wrong_name_*`).
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

OPENSSL_CNF = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {names}
[wrong_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:wrong-name.mailtest.invalid
"""


def _openssl(*words: str, cwd: Path) -> None:
    done = subprocess.run(["openssl", *words], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(words)}: {done.stderr.decode(errors='replace')}")


def _key(name: str, cwd: Path) -> None:
    _openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name, cwd=cwd)
    os.chmod(cwd / name, 0o600)


def _ca(name: str, subject: str, cwd: Path) -> None:
    _key(f"{name}.key", cwd)
    _openssl("req", "-new", "-x509", "-config", "openssl.cnf", "-extensions", "ca_ext",
             "-key", f"{name}.key", "-subj", subject, "-days", "365", "-sha256", "-out", f"{name}.crt", cwd=cwd)


def _leaf(name: str, ca: str, extensions: str, cwd: Path) -> None:
    _key(f"{name}.key", cwd)
    _openssl("req", "-new", "-config", "openssl.cnf", "-key", f"{name}.key",
             "-subj", "/O=harness/CN=mail.mailtest.test", "-out", f"{name}.csr", cwd=cwd)
    serial = "0x" + os.urandom(16).hex()
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.crt", "-CAkey", f"{ca}.key",
             "-set_serial", serial, "-days", "365", "-sha256", "-extfile", "openssl.cnf",
             "-extensions", extensions, "-out", f"{name}.crt", cwd=cwd)


def make_certificates(tls_dir: Path, host: str) -> None:
    """The test CA, the server's certificate, the untrusted CA and the
    certificate for another name, once per state folder."""
    tls_dir.mkdir(mode=0o755, exist_ok=True)
    if (tls_dir / "wrong-name.crt").exists():
        return
    names = ["DNS:localhost", "DNS:mail.mailtest.test", "IP:127.0.0.1"]
    if host != "127.0.0.1":
        names.append(f"IP:{host}")
    (tls_dir / "openssl.cnf").write_text(OPENSSL_CNF.format(names=", ".join(names)))
    _ca("ca", "/O=harness/CN=harness test CA", tls_dir)
    _leaf("server", "ca", "server_ext", tls_dir)
    _ca("untrusted-ca", "/O=elsewhere/CN=untrusted test CA", tls_dir)
    _leaf("wrong-name", "ca", "wrong_ext", tls_dir)


def dovecot_settings(tls_dir: Path, auth_socket_user: str) -> str:
    """Replaces the plain stack's "ssl = no" and mechanisms: STLS on the
    plain port, the POP3S listener, and the SASL socket for Postfix."""
    return f"""ssl = yes
ssl_cert = <{tls_dir}/server.crt
ssl_key = <{tls_dir}/server.key
ssl_dh = </usr/share/dovecot/dh.pem
ssl_min_protocol = TLSv1.2
login_log_format_elements = user=<%u> method=%m rip=%r lip=%l mpid=%e %c %k session=<%{{session}}>
auth_mechanisms = plain login apop
service auth {{
  unix_listener auth-postfix {{
    mode = 0600
    user = {auth_socket_user}
    group = {auth_socket_user}
  }}
}}
"""


def postfix_main_settings(tls_dir: Path, auth_socket: Path) -> str:
    return f"""smtpd_tls_chain_files = {tls_dir}/server.key, {tls_dir}/server.crt
smtpd_tls_protocols = >=TLSv1.2
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_tls_loglevel = 1
smtpd_tls_received_header = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = {auth_socket}
smtpd_sasl_security_options = noanonymous
smtpd_sasl_tls_security_options = noanonymous
smtpd_sasl_authenticated_header = yes
harness_auth_required = permit_sasl_authenticated, check_client_access static:{{530 5.7.0 Authentication required}}
"""


def postfix_master_listeners(host: str, submission_port: int, smtps_port: int) -> str:
    return f"""{host}:{submission_port} inet n - n - - smtpd
  -o syslog_name=postfix/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_tls_auth_only=yes
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_delay_reject=no
  -o smtpd_sender_restrictions=$harness_auth_required
{host}:{smtps_port} inet n - n - - smtpd
  -o syslog_name=postfix/smtps
  -o smtpd_tls_wrappermode=yes
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_delay_reject=no
  -o smtpd_sender_restrictions=$harness_auth_required
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
"""


def main(argv: list[str]) -> int:
    """mail_tls.py certificates DIR [HOST]: makes the set in DIR (for the
    browser tests)."""
    if len(argv) not in (2, 3) or argv[0] != "certificates":
        print("usage: mail_tls.py certificates DIR [HOST]", file=sys.stderr)
        return 2
    make_certificates(Path(argv[1]), argv[2] if len(argv) == 3 else "127.0.0.1")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
