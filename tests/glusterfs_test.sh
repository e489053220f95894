#!/bin/sh
# A board shared between two machines on GlusterFS: a volume of one brick in a temporary
# directory and two FUSE client mounts of it, each with its own caches, in a network namespace
# of this run's own (nothing listens outside it) and, where / is a mount point, a mount
# namespace of its own too (no other process sees the mounts). The board program (tests/programs/
# shared_board.cpp) runs nodes through both mounts, first with the clients' settings as Debian
# ships them, then with strict ones (no attribute cache, no stat prefetch), and last kills one
# mount's client while nodes run. Everything this run started is stopped and removed on every
# way out. Exit 77 (skipped) with the reason where it cannot run.
#   glusterfs_test.sh SHARED_BOARD_PROGRAM
set -u
program=$1
. "$(dirname "$0")/script_support.sh"
. "$(dirname "$0")/shared_board_support.sh"

if [ "${2:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root: FUSE mounts and a network namespace"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  for command in glusterd gluster glusterfs ip unshare mountpoint; do
    command -v "$command" >/dev/null ||
      skip "$command not found: scripts/deps.sh installs glusterfs-server and glusterfs-client"
  done
  enter_namespaces "$program"
fi

# Inside the network namespace (and the mount namespace, where it could be made).
work=$(mktemp -d "${TMPDIR:-/tmp}/vornak-gfs-XXXXXX")
volume=vornak$$
host=127.0.0.2 # the CLI refuses localhost and 127.0.0.1 as a brick's host
brick_log=/var/log/glusterfs/bricks/$(echo "$work/brick" | sed 's|^/||; s|/|-|g').log
stored=$work/brick

teardown() {
  for mount in "$work"/mount-*; do
    case $mount in *.pid | *'*') continue ;; esac
    unmount "$mount"
  done
  # A brick's socket to glusterd lies outside the run directory: the path follows -S.
  for pid_file in $(find "$work/run" -name '*.pid' 2>/dev/null); do
    socket=$(tr '\0' '\n' < "/proc/$(cat "$pid_file")/cmdline" 2>/dev/null | sed -n '/^-S$/{n;p;q}')
    stop_pid_file "$pid_file"
    case $socket in *.socket) rm -f "$socket" ;; esac
  done
  stop_pid_file "$work/glusterd.pid"
  rm -rf "$work" "$brick_log"
}
trap teardown EXIT
trap 'exit 1' INT TERM HUP

ip link set lo up || fail "no loopback in the namespace"
# Where a brick puts its socket and its log whatever glusterd is told; a fresh machine may lack
# them until the service first runs.
mkdir -p /var/run/gluster /var/log/glusterfs/bricks
mkdir "$work/glusterd" "$work/run" "$work/brick" "$work/log"
cat > "$work/glusterd.vol" <<EOF
volume management
  type mgmt/glusterd
  option working-directory $work/glusterd
  option run-directory $work/run
  option glusterd-sockfile $work/glusterd.socket
  option transport-type socket
  option transport.socket.listen-port 24007
  option ping-timeout 0
  option event-threads 1
end-volume
EOF
gluster() {
  command gluster --mode=script --glusterd-sock="$work/glusterd.socket" \
    --log-file="$work/log/cli.log" "$@"
}

started=$(date +%s.%N)
glusterd -f "$work/glusterd.vol" -l "$work/log/glusterd.log" -p "$work/glusterd.pid" ||
  fail "glusterd did not start"
for _ in $(seq 100); do
  gluster volume list >/dev/null 2>&1 && break
  sleep 0.1
done
gluster volume create "$volume" "$host:$work/brick" force >/dev/null || fail "volume create"
gluster volume start "$volume" >/dev/null || fail "volume start"

# Mounts the volume as NAME with the client options given; its client's pid in NAME.pid.
mount_client() {
  name=$1
  shift
  mkdir -p "$work/$name"
  glusterfs --volfile-server="$host" --volfile-id="$volume" --pid-file="$work/$name.pid" \
    -l "$work/log/$name.log" "$@" "$work/$name" || fail "mounting $name"
  await_mount "$work/$name"
}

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

echo "[figures] a volume of one brick up in $(since "$started") s"
status=0
run_case default
gluster volume set "$volume" performance.stat-prefetch off >/dev/null || fail "volume set"
run_case strict --attribute-timeout=0
run_loss_cases strict --attribute-timeout=0

stopping=$(date +%s.%N)
teardown
trap - EXIT
echo "[figures] torn down in $(since "$stopping") s"
for left in "$work" "$brick_log"; do
  [ ! -e "$left" ] || { echo "FAIL: the teardown left $left"; status=1; }
done
exit $status
