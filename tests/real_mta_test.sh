#!/bin/sh
# A door run whose notice goes through SLMAIL to a real MTA: Debian's Exim, unpacked into a
# directory of its own (not installed), with a configuration that delivers every message to one
# mbox file there. Exim looks up its user Debian-exim, so it runs in a private mount namespace
# where /etc/passwd and /etc/group know one; the machine's own files are not changed.
# Needs root, unshare, and apt-get to fetch the packages: set VORNAK_TEST_REAL_MTA=1 to run it.
#   real_mta_test.sh VORNAK SLMAIL
set -eu
[ "${VORNAK_TEST_REAL_MTA:-}" = 1 ] || { echo "set VORNAK_TEST_REAL_MTA=1 to run this test"; exit 77; }
[ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null || { echo "needs root and unshare"; exit 77; }
vornak=$1 slmail=$2
. "$(dirname "$0")/script_support.sh"
make_work mta
chmod 755 "$work"  # Exim delivers as nobody
cd "$work"
apt-get download exim4-daemon-light exim4-base libidn12 >/dev/null 2>&1 ||
  fail "apt-get download exim4-daemon-light exim4-base libidn12 failed"
for deb in ./*.deb; do dpkg -x "$deb" exim; done
libs=$work/exim/usr/lib/x86_64-linux-gnu
missing=$(LD_LIBRARY_PATH=$libs ldd exim/usr/sbin/exim4 | grep "not found" || true)
[ -z "$missing" ] || fail "exim needs more libraries: $missing"

mkdir spool mail
chmod 1777 mail
cp /etc/passwd passwd && echo 'Debian-exim:x:990:990::/nonexistent:/usr/sbin/nologin' >>passwd
cp /etc/group group && echo 'Debian-exim:x:990:' >>group
cat >exim.conf <<CONF
primary_hostname = board.localdomain
qualify_domain = board.localdomain
spool_directory = $work/spool
log_file_path = $work/spool/%slog
exim_user = root
exim_group = root
trusted_users = root
domainlist local_domains = @ : localhost : board.localdomain
begin routers
everyone:
  driver = accept
  domains = +local_domains
  transport = one_mbox
begin transports
one_mbox:
  driver = appendfile
  file = $work/mail/mailbox
  user = nobody
  group = nogroup
  mode = 0600
CONF
cat >namespace.sh <<SH
#!/bin/sh
mount --bind $work/passwd /etc/passwd
mount --bind $work/group /etc/group
LD_LIBRARY_PATH=$libs exec "\$@"
SH
cat >sendmail <<SH
#!/bin/sh
exec unshare -m sh $work/namespace.sh $work/exim/usr/sbin/exim4 -C $work/exim.conf -odi "\$@"
SH
chmod +x sendmail

mkdir door slmail
ln -s "$slmail" slmail/SLMAIL
printf 'Sam SysOp\r\nThe Lighthouse\r\nY\r\nSam SysOp\r\n%s\r\n%s\r\n11\r\n14\r\n' \
  "$work/slmail" "$work/door" >door/CONFIG.VNK
printf 'Your real name?\r\n' >door/QUESTION.DAT
: >door/STRINGS.VNK
(cd door && printf 'kJohn Smith\rHello from \202 caller\r' |
  SLMAIL_SENDMAIL=$work/sendmail "$vornak" john smith >../door.out) || fail "the door run failed"

box=$work/mail/mailbox
[ -f "$box" ] || { cat spool/mainlog 2>/dev/null; fail "Exim delivered nothing"; }
for line in "^To: Sam SysOp <.*@board.localdomain>$" "^Subject: NEW USER NOTICE$" \
  "^ Username: JOHN SMITH$" "^ Note to SysOp: Hello from é caller$" "^Received: from .* by board.localdomain"; do
  grep -q "$line" "$box" || { cat "$box"; fail "no line $line in the delivered mail"; }
done
! grep -q '\\ye\|\\no\|\\rd' "$box" || fail "colour codes reached the mailbox"
echo "Exim delivered the notice: $(grep -c '^From ' "$box") message"
