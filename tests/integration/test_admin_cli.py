"""Black-box tests of `qavo admin`: the real binary in a temporary home.

The settings file is read back byte by byte with a decoder of its own (the
header's counted texts and the user blocks' rolling XOR), and the shared
address book file is compared as bytes.
"""

import fcntl
import functools
import os
import subprocess

import pytest

from admin_terminal import AdminTerminal

BINARY = os.environ.get("QAVO_BINARY", "")

HEADER = 800
BLOCK = 1600
WRONG_PASSWORD = "管理者用パスワードが違います。"


def run(home, *args, stdin=""):
    assert BINARY, "QAVO_BINARY names the qavo executable"
    return subprocess.run(
        [BINARY, "--home", str(home), "admin", *args],
        input=stdin.encode("utf-8"),
        capture_output=True,
        timeout=60,
    )


def ok(home, *args, stdin=""):
    result = run(home, *args, stdin=stdin)
    assert result.returncode == 0, result.stderr.decode("utf-8", "replace")
    return result.stdout.decode("utf-8")


def err(result):
    return result.stderr.decode("utf-8")


def sjis(text):
    return text.encode("cp932")


# --- the settings file, decoded -------------------------------------------


def key_byte(data):
    length = data[794]
    value = functools.reduce(lambda a, b: a ^ b, data[:length], 0)
    return value or 0x5A


class Cursor:
    """Walks a block from a high index downward, as the file's items run."""

    def __init__(self, data, index, key):
        self.data, self.index, self.key = data, index, key

    def byte(self):
        value = self.data[self.index]
        self.index -= 1
        return value

    def pair(self):  # low byte at the higher index
        low, high = self.byte(), self.byte()
        return low | high << 8

    def xored(self, count):
        return bytes(self.byte() ^ self.key for _ in range(count))

    def counted(self):
        return self.xored(self.byte())

    def rolling(self, count, step):
        return bytes(self.byte() ^ ((self.key + j * step) & 0xFF) for j in range(count))


def read_header(data):
    length = data[794]
    key = key_byte(data)
    fields = {
        "key": bytes(data[:length]),
        "http_port": data[799 - length] | data[798 - length] << 8,
        "browser_registration": data[797 - length],
        "browser_auth": data[796 - length],
    }
    cursor = Cursor(data, 775 - length, key)
    fields["smtp_server"] = cursor.counted()
    fields["smtp_port"] = cursor.pair()
    fields["pop3_server"] = cursor.counted()
    fields["pop3_port"] = cursor.pair()
    fields["version"] = bytes([cursor.byte(), cursor.byte(), cursor.byte(), cursor.byte()])
    cursor.counted()  # reserved
    fields["top_page"] = cursor.counted()
    fields["admin_password"] = cursor.counted()
    assert cursor.byte() == 120
    colours = cursor.xored(120)
    fields["link_color"] = int.from_bytes(colours[0:4], "little")
    fields["background_image"] = cursor.counted()
    fields["fixed_quotation"] = cursor.counted()
    cursor.index -= 4
    assert int.from_bytes(cursor.xored(2), "little") == 0  # log marker
    fields["sent_log_kbytes"] = int.from_bytes(cursor.xored(2), "little")
    fields["log_folder"] = cursor.counted()
    return fields


def read_user(block, key):
    cursor = Cursor(block, BLOCK - 1, key)
    user = {"pop3_user": cursor.counted()}
    step = functools.reduce(lambda a, b: a ^ b, user["pop3_user"], 0) or 0x5A
    if step == 0x80:
        step = 0x3B
    for name in ("password", "name", "mail_address"):
        user[name] = cursor.rolling(cursor.byte(), step)
    user["signature"] = cursor.rolling(cursor.pair(), step)
    assert cursor.byte() == 0  # no personal address book
    cursor.rolling(cursor.byte(), step)  # the two reserved texts
    cursor.rolling(cursor.byte(), step)
    user["apop_flag"] = cursor.byte()
    cursor.index -= 2
    user["quotation"] = cursor.rolling(cursor.byte(), step)
    cursor.index -= 1  # filler
    user["options"] = cursor.rolling(30, step)
    return user


def settings_file(home):
    return (home / "qavo.dat").read_bytes()


def users_in(home):
    data = settings_file(home)
    assert (len(data) - HEADER) % BLOCK == 0
    key = key_byte(data)
    return [read_user(data[at:at + BLOCK], key) for at in range(HEADER, len(data), BLOCK)]


