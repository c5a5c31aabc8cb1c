#!/usr/bin/env bash
# Benchmark of the HTTP server (not a test: it asserts nothing, it prints).
#
#  1. The top page under wrk at 50 concurrent connections, against nginx
#     serving the same bytes with "Connection: close", measured in the same
#     run: requests per second and median latency, and their ratios. Like
#     the server's pages, nginx's answer then carries no Content-Length (the
#     body ends with the connection). nginx's plain static answer, with a
#     Content-Length, is measured too and shown for reference.
#  2. 500 concurrent connections for 10 seconds: the errors wrk saw.
#  3. 1,000 idle connections: the server's resident memory per connection.
#
# Goals: at least 0.5x nginx's requests per second; a median latency at most
# 2x nginx's; no errors at 500; at most 256 KB resident per idle connection.
#
# Usage: bench/http_top_page.sh [path/to/qavo]   (default: build/qavo)
# Needs wrk and nginx (scripts/packages.txt). Both servers run on loopback
# ports from a temporary folder and are stopped by pid.
set -euo pipefail
cd "$(dirname "$0")/.."

qavo=$(readlink -f "${1:-${QAVO_BINARY:-build/qavo}}")
duration=${BENCH_SECONDS:-10}
for tool in wrk nginx python3; do
    command -v "$tool" >/dev/null || { echo "http_top_page: $tool is missing" >&2; exit 1; }
done
[ -x "$qavo" ] || { echo "http_top_page: no executable $qavo" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d /tmp/qavo-bench-XXXXXX)
qavo_pid=""
nginx_pid=""
cleanup() {
    [ -n "$qavo_pid" ] && kill "$qavo_pid" 2>/dev/null && wait "$qavo_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 200); do
        python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "http_top_page: nothing listens on port $1" >&2
    exit 1
}

# --- the server under test ---------------------------------------------------
qavo_port=$(free_port)
mkdir -p "$work/home"
"$qavo" --home "$work/home" admin init "http_port=$qavo_port" >/dev/null 2>&1
"$qavo" --home "$work/home" admin user add --name Taro --mail-address taro@example.com \
    --pop3-user taro --password secret >/dev/null 2>&1
"$qavo" --home "$work/home" 2>"$work/qavo.log" &
qavo_pid=$!
wait_port "$qavo_port"

# --- nginx with the same bytes -----------------------------------------------
nginx_port=$(free_port)
nginx_length_port=$(free_port)
mkdir -p "$work/nginx/root" "$work/nginx/logs"
python3 - "$qavo_port" "$work/nginx/root/index.html" <<'EOF'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as s:
    s.sendall(b"GET / HTTP/1.0\r\n\r\n")
    data = b""
    while chunk := s.recv(65536):
        data += chunk
open(sys.argv[2], "wb").write(data.split(b"\r\n\r\n", 1)[1])
EOF
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type text/html;
    # The same bytes, framed as the server frames them: the body ends with
    # the connection (a body filter that changes nothing drops the length).
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/nginx/root;
        chunked_transfer_encoding off;
        sub_filter '<!-- not in the page -->' '';
    }
    # For reference: the plain static answer with a Content-Length.
    server {
        listen 127.0.0.1:$nginx_length_port;
        root $work/nginx/root;
    }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/stderr" &
nginx_pid=$!
wait_port "$nginx_port"
wait_port "$nginx_length_port"

# --- measurements ------------------------------------------------------------
# The server closes every connection after its response, which carries no
# Content-Length: wrk then counts one "read" error per completed response
# (it cannot tell a close-delimited body from a cut one). The real errors are
# the connect, write and time-out errors, the read errors beyond the number
# of responses, and the responses with another status or body than the top
# page's (counted by the Lua script below).
cat >"$work/check.lua" <<EOF
expected = $(stat -c %s "$work/nginx/root/index.html")
bad = 0
local threads = {}
function setup(thread) table.insert(threads, thread) end
function response(status, headers, body)
    if status ~= 200 or #body ~= expected then bad = bad + 1 end
