# Sourced, inside the namespaces of a run's own, by the scripts that need a GlusterFS volume
# (tests/glusterfs_test.sh, bench/shared_bench.sh), after tests/script_support.sh and
# tests/shared_board_support.sh: a volume of one brick in a temporary directory $work ($volume,
# served from $host, its files as the brick keeps them in $stored), everything it started
# stopped and removed on every way out (teardown), and mount_client NAME [CLIENT OPTIONS] to
# mount it as $work/NAME, its client's pid in $work/NAME.pid. $started is when it began.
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
