#!/bin/sh
# Installs, with Debian's apt-get, whatever the build and the tests need and this machine lacks.
set -eu
# mandoc and groff-base lint the manual pages; dpkg-dev and file let CPack build the Debian
# package; libbenchmark-dev (Google Benchmark) is for the benchmark's in-process figures;
# clang and libclang-rt-14-dev (libFuzzer, the sanitizers' runtime) build the fuzz targets;
# valgrind runs the memcheck tests; strace counts the benchmark's system calls; socat,
# inetutils-telnetd and inetutils-telnet put the door behind a telnet connection on the loopback
# address (the package's inetd entry stays off); glusterfs-server, glusterfs-client and iproute2
# bring up a GlusterFS volume in a network namespace, for a board shared between machines;
# ceph-mon, ceph-mgr, ceph-osd, ceph-mds and ceph-fuse bring up a CephFS for the same board;
# moosefs-master, moosefs-chunkserver, moosefs-client and moosefs-cli a MooseFS for it;
# util-linux's unshare gives the CephFS test its namespaces and puts a mail tool on the default
# path in a mount namespace of its own; clang-format checks that every source file is laid out
# as .clang-format says.
#   scripts/deps.sh door   only what building the programs needs, without their tests
packages="g++ cmake ninja-build"
[ "${1:-}" = door ] ||
  packages="$packages pkg-config libgtest-dev libgmock-dev libvterm-dev mandoc groff-base dpkg-dev
            file libbenchmark-dev clang libclang-rt-14-dev valgrind strace socat inetutils-telnetd
            inetutils-telnet glusterfs-server glusterfs-client ceph-mon ceph-mgr ceph-osd ceph-mds
            ceph-fuse moosefs-master moosefs-chunkserver moosefs-client moosefs-cli iproute2
            util-linux clang-format"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