@pytest.fixture
def home(tmp_path):
    ok(tmp_path, "init", "smtp_server=smtp.example.jp", "pop3_server=pop.example.jp")
    return tmp_path


# --- the scenario ----------------------------------------------------------


def test_init_users_book_and_gate(tmp_path):
    home = tmp_path
    ok(home, "init", "smtp_server=smtp.example.jp", "pop3_server=pop.example.jp",
       "http_port=8080", "sent_log_kbytes=64")
    data = settings_file(home)
    assert len(data) == HEADER
    header = read_header(data)
    assert header["smtp_server"] == b"smtp.example.jp"
    assert header["pop3_server"] == b"pop.example.jp"
    assert header["http_port"] == 8080
    assert header["smtp_port"] == 25 and header["pop3_port"] == 110
    assert header["version"] == b"V\x01\x05\x02"
    assert header["top_page"] == b"index.html"
    assert header["admin_password"] == b""
    assert header["sent_log_kbytes"] == 64
    assert header["log_folder"] == (str(home) + "\\user").encode()
    assert os.stat(home / "qavo.dat").st_mode & 0o777 == 0o600
    # A second init refuses: the file exists.
    assert run(home, "init").returncode == 1
    assert settings_file(home) == data

    ok(home, "user", "add", "--name", "山田太郎", "--mail-address", "taro@example.jp",
       "--pop3-user", "taro", "--password", "pw-taro", "--cc", "on")
    ok(home, "user", "add", "--name", "Jiro", "--mail-address", "jiro@example.jp",
       "--pop3-user", "jiro", "--password", "-", stdin="pw-jiro\n")
    ok(home, "user", "add", "--name=Saburo", "--mail-address=saburo@example.jp",
       "--pop3-user=saburo", "--password=pw-saburo", "--bcc=on")
    data = settings_file(home)
    assert len(data) == HEADER + 3 * BLOCK
    assert read_header(data)["key"] == header["key"]
    users = users_in(home)
    assert [u["pop3_user"] for u in users] == [b"taro", b"jiro", b"saburo"]
    assert users[0]["name"] == sjis("山田太郎")
    assert users[0]["password"] == b"pw-taro"
    assert users[1]["password"] == b"pw-jiro"
    assert users[2]["mail_address"] == b"saburo@example.jp"
    # The option block of a user the administrator adds.
    assert users[0]["options"][:15] == bytes([0, 10, 80, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0])
    assert users[2]["options"][4:6] == bytes([0, 1])
    assert ok(home, "user", "list").splitlines() == [
        "山田太郎\ttaro@example.jp\ttaro",
        "Jiro\tjiro@example.jp\tjiro",
        "Saburo\tsaburo@example.jp\tsaburo",
    ]

    # Changing one user: the rest of the user stays, its block stays in place.
    ok(home, "user", "change", "jiro", "--name", "次郎", "--bcc", "on")
    users = users_in(home)
    assert users[1]["name"] == sjis("次郎")
    assert users[1]["password"] == b"pw-jiro"
    assert users[1]["mail_address"] == b"jiro@example.jp"
    assert users[1]["options"][4:6] == bytes([0, 1])
    ok(home, "user", "change", "jiro", "--password", "new-jiro")
    assert users_in(home)[1]["password"] == b"new-jiro"

    # Deleting the second user moves the third one's block to offset 2400.
    result = run(home, "user", "delete", "jiro", stdin="y\n")
    assert result.returncode == 0, err(result)
    data = settings_file(home)
    assert len(data) == 4000
    assert read_user(data[2400:4000], key_byte(data))["pop3_user"] == b"saburo"
    assert [u["pop3_user"] for u in users_in(home)] == [b"taro", b"saburo"]

    # The shared address book.
    ok(home, "book", "add", "--name", "山田", "--mail-address", "yamada@example.jp")
    ok(home, "book", "add", "--mail-address", "sato@example.jp")
    book = home / "user" / "common.adb"
    assert book.read_bytes() == sjis("山田") + b"<yamada@example.jp>,<sato@example.jp>"
    ok(home, "book", "add", "--name", "Kato", "--mail-address", "kato@example.jp")
    ok(home, "book", "up", "3")
    assert ok(home, "book", "list").splitlines() == [
        "1\t山田\t<yamada@example.jp>",
        "2\tKato\t<kato@example.jp>",
        "3\t\t<sato@example.jp>",
    ]
    ok(home, "book", "down", "1")
    ok(home, "book", "delete", "3")
    assert book.read_bytes() == sjis("Kato<kato@example.jp>,山田<yamada@example.jp>")
    refused = run(home, "book", "add", "--mail-address", "taro@example")
    assert refused.returncode == 1
    assert "メールアドレスを入力してください" in err(refused)
    assert book.read_bytes() == sjis("Kato<kato@example.jp>,山田<yamada@example.jp>")

    # The administrator password and its gate.
    result = run(home, "password", stdin="kanri\nkanri\n")
    assert result.returncode == 0, err(result)
    assert "パスワードを設定しました。" in err(result)
    assert read_header(settings_file(home))["admin_password"] == b"kanri"
    assert read_header(settings_file(home))["key"] == header["key"]

    for args in (("user", "list"), ("settings", "show"), ("book", "list")):
        refused = run(home, *args, stdin="Kanri\n")
        assert refused.returncode == 1
        assert WRONG_PASSWORD in err(refused)
        assert refused.stdout == b""
    assert "taro" in ok(home, "user", "list", stdin="kanri\n")
    before = settings_file(home)
    refused = run(home, "settings", "set", "remote_control=on", stdin="wrong\n")
    assert refused.returncode == 1 and WRONG_PASSWORD in err(refused)
    assert settings_file(home) == before
    assert run(home, "user", "list", stdin="").returncode == 1  # no password given

    # Behind the gate, the answers follow the password line.
    result = run(home, "user", "delete", "taro", "saburo", stdin="kanri\nn\ny\n")
    assert result.returncode == 0, err(result)
    assert "山田太郎 を削除します" in err(result)
    assert [u["pop3_user"] for u in users_in(home)] == [b"taro"]
    ok(home, "book", "delete", "1", stdin="kanri\n")
    ok(home, "book", "delete", "1", stdin="kanri\n")
    assert not book.exists()

    # Changing and deleting the administrator password.
    refused = run(home, "password", stdin="wrong\nnew\nnew\n")
    assert refused.returncode == 1
    assert "管理者用旧パスワードが違います。" in err(refused)
    result = run(home, "password", stdin="kanri\n\n\n")
    assert result.returncode == 0, err(result)
    assert "パスワードを削除しました。" in err(result)
    assert read_header(settings_file(home))["admin_password"] == b""
    ok(home, "user", "list")


