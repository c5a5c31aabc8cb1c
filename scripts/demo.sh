#!/usr/bin/env bash
# Sets up and runs the gateway with a demo mail stack on loopback: a real
# POP3 server (Dovecot) and SMTP server holding a demo account with a few
# Japanese sample mails, a home folder with settings made by `qavo admin
# init`, and the gateway itself. Prints the URL and the login. Ctrl-C or a
# SIGTERM (kill, timeout, a service manager) stops everything it started.
#
#   bash scripts/demo.sh            # gateway on port 8080
#   QAVO_PORT=9000 bash scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
port=${QAVO_PORT:-8080}
home=${QAVO_DEMO_HOME:-$PWD/.demo/home}
python=/usr/bin/python3

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qavo

# Runs as root in place of the calling shell, so the process that `stop_all`
# signals is the command itself (or sudo, which passes the signal on), never
# a wrapper shell that would keep the signal to itself.
exec_as_root() {
    if [ "$(id -u)" -eq 0 ]; then exec "$@"; else exec sudo "$@"; fi
}

password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
info=$(mktemp)
pids=()
stop_all() {
    trap - INT TERM EXIT
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -f "$info"
    echo "Demo stopped."
}
trap stop_all INT TERM EXIT

# The mail servers need root (they run as their own system users). A sudo
# password is asked for now, in the foreground. The servers run in a process
# group of their own: sudo passes on only signals that come from outside its
# group, and Ctrl-C then reaches them through stop_all like any other stop.
if [ "$(id -u)" -ne 0 ]; then sudo -v; fi
set -m
exec_as_root "$python" tests/support/demo_mail.py --host 127.0.0.1 --user demo --password "$password" >"$info" 2>&1 &
pids+=($!)
set +m
for _ in $(seq 1 300); do
    grep -q "Press Ctrl-C" "$info" && break
    if ! kill -0 "${pids[0]}" 2>/dev/null; then cat "$info"; exit 1; fi
    sleep 0.1
done
grep -q "Press Ctrl-C" "$info" || { cat "$info"; echo "demo: mail servers did not start"; exit 1; }
field() { sed -n "s/^  $1 *//p" "$info" | head -n 1; }
pop3_port=$(field "POP3 server" | sed -n 's/.*port \([0-9]*\).*/\1/p')
smtp_port=$(field "SMTP server" | sed -n 's/.*port \([0-9]*\).*/\1/p')
address=$(field "mail address")

# A fresh home each run, so the settings always match the stack.
rm -rf "$home"
mkdir -p "$home"
build/qavo --home "$home" admin init http_port="$port" pop3_server=127.0.0.1 pop3_port="$pop3_port" \
    smtp_server=127.0.0.1 smtp_port="$smtp_port"
printf '%s\n' "$password" | build/qavo --home "$home" admin user add --name "Demo" \
    --mail-address "$address" --pop3-user demo --password -

build/qavo --home "$home" &
pids+=($!)
sleep 0.5
kill -0 "${pids[1]}" 2>/dev/null || { echo "demo: the gateway did not start"; exit 1; }
cat <<MSG

Qavo is running: open http://127.0.0.1:$port/
  user name  demo
  password   $password
Mail servers on 127.0.0.1: POP3 port $pop3_port, SMTP port $smtp_port.
Press Ctrl-C to stop everything.
MSG
wait "${pids[1]}" || true
