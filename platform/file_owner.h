// Whose files and programs a run trusts. The board's directories are often writable by several
// local users, and a file that another user owns is theirs to change at any moment: the program
// writes into, takes text from and starts only what belongs to the user it runs as or to root.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vornak {

// Whether the user is the one this process runs as (its effective user) or root.
bool is_trusted_owner(uid_t uid);

// A user as a refusal line names them: "user NAME (UID)" where /etc/passwd has a name for the
// number, else "user UID".
std::string user_text(uid_t uid);

// Why a file with this status may not be written into or started for its owner, in words
// ("owned by user ..., who is neither this run's user nor root"); "" when the owner is trusted.
std::string owner_distrust(const struct stat& file);

// Why a regular file with this status, whose name is in the directory with `directory`'s status,
// may not be written into or started for its links, in words; "" when it may. A file with more
// than one link is used only where no one but this run's user and root could have made the
// name: in a directory one of them owns that neither its group nor everyone may write to.
// Elsewhere another user may have made the name a second link to a file of this run's user (a
// script it runs), which a write would change.
std::string hard_link_distrust(const struct stat& file, const struct stat& directory);

// Why the spool open on `spool_fd`, text left for the log open on `log_fd`, may not be taken:
// "" when its owner could have added to the log itself (this run's user, root, the log's owner,
// or a member of the log's group where the log is writable by its group); otherwise the words
// for a refusal line, as owner_distrust() gives them. A spool or log that cannot be looked at
// gives a reason too.
std::string spool_owner_distrust(int spool_fd, int log_fd);

}  // namespace vornak
