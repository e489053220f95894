#!/bin/sh
# A board shared between machines, for the benchmark: brings up a volume of the engine named
# the way the test of a shared board does (tests/glusterfs_volume.sh), with two client mounts
# of it in the clients' settings as Debian ships them, in namespaces of this run's own, and
# runs the command with BENCH_SHARED_MOUNTS="A:B" (the two mount points), BENCH_SHARED_STORED
# (where the files are read as the volume stores them, past both mounts' caches) and
# BENCH_SHARED_LABEL (the engine, its version and settings) in its environment. Everything this
# run started is stopped and removed on every way out. Where it cannot run (not root, no
# /dev/fuse, the engine not installed) it says why and exits 0: the figures are then missing,
# as the benchmark says.
#   bench/shared_bench.sh ENGINE COMMAND [ARGUMENT...]     ENGINE: glusterfs
set -u
engine=$1
shift
tests=$(cd "$(dirname "$0")/../tests" && pwd)

not_measured() {
  echo "## A board shared between machines: $engine"
  echo
  echo "Not measured: $*."
  echo
  exit 0
}

if [ "${BENCH_SHARED_INSIDE:-}" != 1 ]; then
  case $engine in
    glusterfs) commands="glusterd gluster glusterfs mountpoint unshare" ;;
    # CephFS: tests/cephfs_test.sh brings one up; once its bring-up is a script to source, as
    # tests/glusterfs_volume.sh is, its commands go here and its mounts below.
    *) not_measured "no bring-up for $engine here yet" ;;
  esac
  [ "$(id -u)" -eq 0 ] || not_measured "needs root: FUSE mounts and a network namespace"
  [ -c /dev/fuse ] || not_measured "no /dev/fuse"
  for command in $commands; do
    command -v "$command" >/dev/null || not_measured "$command not found (scripts/deps.sh)"
  done
  unshare --net true 2>/dev/null || not_measured "no network namespace can be made here"
  export BENCH_SHARED_INSIDE=1
  # A mount namespace of its own too, where / is a mount point (not in a chroot).
  if unshare --mount true 2>/dev/null; then
    exec unshare --net --mount sh "$0" "$engine" "$@"
  fi
  exec unshare --net sh "$0" "$engine" "$@"
fi

. "$tests/script_support.sh"
case $engine in
  glusterfs)
    . "$tests/glusterfs_volume.sh"
    mount_client mount-a
    mount_client mount-b
    stored=$work/brick
    BENCH_SHARED_LABEL="GlusterFS $(glusterfs --version | sed -n '1s/^glusterfs //p'), a volume of one brick, two FUSE client mounts in the settings as Debian ships them"
    ;;
esac
echo "[figures] the volume and its two mounts up in $(since "$started") s" >&2
BENCH_SHARED_MOUNTS="$work/mount-a:$work/mount-b" BENCH_SHARED_STORED=$stored \
  BENCH_SHARED_LABEL="$BENCH_SHARED_LABEL" "$@"
status=$?
teardown
trap - EXIT
exit $status