# --- the settings ------------------------------------------------------------


def test_settings_show_and_set(home):
    shown = ok(home, "settings", "show").splitlines()
    assert shown[0] == "http_port = 80"
    assert "smtp_server = smtp.example.jp" in shown
    assert "fixed_delete_link = on" in shown
    assert shown[-1] == "max_users = 10"
    assert all(" = " in line for line in shown)

    ok(home, "settings", "set", "smtp_port=SMTP", "top_page=入口.html", "link_color=#112233",
       "fixed_row_count=31", "fixed_column_count=200", "may_change_folding=off")
    shown = ok(home, "settings", "show").splitlines()
    for line in ("smtp_port = 25", "top_page = 入口.html", "link_color = #112233",
                 "link_color_set = on", "fixed_row_count = 10", "fixed_column_count = 200",
                 "may_change_folding = off"):
        assert line in shown, line
    header = read_header(settings_file(home))
    assert header["top_page"] == sjis("入口.html")
    assert header["link_color"] == 0x112233


@pytest.mark.parametrize("assignment,message", [
    ("smtp_port=no-such-service", "SMTPポートの名称が正しくありません。"),
    ("http_port=nope", "HTTPポートの名称が正しくありません。"),
    ("pop3_port=", "POP3ポートの名称が正しくありません。"),
    ("sent_log_kbytes=70000", "送信ログサイズの上限値が大きすぎます。"),
    ("log_folder=" + "f" * 256, "パスの指定が長すぎます。"),
])
def test_a_failed_server_page_stores_nothing_of_it(home, assignment, message):
    before = settings_file(home)
    result = run(home, "settings", "set", "pop3_server=other.example.jp", assignment)
    assert result.returncode == 1
    assert message in err(result)
    assert settings_file(home) == before


def test_a_failed_page_keeps_the_other_pages(home):
    result = run(home, "settings", "set", "smtp_port=no-such-service", "fixed_folding=off")
    assert result.returncode == 1
    shown = ok(home, "settings", "show").splitlines()
    assert "smtp_port = 25" in shown
    assert "fixed_folding = off" in shown


