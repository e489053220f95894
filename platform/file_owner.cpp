/*
 * Turns a file's status into a reason to refuse it, worded for a message, or an empty string when
 * there is none. The checks build on one ownership test, root or the effective user. The spool
 * check on descriptors fetches both statuses, then leaves the decision to the overload that
 * compares them.
 */
#include "platform/file_owner.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_error.h"
#include "platform/local_users.h"

namespace vornak {

namespace {

// Whether someone other than this run's user and root may make names in the directory.
bool others_may_write(const struct stat& directory) {
  // The sticky bit makes no difference: a root-owned directory of mode 1777 still counts.
  return !is_trusted_owner(directory.st_uid) || (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

bool is_trusted_owner(uid_t uid) {
  return uid == 0 || uid == ::geteuid();
}

std::string user_text(uid_t uid) {
  const std::string number = std::to_string(uid);
  if (const auto name = local_user_name(uid)) return "user " + *name + " (" + number + ")";
  return "user " + number;
}

std::string owner_distrust(const struct stat& file) {
  if (is_trusted_owner(file.st_uid)) return {};
  return "owned by " + user_text(file.st_uid) + ", who is neither this run's user nor root";
}

std::string hard_link_distrust(const struct stat& file, const struct stat& directory) {
  // With two links, a file passes in a root-owned directory of mode 0755 but not 0775.
  if (file.st_nlink <= 1 || !others_may_write(directory)) return {};
  return "one of " + std::to_string(file.st_nlink) + " links to a file of " +
         user_text(file.st_uid) +
         ", in a directory that users other than this run's and root may write to";
}

std::string spool_owner_distrust(int spool_fd, int log_fd) {
  struct stat spool {};
  struct stat log {};
  // The second fstat is skipped once the first fails, so errno belongs to the failed call.
  if (::fstat(spool_fd, &spool) != 0 || ::fstat(log_fd, &log) != 0)
    return std::string("its owner cannot be looked at: ") + FileError::from_errno(errno).text();
  return spool_owner_distrust(spool, log);
}

std::string spool_owner_distrust(const struct stat& spool, const struct stat& log) {
  if (is_trusted_owner(spool.st_uid) || spool.st_uid == log.st_uid) return {};
  // Membership alone is not enough: a log of mode 0640 gives its group no write bit.
  if ((log.st_mode & S_IWGRP) != 0 && is_group_member(spool.st_uid, log.st_gid)) return {};
  return "owned by " + user_text(spool.st_uid) +
         ", who is neither this run's user, root, the log's owner nor a member of the group that "
         "may write the log";
}

}  // namespace vornak
