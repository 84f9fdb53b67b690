#!/bin/sh
# peers-up.sh DIR: the mail peers of the tests on 127.0.0.1 and free ports: a test CA with server
# certificates, Dovecot with implicit TLS and STARTTLS, a second Dovecot without STARTTLS, a third
# with implicit TLS that offers neither CONDSTORE nor QRESYNC (over the same mailboxes), and
# SMTP submission servers (a good one, and ones that refuse logins, never greet, or drop the
# connection after DATA). Writes DIR/ports.env; stop everything with peers-down.sh DIR.
# DIR must be short: Dovecot's sockets live below it.
set -eu
H=$(cd "$(dirname "$0")" && pwd)
D=$(realpath -m "${1:?dir}")
mkdir -p "$D"
chmod 755 "$D"
[ -f "$D/certs/ca.pem" ] || "$H/gen-certs.sh" "$D/certs" >/dev/null
set -- $(/usr/bin/python3 "$H/free_ports.py" 10)
cat > "$D/ports.env" <<X
IMAP_PORT=$1
IMAPS_PORT=$2
NOTLS_PORT=$3
SMTP_STARTTLS_PORT=$4
SMTPS_PORT=$5
SMTP_PLAIN_PORT=$6
SMTP_AUTHFAIL_PORT=$7
SMTP_NOGREETING_PORT=$8
SMTP_DROP_PORT=$9
IMAPS_BASIC_PORT=${10}
CERTS=$D/certs
DOVECOT=$D/dovecot
SMTP_OUT=$D/smtp-out
X
set -a
. "$D/ports.env"
set +a
# The tests take users from this list, one per test; Dovecot reads the file when it changes, and
# a change within the same second as its last read could go unnoticed.
mkdir -p "$D/dovecot"
i=1
while [ $i -le 200 ]; do echo "user$i:{PLAIN}secret::::::"; i=$((i + 1)); done > "$D/dovecot/users"
CERTS="$D/certs" "$H/dovecot-up.sh" "$D/dovecot"

smtp() { # NAME MODE ARGS...
  name=$1 mode=$2
  shift 2
  /usr/bin/python3 "$H/smtp_server.py" --dir "$SMTP_OUT" --cert "$CERTS/server.pem" --key "$CERTS/server.key" \
    --mode "$mode" --starttls-port 0 --tls-port 0 "$@" > "$D/smtp-$name.log" 2>&1 &
  echo $! > "$D/smtp-$name.pid"
}
smtp ok ok --starttls-port "$SMTP_STARTTLS_PORT" --tls-port "$SMTPS_PORT" --plain-port "$SMTP_PLAIN_PORT"
smtp authfail auth-fail --tls-port "$SMTP_AUTHFAIL_PORT"
smtp nogreeting no-greeting --tls-port "$SMTP_NOGREETING_PORT"
smtp drop drop-after-data --tls-port "$SMTP_DROP_PORT"
for name in ok authfail nogreeting drop; do
  i=0
  until grep -q '^READY' "$D/smtp-$name.log"; do
    i=$((i + 1))
    [ $i -lt 500 ] || { cat "$D/smtp-$name.log" >&2; exit 1; }
    sleep 0.02
  done
done
for p in "$IMAP_PORT" "$NOTLS_PORT"; do /usr/bin/python3 "$H/wait_greeting.py" "$p" " ready." 20 >/dev/null; done
# The instance without change tracking speaks TLS only: its listener accepting is enough.
/usr/bin/python3 -c 'import socket, sys, time
for _ in range(1000):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=2).close(); sys.exit(0)
    except OSError:
        time.sleep(0.02)
sys.exit("port not ready")' "$IMAPS_BASIC_PORT"