def test_usage_errors_and_help(home):
    for args in (("settings", "set"), ("settings", "set", "no_such_key=1"),
                 ("settings", "set", "browser_auth=yes"), ("user", "add", "--name", "x"),
                 ("user", "delete"), ("book", "up", "x"), ("frobnicate",), ()):
        result = run(home, *args)
        assert result.returncode == 2, args
        assert result.stderr, args
    for args in (("--help",), ("init", "--help"), ("settings", "show", "--help"),
                 ("settings", "set", "--help"), ("user", "list", "--help"),
                 ("user", "add", "--help"), ("user", "change", "--help"),
                 ("user", "delete", "--help"), ("book", "list", "--help"),
                 ("book", "add", "--help"), ("book", "delete", "--help"), ("book", "up", "--help"),
                 ("book", "down", "--help"), ("password", "--help"), ("user", "--help")):
        result = run(home, *args)
        assert result.returncode == 0, args
        assert b"usage: qavo [--home DIR] admin" in result.stdout, args


def test_init_creates_a_missing_home_for_its_owner_only(tmp_path):
    home = tmp_path / "srv-qavo"
    ok(home, "init", "http_port=8080")
    assert (home / "qavo.dat").is_file()
    assert os.stat(home).st_mode & 0o777 == 0o700
    shown = ok(home, "settings", "show").splitlines()
    assert f"log_folder = {home}/user" in shown
    assert "\\" not in "\n".join(shown)


def test_only_init_creates_the_home(tmp_path):
    result = run(tmp_path / "nowhere", "user", "list")
    assert result.returncode == 1
    assert "cannot enter the home folder" in err(result)
    assert not (tmp_path / "nowhere").exists()


def test_a_missing_settings_file_is_reported(tmp_path):
    result = run(tmp_path, "user", "list")
    assert result.returncode == 1
    assert "qavo admin init" in err(result)
    assert not (tmp_path / "qavo.dat").exists()


# --- users -------------------------------------------------------------------


@pytest.mark.parametrize("pop3_user", ["a/b", "a\\b", "c:d", ".", ".."])
def test_pop3_user_names_that_cannot_name_a_file_are_refused(home, pop3_user):
    result = run(home, "user", "add", "--name", "N", "--mail-address", "n@example.jp",
                 "--pop3-user", pop3_user, "--password", "p")
    assert result.returncode == 1
    assert "POP3ユーザー名" in err(result)
    assert len(settings_file(home)) == HEADER
    ok(home, "user", "add", "--name", "N", "--mail-address", "n@example.jp",
       "--pop3-user", "ok", "--password", "p")
    result = run(home, "user", "change", "ok", "--pop3-user", pop3_user)
    assert result.returncode == 1
    assert users_in(home)[0]["pop3_user"] == b"ok"


def test_user_checks_run_in_the_editors_order(home):
    cases = [
        (["--name", "", "--mail-address", ""], "名前を入力してください。"),
        (["--name", "N", "--mail-address", ""], "メールアドレスを入力してください。"),
        (["--name", "N", "--mail-address", "nowhere"], "メールアドレスが正しくありません。"),
    ]
    for options, message in cases:
        result = run(home, "user", "add", *options, "--pop3-user", "", "--password", "")
        assert result.returncode == 1
        assert message in err(result)
    ok(home, "user", "add", "--name", "N", "--mail-address", "n@example.jp",
       "--pop3-user", "nn", "--password", "p")
    result = run(home, "user", "add", "--name", "M", "--mail-address", "m@example.jp",
                 "--pop3-user", "nn", "--password", "p")
    assert result.returncode == 1
    assert "すでに登録済みのPOP3ユーザー名です。" in err(result)
    result = run(home, "user", "change", "nobody", "--name", "X")
    assert result.returncode == 1
    assert "設定変更ができません。" in err(result)


def test_at_most_ten_users(home):
    for i in range(10):
        ok(home, "user", "add", "--name", f"U{i}", "--mail-address", f"u{i}@example.jp",
           "--pop3-user", f"u{i}", "--password", "p")
    result = run(home, "user", "add", "--name", "X", "--mail-address", "x@example.jp",
                 "--pop3-user", "x", "--password", "p")
    assert result.returncode == 1
    assert "これ以上の登録はできません。" in err(result)
    assert len(settings_file(home)) == HEADER + 10 * BLOCK


