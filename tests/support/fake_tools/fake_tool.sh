#!/bin/sh
# Stands in for systemctl, getent, useradd and chown (each a link to this
# script, put first on PATH by a test). It appends its command line to
# $QAVO_FAKE_TOOLS_STATE/log and answers as a small model of the system:
# systemctl keeps whether the service runs (start, stop, is-active); getent
# knows the user "qavo" once useradd made it or the file "user" exists. A
# line "TOOL" or "TOOL VERB" in the file "failing" makes that call fail.
state="${QAVO_FAKE_TOOLS_STATE:?}"
tool=$(basename "$0")
echo "$tool $*" >> "$state/log"
if grep -qx -e "$tool" -e "$tool $1" "$state/failing" 2>/dev/null; then
    exit 1
fi
case "$tool" in
    systemctl)
        case "$1" in
            is-active) [ -e "$state/active" ] && exit 0; exit 3 ;;
            start) touch "$state/active" ;;
            stop) rm -f "$state/active" ;;
        esac ;;
    getent) [ -e "$state/user" ] || exit 2 ;;
    useradd) touch "$state/user" ;;
esac
exit 0
