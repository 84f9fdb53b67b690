#!/bin/sh
# peers-down.sh DIR: stops what peers-up.sh DIR started and removes DIR.
D=$(realpath -m "${1:?dir}")
for pid in "$D"/smtp-*.pid; do
  [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null
done
"$(dirname "$0")/dovecot-down.sh" "$D/dovecot"
rm -rf "$D"
