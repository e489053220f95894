#!/bin/sh
# A board shared between two machines on MooseFS: a master and one chunkserver in a temporary
# directory and two mfsmount client mounts, each with its own caches, in namespaces of this
# run's own. The chunkserver will not take a master on a loopback address, so the run gives
# itself a private one (10.77.0.1, on a veth pair whose both ends are in the run's own network
# namespace: nothing outside reaches it or sees it). The board program (tests/programs/
# shared_board.cpp) runs nodes through both mounts, first with the clients' settings as Debian
# ships them, then with strict ones (no attribute or entry caches, no data cache), then kills
# one mount's client in each of the loss cases, its session removed at once as a SysOp would,
# and once more left for the master to drop. A third mount reads what the volume keeps.
# Everything this run started is stopped and removed on every way out. Exit 77 (skipped) with
# the reason where it cannot run.
#   moosefs_test.sh SHARED_BOARD_PROGRAM
# On request, since each takes minutes: VORNAK_MOOSEFS_SUSTAIN=1 also runs the loss cases with
# the dead client's session left for the master to drop (a minute or two each);
# VORNAK_MOOSEFS_LOCKS=1 runs the board on mounts whose locks are only each machine's own
# (mfsnobsdlocks, mfsnoposixlocks), for its figures alone: what those options do to the log.
set -u
program=$1
. "$(dirname "$0")/script_support.sh"
. "$(dirname "$0")/shared_board_support.sh"

if [ "${2:-}" != --inside ]; then
  need_root_fuse_and "moosefs-master, moosefs-chunkserver, moosefs-client and moosefs-cli" \
    mfsmaster mfschunkserver mfsmount mfscli ip unshare mountpoint
  [ -f /var/lib/mfs/metadata.mfs.empty ] || skip "no /var/lib/mfs/metadata.mfs.empty to start from"
  enter_namespaces "$program"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vornak-mfs-XXXXXX")
host=10.77.0.1
stored=$work/mount-stored
# How long the master keeps a session whose client went away, and with it the client's locks:
# the shortest it takes (the master takes anything under a minute as a minute).
sustain=60

teardown() {
  for mount in "$work"/mount-*; do
    case $mount in *.pid | *.out | *'*') continue ;; esac
    unmount "$mount"
  done
  stop_pid_file "$work/chunkserver.pid"
  stop_pid_file "$work/master.pid"
  ip link del vornak0 2>/dev/null
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 1' INT TERM HUP

ip link set lo up || fail "no loopback in the namespace"
ip link add vornak0 type veth peer name vornak1 && ip addr add "$host/24" dev vornak0 &&
  ip link set vornak0 up && ip link set vornak1 up || fail "no veth pair in the namespace"
mkdir "$work/master" "$work/chunkserver" "$work/chunks"
cp /var/lib/mfs/metadata.mfs.empty "$work/master/metadata.mfs"
echo "$host/32 / rw,alldirs,maproot=0" >"$work/mfsexports.cfg"
: >"$work/mfstopology.cfg"
echo "$work/chunks" >"$work/mfshdd.cfg"
cat >"$work/mfsmaster.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $work/master
EXPORTS_FILENAME = $work/mfsexports.cfg
TOPOLOGY_FILENAME = $work/mfstopology.cfg
MATOML_LISTEN_HOST = $host
MATOCS_LISTEN_HOST = $host
MATOCL_LISTEN_HOST = $host
SESSION_SUSTAIN_TIME = $sustain
EOF
cat >"$work/mfschunkserver.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $work/chunkserver
HDD_CONF_FILENAME = $work/mfshdd.cfg
HDD_LEAVE_SPACE_DEFAULT = 64MiB
MASTER_HOST = $host
BIND_HOST = $host
CSSERV_LISTEN_HOST = $host
EOF
mfscli() {
  command mfscli -H "$host" -n -p -s '|' "$@" 2>>"$work/cli.err"
}

