#!/bin/bash
# Runs inside the booted proof root as a oneshot unit after hollowquay-server.service: checks the
# service under its own unit and starts the client, writes "ok:" and "FAIL:" lines to
# /proof/result and powers the root off. Waits are bounded polls.
set -u
result=/proof/result
: >"$result"
ok() { echo "ok: $*" >>"$result"; }
bad() { echo "FAIL: $*" >>"$result"; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
listening() { ss -ltnH "sport = :$1" | grep -q .; }

for _ in $(seq 60); do
    listening 420 && listening 840 && listening 8420 && break
    sleep 1
done
check "the service is active under its unit" systemctl is-active --quiet hollowquay-server
for port in 420 840 8420; do
    check "the service listens on port $port" listening "$port"
done
pid=$(systemctl show -P MainPID hollowquay-server)
check "the service runs as its own user" test "$(ps -o user= -p "$pid")" = hollowquay-server

intpro() {
    exec 3<>/dev/tcp/127.0.0.1/8420 || return 1
    printf 'GET /IntPro.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    timeout 5 cat <&3 | grep -q '^127\.0\.0\.1!#!1\.1$'
    local rc=$?
    exec 3>&-
    return $rc
}
check "the web host serves /IntPro.txt" intpro

# One login as the demo member on the main port: a wrong password is refused, the right one taken.
login() {
    local password=$1 expected=$2 reply
    exec 4<>/dev/tcp/127.0.0.1/420 || return 1
    printf '!<!LOGIN\246demo\246%s!>!!#!' "$password" >&4
    reply=$(timeout 3 cat <&4 | tr -c '[:print:]' ' ')
    exec 4>&-
    echo "$password: ${reply:0:120}" >>/proof/replies
    [[ $reply == "!<!$expected"[\ !]* ]]
}
check "a wrong password is refused" login wrong-password LOGINBAD
check "the demo member logs in" login demo1234 LOGINGOOD

data=/var/lib/hollowquay-server
check "the data folder holds the database" test -s "$data/hollowquay.sqlite"
check "the data folder belongs to the service" test "$(stat -c '%U %a' "$data")" = "hollowquay-server 700"
check "the key is the service's alone" test "$(stat -c '%U %a' "$data/secret.key")" = "hollowquay-server 600"

exposure=$(systemd-analyze security hollowquay-server.service 2>/dev/null |
    sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p')
echo "exposure: $exposure" >>"$result"
check "the unit scores 1.5 or below" awk -v e="${exposure:-9}" 'BEGIN { exit !(e <= 1.5) }'
check "the service never restarted" test "$(systemctl show -P NRestarts hollowquay-server)" = 0
journalctl -b -u hollowquay-server --no-pager >/proof/journal 2>&1
check "the journal tells of nothing refused" bash -c '! grep -qi "not permitted\|denied\|bad system call" /proof/journal'

# The client comes up on a display-less platform and connects to the service.
client_connected() {
    QT_QPA_PLATFORM=offscreen HOME=/root hollowquay --web-host 127.0.0.1:8420 >/proof/client.log 2>&1 &
    local client=$! connected=1
    for _ in $(seq 30); do
        if ss -tnpH state established "dport = :420" | grep -q "pid=$client,"; then connected=0; break; fi
        sleep 1
    done
    kill "$client" 2>/dev/null
    wait "$client" 2>/dev/null
    return $connected
}
check "the client starts and connects" client_connected

echo done >>"$result"
systemctl poweroff --no-block
