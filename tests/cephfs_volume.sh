# Sourced, inside the namespaces of a run's own, by the scripts that need a CephFS
# (tests/cephfs_test.sh, bench/shared_bench.sh), after tests/script_support.sh and
# tests/shared_board_support.sh: one monitor, manager, OSD (its store in memory) and metadata
# server in a temporary directory $work (their configuration $conf; `ceph` runs the CLI on it),
# a client mount $stored that reads what the file system keeps, everything it started stopped
# and removed on every way out (teardown), and mount_client NAME [CLIENT OPTIONS] to mount the
# file system as $work/NAME with ceph-fuse, its client's pid in $work/NAME.pid. $started is when
# it began.
work=$(mktemp -d "${TMPDIR:-/tmp}/vornak-ceph-XXXXXX")
conf=$work/ceph.conf
stored=$work/mount-stored

teardown() {
  for mount in "$work"/mount-*; do
    case $mount in *.pid | *'*') continue ;; esac
    unmount "$mount"
  done
  for daemon in mds.a osd.0 mgr.x mon.a; do
    stop_pid_file "$work/run/$daemon.pid"
  done
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 1' INT TERM HUP

ip link set lo up || fail "no loopback in the namespace"
mkdir "$work/run" "$work/log" "$work/mon.a" "$work/mgr.x" "$work/osd.0" "$work/mds.a"
fsid=$(cat /proc/sys/kernel/random/uuid)
# One copy of everything, no keys (nothing outside the namespace can reach it), every path in
# the work folder.
cat > "$conf" <<EOF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:3300
public addr = 127.0.0.1
ms bind ipv6 = false
auth cluster required = none
auth service required = none
auth client required = none
osd pool default size = 1
osd pool default min size = 1
mon allow pool size one = true
osd objectstore = memstore
memstore device bytes = 536870912
run dir = $work/run
admin socket = $work/run/\$name.\$pid.asok
log file = $work/log/\$name.log
mon cluster log file = $work/log/cluster.log
crash dir = $work/log
mon data = $work/\$name
mgr data = $work/\$name
osd data = $work/\$name
mds data = $work/\$name
keyring = $work/keyring
EOF
ceph() {
  command ceph -c "$conf" --connect-timeout 30 "$@" 2>>"$work/log/cli.err"
}

# Starts a daemon in the foreground of a process of its own, its pid in run/NAME.pid: a metadata
# server that respawns itself does so in the same process, where the teardown finds it.
start() {
  name=$1
  shift
  "$@" -c "$conf" -f >>"$work/log/$name.out" 2>&1 &
  echo $! >"$work/run/$name.pid"
}

started=$(date +%s.%N)
monmaptool --create --addv a "[v2:127.0.0.1:3300]" --fsid "$fsid" "$work/monmap" >/dev/null &&
  ceph-mon -c "$conf" -i a --mkfs --monmap "$work/monmap" || fail "the monitor's store"
start mon.a ceph-mon -i a
start mgr.x ceph-mgr -i x
uuid=$(cat /proc/sys/kernel/random/uuid)
[ "$(ceph osd new "$uuid")" = 0 ] || fail "no monitor answers: $(cat "$work/log/mon.a.out")"
ceph-osd -c "$conf" -i 0 --mkfs --osd-uuid "$uuid" >>"$work/log/osd.0.out" 2>&1 ||
  fail "the OSD's store: $(cat "$work/log/osd.0.out")"
start osd.0 ceph-osd -i 0
ceph osd pool create board-metadata 8 >/dev/null && ceph osd pool create board-data 8 >/dev/null &&
  ceph fs new board board-metadata board-data >/dev/null || fail "fs new"
# The shortest time the metadata server waits for a client that stopped answering.
ceph fs set board session_timeout 30 || fail "fs set session_timeout"
start mds.a ceph-mds -i a
for _ in $(seq 300); do
  ceph mds stat | grep -q 'up:active' && break
  sleep 0.2
done
ceph mds stat | grep -q 'up:active' || fail "no active metadata server: $(ceph mds stat)"

# Mounts the file system as NAME with the client options given; its client's pid in NAME.pid.
mount_client() {
  name=$1
  shift
  mkdir -p "$work/$name"
  ceph-fuse -c "$conf" --pid-file="$work/$name.pid" --log-file="$work/log/$name.log" "$@" \
    "$work/$name" >>"$work/log/$name.out" 2>&1 || fail "mounting $name"
  await_mount "$work/$name"
}
mount_client mount-stored
