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
  need_root_fuse_and "glusterfs-server and glusterfs-client" glusterd gluster glusterfs ip unshare \
    mountpoint
  enter_namespaces "$program"
fi

# Inside the network namespace (and the mount namespace, where it could be made).
. "$(dirname "$0")/glusterfs_volume.sh"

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
