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
  need_root_fuse_and "ceph-mon, ceph-mgr, ceph-osd, ceph-mds and ceph-fuse" ceph-mon ceph-mgr \
    ceph-osd ceph-mds ceph-fuse ceph monmaptool ip unshare mountpoint
  enter_namespaces "$program"
fi

. "$(dirname "$0")/cephfs_volume.sh"
echo "[figures] CephFS $(ceph-mds --version | cut -d' ' -f3) up (one monitor, manager, OSD and" \
  "metadata server, a client mounted) in $(since "$started") s"

# The SysOp's eviction of a dead client's session, by its process id.
cat > "$work/evict" <<EOF
#!/bin/sh
exec ceph -c "$conf" tell mds.a client evict client_metadata.pid="\$1" 2>>"$work/log/cli.err"
EOF
chmod +x "$work/evict"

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
