#!/bin/sh
# A board shared between two machines on CephFS: one monitor, manager, OSD (its store in
# memory) and metadata server in a temporary directory and two ceph-fuse client mounts of the
# file system, each with its own caches, in namespaces of this run's own (nothing listens
# outside them). The board program (tests/programs/shared_board.cpp) runs nodes through both
# mounts, first with the clients' settings as Debian ships them, then with strict ones (no
# object cache, no page cache), then kills one mount's client in each of the loss cases, its
# session evicted at once as a SysOp would, and once more left to time out. A third mount reads
# what the file system keeps. Everything this run started is stopped and removed on every way
# out. Exit 77 (skipped) with the reason where it cannot run.
#   cephfs_test.sh SHARED_BOARD_PROGRAM
set -u
program=$1
. "$(dirname "$0")/script_support.sh"
. "$(dirname "$0")/shared_board_support.sh"

if [ "${2:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root: FUSE mounts and a network namespace"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  for command in ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse ceph monmaptool ip unshare mountpoint; do
    command -v "$command" >/dev/null ||
      skip "$command not found: scripts/deps.sh installs ceph-mon, ceph-mgr, ceph-osd, ceph-mds and ceph-fuse"
  done
  enter_namespaces "$program"
fi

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
echo "[figures] CephFS $(ceph-mds --version | cut -d' ' -f3) up (one monitor, manager, OSD and" \
  "metadata server, a client mounted) in $(since "$started") s"

# The SysOp's eviction of a dead client's session, by its process id.
cat > "$work/evict" <<EOF
#!/bin/sh
exec ceph -c "$conf" tell mds.a client evict client_metadata.pid="\$1" 2>>"$work/log/cli.err"
EOF
chmod +x "$work/evict"

# Both mounts with the client options given, the board program through them, both unmounted.
run_case() {
  label=$1
  shift
  mount_client mount-a "$@"
  mount_client mount-b "$@"
  run_board "$label" --gtest_filter='SharedBoard.Every*' || status=1
  unmount "$work/mount-a"
  unmount "$work/mount-b"
}

status=0
strict="--client_oc=false --fuse_disable_pagecache=true"
run_case default
# shellcheck disable=SC2086
run_case strict $strict
evict=$work/evict
# shellcheck disable=SC2086
run_loss_cases "strict, the dead client evicted" $strict
# Once more with no one to evict it: the metadata server waits out the dead client's session.
evict=""
# shellcheck disable=SC2086
mount_client mount-a $strict && mount_client mount-b $strict
run_board "strict, the dead client's session left to time out" \
  --gtest_filter='SharedBoard.LosingOneMount*' || status=1
unmount "$work/mount-a"
unmount "$work/mount-b"

stopping=$(date +%s.%N)
teardown
trap - EXIT
echo "[figures] torn down in $(since "$stopping") s"
[ ! -e "$work" ] || { echo "FAIL: the teardown left $work"; status=1; }
exit $status