# Starts a daemon in the foreground of a process of its own, its pid in NAME.pid.
start() {
  name=$1
  shift
  "$@" -f >>"$work/$name.out" 2>&1 &
  echo $! >"$work/$name.pid"
}

started=$(date +%s.%N)
start master mfsmaster -c "$work/mfsmaster.cfg"
for _ in $(seq 100); do
  mfscli -SIG >/dev/null && break
  sleep 0.1
done
mfscli -SIG >/dev/null || fail "no master answers: $(cat "$work/master.out")"
start chunkserver mfschunkserver -c "$work/mfschunkserver.cfg"
for _ in $(seq 100); do
  mfscli -SCS | grep -q "$host|9422" && break
  sleep 0.1
done
mfscli -SCS | grep -q "$host|9422" || fail "no chunkserver registered: $(cat "$work/chunkserver.out")"

# Mounts the volume as NAME with the client options given (mfsmount's -o list); its client's
# pid in NAME.pid, its session's id in session.PID.
mount_client() {
  name=$1
  shift
  mkdir -p "$work/$name"
  mfsmount -f -H "$host" ${1:+-o "$1"} "$work/$name" >>"$work/$name.out" 2>&1 &
  echo $! >"$work/$name.pid"
  await_mount "$work/$name"
  session=$(mfscli -SMS | awk -F'|' -v path="|$work/$name|" 'index($0, path) { print $2; exit }')
  echo "$session" >"$work/session.$(cat "$work/$name.pid")"
}
strict=mfsattrcacheto=0,mfsentrycacheto=0,mfsdirentrycacheto=0,mfsnegentrycacheto=0,mfscachemode=NO
mount_client mount-stored "$strict"
echo "[figures] MooseFS $(mfsmaster -v | sed -n 's/^version: \([^ ]*\).*/\1/p') up (a master," \
  "a chunkserver, a client mounted) in $(since "$started") s"

# The SysOp's removal of a dead client's session, by its client's process id.
cat >"$work/evict" <<EOF
#!/bin/sh
exec mfscli -H $host -CRS/"\$(cat "$work/session.\$1")" >>"$work/cli.out" 2>>"$work/cli.err"
EOF
chmod +x "$work/evict"

status=0
run_case default
run_case strict "$strict"
evict=$work/evict
run_loss_cases "strict, the dead client's session removed" "$strict"
# Once more with no one to remove it: the master drops the session once it has kept it for
# SESSION_SUSTAIN_TIME (60 s at the least), a minute or two of waiting.
evict=""
if [ "${VORNAK_MOOSEFS_SUSTAIN:-}" = 1 ]; then
  for case in LosingOneMountLeavesTheOtherWhole ADeadClientsKeptLockLeavesTheRecordsInSpools; do
    mount_client mount-a "$strict" && mount_client mount-b "$strict"
    run_board "strict, the dead client's session left to the master" \
      --gtest_filter="SharedBoard.$case" || status=1
    unmount "$work/mount-a"
    unmount "$work/mount-b"
  done
else
  echo "note: VORNAK_MOOSEFS_SUSTAIN=1 also runs the loss cases with the session left to the master"
fi
# Mounts whose locks are each machine's own, for what they do to the board: their figures only.
if [ "${VORNAK_MOOSEFS_LOCKS:-}" = 1 ]; then
  for option in mfsnobsdlocks mfsnoposixlocks; do
    mount_client mount-a "$strict,$option" && mount_client mount-b "$strict,$option"
    run_board "strict, $option" --gtest_filter='SharedBoard.EveryLong*:SharedBoard.EveryNotice*' ||
      echo "note: with $option the board fails"
    unmount "$work/mount-a"
    unmount "$work/mount-b"
  done
fi

stopping=$(date +%s.%N)
teardown
trap - EXIT
echo "[figures] torn down in $(since "$stopping") s"
[ ! -e "$work" ] || { echo "FAIL: the teardown left $work"; status=1; }
exit $status
