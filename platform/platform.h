#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the bridge asks of the operating system beyond Qt and the C++ library: the process's own
// protection and the owner-only file layer. Nothing else in the program calls these services
// directly, so a port replaces this one implementation.
namespace Platform {

// ---- The process

// Shuts other readers out of the process's memory: no core file, no same-account reader of its
// /proc files. RZ_KEEP_CORE=1 leaves the process as it was, for a developer who needs a core.
void ProtectProcess();

// Overwrites an argument's text from byte `from` to its end in the process's own argument vector,
// so that the process list no longer shows it. The caller has taken a copy first.
void HideArgument(char* argument, std::size_t from);

// The value of an environment variable, which is then removed from the environment and its text
// overwritten in place. Empty when it is not set.
std::string TakeEnvironmentValue(const char* name);

// ---- Files and folders holding students' data

// Owner-only (0600 files, 0700 folders); RZ_SHARE_WITH_GROUP=1 widens both to the group's reading
// (0640, 0750) for an import account of the same group. Read once.
unsigned DataFileMode();
unsigned DataFolderMode();

// Sets the data file mode on an open file; false with errno set when it cannot.
bool RestrictFile(int fd);
// The same for a file named by its path; a symbolic link there is not followed.
bool RestrictFile(const std::string& path);

// Creates the folder and its missing parents with the data folder mode, whatever the umask;
// folders that exist are left as they are. 0, or the errno of the first step that failed.
int MakeFolderPath(const std::string& path);

// Why an existing file or folder may not be trusted with the run's files: owned by an account other
// than the running one and root, or writable by its group or by others. Empty when it is fine, or
// when it does not exist (the caller creates it).
std::string ForeignOwnership(const std::string& path);
// The same on an open file.
std::string ForeignOwnership(int fd);

// Deletes a folder with all its content the way `rm -r` does: each folder is opened relative to its
// parent's descriptor without following a link, and its entries are removed relative to its own,
// so a folder swapped for a link during the delete only loses the link. A link is removed as a
// link. In each folder its files go first, then its sub-folders, then the folder itself (failing to
// remove an emptied folder is ignored). fileRemoved is called after each file and may throw to
// stop. Returns 0, or the errno of the file that could not be removed, named in failedPath.
int RemoveTree(const std::string& path, const std::function<void()>& fileRemoved, std::string& failedPath);

} // namespace Platform
