#!/bin/sh
# dovecot-up.sh DIR  -- writes DIR/dovecot.conf (TLS instance) + DIR/notls/dovecot.conf (no-STARTTLS instance),
# + DIR/basic/dovecot.conf (implicit TLS, without CONDSTORE and QRESYNC, same users and mailboxes),
# users file, maildir root, then starts them in the background (foreground mode -F, logs to DIR/*.log).
# Ports via env: IMAP_PORT (plain+STARTTLS) IMAPS_PORT (implicit TLS) NOTLS_PORT (plain, no STARTTLS)
# IMAPS_BASIC_PORT (implicit TLS, no change tracking)
# CERTS=dir with ca.pem server.pem server.key (gen-certs.sh).  MAIL_UID: uid that owns the maildirs (not 0).
set -eu
D=$(realpath -m "${1:?dir}"); mkdir -p "$D"; chmod 755 "$D"   # mktemp -d makes 0700: uid MAIL_UID/dovenull must traverse
IMAP_PORT=${IMAP_PORT:-10143} IMAPS_PORT=${IMAPS_PORT:-10993} NOTLS_PORT=${NOTLS_PORT:-10144}
IMAPS_BASIC_PORT=${IMAPS_BASIC_PORT:-10995}
CERTS=$(realpath "${CERTS:-./certs}") MAIL_UID=${MAIL_UID:-5000}
mkdir -p "$D/mail" "$D/notls" "$D/basic"
[ -f "$D/users" ] || : > "$D/users"
chown "$MAIL_UID:$MAIL_UID" "$D/mail"
common() { cat <<EOF
listen = 127.0.0.1
log_path = /dev/stderr
auth_mechanisms = plain login
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $D/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $D/users
  default_fields = uid=$MAIL_UID gid=$MAIL_UID home=$D/mail/%u
}
mail_location = maildir:~/Maildir
mail_fsync = never
auth_failure_delay = 0
# Every test connects from 127.0.0.1: one wrong-password test must not slow the logins of the rest.
login_trusted_networks = 127.0.0.0/8
namespace inbox {
  inbox = yes
  separator = /
  mailbox Drafts {
    special_use = \\Drafts
    auto = subscribe
  }
  mailbox Sent {
    special_use = \\Sent
    auto = subscribe
  }
  mailbox Trash {
    special_use = \\Trash
    auto = subscribe
  }
  mailbox Junk {
    special_use = \\Junk
    auto = create
  }
  # Made only by the tests that want an archive (doveadm mailbox create).
  mailbox Archive {
    special_use = \\Archive
  }
}
# keep one pre-forked login process connected to auth: no "* OK Waiting for authentication process" greeting delays
service imap-login {
  service_count = 0
  process_min_avail = 1
EOF
}
{ echo "instance_name = dvtls"; echo "base_dir = $D/run"; echo "state_dir = $D/state"
  echo "protocols = imap"; common; cat <<EOF
  inet_listener imap {
    address = 127.0.0.1
    port = $IMAP_PORT
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $IMAPS_PORT
    ssl = yes
  }
}
ssl = yes
ssl_cert = <$CERTS/server.pem
ssl_key = <$CERTS/server.key
ssl_min_protocol = TLSv1.2
hostname = localhost
EOF
} > "$D/dovecot.conf"
{ echo "instance_name = dvnotls"; echo "base_dir = $D/notls/run"; echo "state_dir = $D/notls/state"
  echo "protocols = imap"; common; cat <<EOF
  inet_listener imap {
    address = 127.0.0.1
    port = $NOTLS_PORT
  }
  inet_listener imaps {
    port = 0
  }
}
ssl = no
EOF
} > "$D/notls/dovecot.conf"
{ echo "instance_name = dvbasic"; echo "base_dir = $D/basic/run"; echo "state_dir = $D/basic/state"
  echo "protocols = imap"; common; cat <<EOF
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $IMAPS_BASIC_PORT
    ssl = yes
  }
}
ssl = yes
ssl_cert = <$CERTS/server.pem
ssl_key = <$CERTS/server.key
ssl_min_protocol = TLSv1.2
hostname = localhost
protocol imap {
  imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ NAMESPACE UIDPLUS MOVE UNSELECT CHILDREN SPECIAL-USE
}
EOF
} > "$D/basic/dovecot.conf"
dovecot -F -c "$D/dovecot.conf" > "$D/dovecot.log" 2>&1 &
echo $! > "$D/dovecot.pid"
dovecot -F -c "$D/notls/dovecot.conf" > "$D/notls/dovecot.log" 2>&1 &
echo $! > "$D/notls/dovecot.pid"
dovecot -F -c "$D/basic/dovecot.conf" > "$D/basic/dovecot.log" 2>&1 &
echo $! > "$D/basic/dovecot.pid"
