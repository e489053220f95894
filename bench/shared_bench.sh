#!/bin/sh
# A board shared between machines, for the benchmark: brings up a GlusterFS volume or a CephFS
# the way the test of a shared board does (tests/glusterfs_volume.sh, tests/cephfs_volume.sh),
# with two client mounts of it in the clients' settings as Debian ships them, in namespaces of
# this run's own, and runs the door_bench named, with the arguments given, with
# BENCH_SHARED_MOUNTS="A:B" (the two mount points), BENCH_SHARED_STORED (where the files are
# read as the engine stores them, past both mounts' caches) and BENCH_SHARED_LABEL (the
# engine, its version and settings) in its environment. Everything this run started is stopped
# and removed on every way out. Where it cannot run (not root, no /dev/fuse, the engine not
# installed) it says why and exits 0: the figures are then missing, as the benchmark says.
#   bench/shared_bench.sh ENGINE DOOR_BENCH [ARGUMENT...]     ENGINE: glusterfs or cephfs
set -u
engine=$1
tests=$(cd "$(dirname "$0")/../tests" && pwd)
. "$tests/script_support.sh"
. "$tests/shared_board_support.sh"

# Where the test would be skipped, the benchmark's figures are missing, and it says why.
skip() {
  echo "## A board shared between machines: $engine"
  echo
  echo "Not measured: $*."
  echo
  exit 0
}

case $engine in
  glusterfs) commands="glusterd gluster glusterfs" ;;
  cephfs) commands="ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse ceph monmaptool" ;;
  *) skip "no engine $engine here (glusterfs, cephfs)" ;;
esac
if [ "${2:-}" != --inside ]; then
  shift
  [ "$(id -u)" -eq 0 ] || skip "needs root: FUSE mounts and a network namespace"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  for command in $commands ip unshare mountpoint; do
    command -v "$command" >/dev/null || skip "$command not found (scripts/deps.sh installs it)"
  done
  # The command rides in the environment: the namespaces' run of this script takes one word.
  BENCH_SHARED_COMMAND=$(printf '%s\n' "$@")
  export BENCH_SHARED_COMMAND
  enter_namespaces "$engine"
fi

case $engine in
  glusterfs)
    . "$tests/glusterfs_volume.sh"
    BENCH_SHARED_LABEL="GlusterFS $(glusterfs --version | sed -n '1s/^glusterfs //p'), a volume of one brick, two FUSE client mounts in the settings as Debian ships them"
    ;;
  cephfs)
    . "$tests/cephfs_volume.sh"
    BENCH_SHARED_LABEL="CephFS $(ceph-mds --version | cut -d' ' -f3), one monitor, manager, OSD (its store in memory) and metadata server, two ceph-fuse client mounts in the settings as Debian ships them"
    ;;
esac
mount_client mount-a
mount_client mount-b
echo "[figures] $engine and its two mounts up in $(since "$started") s" >&2
# One argument a line, as they were given.
set --
while IFS= read -r argument; do set -- "$@" "$argument"; done <<END
$BENCH_SHARED_COMMAND
END
BENCH_SHARED_MOUNTS="$work/mount-a:$work/mount-b" BENCH_SHARED_STORED=$stored \
  BENCH_SHARED_LABEL="$BENCH_SHARED_LABEL" "$@"
status=$?
teardown
trap - EXIT
exit $status