end
function done(summary, latency, requests)
    local total = 0
    for _, thread in ipairs(threads) do total = total + thread:get("bad") end
    io.write(string.format("Bad responses: %d\n", total))
end
EOF
run_wrk() {  # connections threads url [wrk options]
    wrk -c "$1" -t "$2" -d "${duration}s" --latency "${@:4}" "$3" 2>&1
}
requests_per_second() { awk '/^Requests\/sec:/ {print $2}'; }
median_ms() {
    awk '$1 == "50%" {
        v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
        if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
        print v }'
}
error_count() {
    awk '/ requests in / { requests = $1 }
         /Socket errors:/ { gsub(/,/, ""); connect = $4; read = $6; write = $8; timeout = $10 }
         /Non-2xx/ { non2xx = $NF }
         /Bad responses:/ { bad = $3 }
         END { extra = read - requests; if (extra < 0) extra = 0;
               print connect + write + timeout + extra + non2xx + bad }'
}

qavo_url="http://127.0.0.1:$qavo_port/"
nginx_url="http://127.0.0.1:$nginx_port/"
nginx_length_url="http://127.0.0.1:$nginx_length_port/"
run_wrk 10 2 "$qavo_url" >/dev/null  # warm-up
run_wrk 10 2 "$nginx_url" >/dev/null
qavo_50=$(run_wrk 50 2 "$qavo_url")
nginx_50=$(run_wrk 50 2 "$nginx_url")
nginx_length_50=$(run_wrk 50 2 "$nginx_length_url")
qavo_rps=$(requests_per_second <<<"$qavo_50")
nginx_rps=$(requests_per_second <<<"$nginx_50")
qavo_median=$(median_ms <<<"$qavo_50")
nginx_median=$(median_ms <<<"$nginx_50")
qavo_errors_50=$(error_count <<<"$qavo_50")
nginx_length_rps=$(requests_per_second <<<"$nginx_length_50")
nginx_length_median=$(median_ms <<<"$nginx_length_50")

qavo_500=$(run_wrk 500 4 "$qavo_url" -s "$work/check.lua")
qavo_500_rps=$(requests_per_second <<<"$qavo_500")
qavo_500_errors=$(error_count <<<"$qavo_500")
qavo_500_line=$(grep -E "requests in|Socket errors|Non-2xx|Bad responses" <<<"$qavo_500" || true)

idle=$(python3 - "$qavo_port" "$qavo_pid" <<'EOF'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
def rss_kb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
time.sleep(1.5)          # the records of the last run are gone
before = rss_kb()
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
time.sleep(3.0)          # every reader has started and waits
after = rss_kb()
for s in idle:
    s.close()
print(before, after, (after - before) / 1000)
EOF
)
read -r rss_before rss_after rss_per_connection <<<"$idle"

ratio() { python3 -c "print(f'{float($1) / float($2):.2f}')"; }
echo "Top page, 50 connections, ${duration} s, Connection: close (nginx: 1 worker process)"
printf '  %-6s %10s req/s   median %8s ms   errors %s\n' qavo "$qavo_rps" "$qavo_median" "$qavo_errors_50"
printf '  %-6s %10s req/s   median %8s ms\n' nginx "$nginx_rps" "$nginx_median"
echo "  requests per second, qavo / nginx: $(ratio "$qavo_rps" "$nginx_rps")   (goal: at least 0.5)"
echo "  median latency,      qavo / nginx: $(ratio "$qavo_median" "$nginx_median")   (goal: at most 2)"
echo "  (reference: nginx with Content-Length, $nginx_length_rps req/s, median $nginx_length_median ms)"
echo "500 connections, ${duration} s: $qavo_500_rps req/s, errors: $qavo_500_errors   (goal: 0)"
[ -n "$qavo_500_line" ] && sed 's/^ */  /' <<<"$qavo_500_line"
echo "1000 idle connections: resident $rss_before KB -> $rss_after KB," \
     "$rss_per_connection KB per connection   (goal: at most 256)"
