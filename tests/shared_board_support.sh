# Sourced by the scripts that bring up a network file system for the shared-board program
# (tests/programs/shared_board.cpp), one script an engine. What they share: the
# namespaces of a run's own, stopping what it started, and the board program's runs.
#   . "$(dirname "$0")/shared_board_support.sh"

skip() {
  echo "SKIP: $*"
  exit 77
}

# Outside the namespaces: skips, with the reason, without root, /dev/fuse or one of the commands
# that follow the packages that give them.
need_root_fuse_and() {
  packages=$1
  shift
  [ "$(id -u)" -eq 0 ] || skip "needs root: FUSE mounts and a network namespace"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  for command in "$@"; do
    command -v "$command" >/dev/null || skip "$command not found: scripts/deps.sh installs $packages"
  done
}

# Runs "$0" PROGRAM --inside in a network namespace of its own and, where / is a mount point, a
# mount namespace of its own too (where / is only a directory, in a chroot, the mounts are the
# chroot's own and the teardown removes them as ever). Skips where no namespace can be made.
enter_namespaces() {
  unshare --net true 2>/dev/null || skip "cannot make a network namespace"
  if unshare --mount --propagation slave true 2>/dev/null; then
    exec unshare --net --mount --propagation slave sh "$0" "$1" --inside
  fi
  if mountpoint -q /; then
    echo "note: no mount namespace can be made here: the volume's mounts are visible outside"
  else
    echo "note: / is no mount point here (a chroot): the volume's mounts are the chroot's own"
  fi
  exec unshare --net sh "$0" "$1" --inside
}

# Whether the process is gone; a daemon re-parented to a process 1 that does not reap stays a
# zombie.
gone() {
  [ ! -d "/proc/$1" ] || grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
}

stop_pid_file() {
  [ -s "$1" ] || return 0
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    gone "$pid" && return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
}

# A mount whose client is gone no longer answers even as a mount point, but is still there.
unmount() {
  umount -l "$1" 2>/dev/null
  stop_pid_file "$1.pid"
}

# Seconds since a time of `date +%s.%N`, to a tenth.
since() {
  awk -v from="$1" -v now="$(date +%s.%N)" 'BEGIN { printf "%.1f", now - from }'
}

# Waits for the mount point to answer as one; fails after 10 s.
await_mount() {
  for _ in $(seq 100); do
    mountpoint -q "$1" && return 0
    sleep 0.1
  done
  fail "$1 never mounted"
}

# The board program with $work/mount-a and $work/mount-b, under a label for its figures. The
# engine's script sets $stored (where the board's files are read as the volume keeps them) and,
# where the SysOp must free a dead client's session by hand, $evict (a command given its pid).
run_board() {
  label=$1
  shift
  VORNAK_SHARED_MOUNTS="$work/mount-a:$work/mount-b" VORNAK_SHARED_BRICK="$stored" \
    VORNAK_SHARED_LABEL="$label" VORNAK_SHARED_CLIENT="$(cat "$work/mount-b.pid")" \
    VORNAK_SHARED_EVICT="${evict:-}" "$program" "$@"
}

# Both mounts with the client options given (mount_client NAME OPTIONS... is the engine's), the
# board program's ordinary cases through them, both unmounted; a failure sets $status.
run_case() {
  label=$1
  shift
  mount_client mount-a "$@"
  mount_client mount-b "$@"
  run_board "$label" --gtest_filter='SharedBoard.Every*' || status=1
  unmount "$work/mount-a"
  unmount "$work/mount-b"
}

# Each case that kills mount B's client, on mounts made afresh for it with the client options
# given: mount_client NAME OPTIONS... is the engine's.
run_loss_cases() {
  label=$1
  shift
  for case in LosingOneMountLeavesTheOtherWhole ADeadClientsLockGoesWithIt \
    ADeadClientsSpoolIsDeliveredOnTheOther; do
    mount_client mount-a "$@"
    mount_client mount-b "$@"
    run_board "$label" --gtest_filter="SharedBoard.$case" || status=1
    unmount "$work/mount-a"
    unmount "$work/mount-b"
  done
}