def test_delete_answers(home):
    for name in ("a", "b", "c"):
        ok(home, "user", "add", "--name", name.upper(), "--mail-address", f"{name}@example.jp",
           "--pop3-user", name, "--password", "p")
    result = run(home, "user", "delete", "a", "b", "c", stdin="y\nc\n")
    assert result.returncode == 0, err(result)
    assert [u["pop3_user"] for u in users_in(home)] == [b"b", b"c"]
    result = run(home, "user", "delete", "c", "b", stdin="a\n")
    assert result.returncode == 0, err(result)
    assert len(settings_file(home)) == HEADER
    ok(home, "user", "add", "--name", "D", "--mail-address", "d@example.jp", "--pop3-user", "d",
       "--password", "p")
    result = run(home, "user", "delete", "d", "nobody", "--yes")
    assert result.returncode == 1
    assert len(users_in(home)) == 1
    ok(home, "user", "delete", "d", "--yes")
    assert len(settings_file(home)) == HEADER


def files_in(home):
    return sorted(str(path.relative_to(home)) for path in home.rglob("*"))


def test_deleting_a_user_leaves_no_file_of_it_in_the_home(home):
    (home / "temp").mkdir()
    before = files_in(home)
    ok(home, "user", "add", "--name", "Taro", "--mail-address", "taro@example.jp", "--pop3-user", "taro",
       "--password", "p")
    # What the server keeps for a user: the address book file, the sent-mail
    # log with its work file and backup, the temporary folder.
    (home / "user" / "taro.adr").write_bytes(b"Hanako\thanako@example.jp\r\n")
    for extension in ("txl", "txw", "txb"):
        (home / "user" / f"taro.{extension}").write_bytes(b"Date: 2024/05/06 07:08:09\r\n")
    (home / "temp" / "taro").mkdir()
    (home / "temp" / "taro" / "photo.jpg").write_bytes(b"jpeg")
    result = run(home, "user", "delete", "taro", "--yes")
    assert result.returncode == 0, err(result)
    assert files_in(home) == before
    said = err(result).splitlines()
    for path in ("user/taro.adr", "user/taro.txl", "user/taro.txw", "user/taro.txb",
                 "temp/taro/photo.jpg", "temp/taro"):
        shown = path if path.startswith("temp") else f"{home}/{path}"
        assert f"qavo admin: removed {shown}" in said, path


# --- a running server ----------------------------------------------------------


def test_nothing_changes_while_the_server_runs(home):
    before = settings_file(home)
    with open(home / "qavo.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        for args in (("settings", "set", "remote_control=on"),
                     ("user", "add", "--name", "N", "--mail-address", "n@example.jp",
                      "--pop3-user", "n", "--password", "p"),
                     ("book", "add", "--mail-address", "a@example.jp"),
                     ("password",)):
            result = run(home, *args, stdin="x\nx\n")
            assert result.returncode == 1, args
            assert "server is running" in err(result), args
        assert "smtp_server = smtp.example.jp" in ok(home, "settings", "show")
        fcntl.flock(lock, fcntl.LOCK_UN)
    assert settings_file(home) == before
    ok(home, "settings", "set", "remote_control=on")


# --- a terminal ------------------------------------------------------------------


def test_passwords_from_a_terminal_are_not_echoed(home):
    terminal = AdminTerminal(BINARY, home, "password")
    terminal.type("パスワード: ", "Secret-One")
    terminal.type("パスワード再入力: ", "Secret-One")
    status, seen = terminal.finish()
    assert status == 0, seen
    assert "パスワードを設定しました。" in seen
    assert "Secret-One" not in seen
    assert read_header(settings_file(home))["admin_password"] == b"Secret-One"

    terminal = AdminTerminal(BINARY, home, "user", "add", "--name", "N", "--mail-address", "n@example.jp",
                        "--pop3-user", "n", "--password", "-")
    terminal.type("パスワードを入力してください。", "Secret-One")
    terminal.type("Password: ", "user-secret")
    terminal.type("Password again: ", "user-secret")
    status, seen = terminal.finish()
    assert status == 0, seen
    assert "Secret-One" not in seen and "user-secret" not in seen
    assert users_in(home)[0]["password"] == b"user-secret"

    terminal = AdminTerminal(BINARY, home, "user", "delete", "n")
    terminal.type("パスワードを入力してください。", "Secret-One")
    terminal.type("N を削除します", "y")
    status, seen = terminal.finish()
    assert status == 0, seen
    assert len(settings_file(home)) == HEADER
