#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

bool SettingIsOn(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};

struct DirCloser
{
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

struct Entry
{
    std::string name;
    bool folder;
};

bool IsDotOrDotDot(const char* name) noexcept
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entries of an open folder, read in full before anything in it is removed.
std::vector<Entry> ListFolder(int folderFd)
{
    std::vector<Entry> entries;
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return entries;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
    if (!dir) {
        ::close(listFd);
        return entries;
    }
    while (const struct dirent* entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info = {};
            folder =
                ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({entry->d_name, folder});
    }
    return entries;
}

int RemoveFolderAt(int parentFd, const std::string& name, const std::string& path,
                   const std::function<void()>& fileRemoved, std::string& failedPath);

// Removes a name that is not (or no longer) a folder. ENOENT counts as removed by someone else.
int RemoveFileAt(int folderFd, const std::string& name, const std::string& path,
                 const std::function<void()>& fileRemoved, std::string& failedPath)
{
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) {
        if (fileRemoved)
            fileRemoved();
        return 0;
    }
    if (errno == ENOENT)
        return 0;
    failedPath = path;
    return errno;
}

int RemoveContent(int folderFd, const std::string& path, const std::function<void()>& fileRemoved,
                  std::string& failedPath)
{
    const std::vector<Entry> entries = ListFolder(folderFd);
    std::vector<const Entry*> folders;
    for (const Entry& entry : entries) {
        if (entry.folder) {
            folders.push_back(&entry);
            continue;
        }
        if (::unlinkat(folderFd, entry.name.c_str(), 0) == 0) {
            if (fileRemoved)
                fileRemoved();
            continue;
        }
        const int error = errno;
        if (error == ENOENT)
            continue;
        if (error == EISDIR) {
            // Became a folder since the listing: removed with the folders, through its descriptor.
            folders.push_back(&entry);
            continue;
        }
        failedPath = path + '/' + entry.name;
        return error;
    }
    for (const Entry* entry : folders) {
        const int error =
            RemoveFolderAt(folderFd, entry->name, path + '/' + entry->name, fileRemoved, failedPath);
        if (error != 0)
            return error;
    }
    return 0;
}

int RemoveFolderAt(int parentFd, const std::string& name, const std::string& path,
                   const std::function<void()>& fileRemoved, std::string& failedPath)
{
    const Descriptor folder(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) {
            // A link or a file in the folder's place now: it goes as itself, nothing behind it is read.
            return RemoveFileAt(parentFd, name, path, fileRemoved, failedPath);
        }
        // Gone, or not ours to read: what can be removed of it is left to the rmdir below.
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
        return 0;
    }
    const int error = RemoveContent(folder.get(), path, fileRemoved, failedPath);
    if (error != 0)
        return error;
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    return 0;
}

} // namespace

void ProtectProcess()
{
    if (SettingIsOn("RZ_KEEP_CORE"))
        return;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void HideArgument(char* argument, std::size_t from)
{
    const std::size_t length = std::strlen(argument);
    if (from < length)
        std::memset(argument + from, 'x', length - from);
}

std::string TakeEnvironmentValue(const char* name)
{
    const std::size_t nameLength = std::strlen(name);
    std::string value;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=') {
            char* text = *entry + nameLength + 1;
            value = text;
            std::memset(text, 0, std::strlen(text));
        }
    }
    ::unsetenv(name);
    return value;
}

unsigned DataFileMode()
{
    static const unsigned mode = SettingIsOn("RZ_SHARE_WITH_GROUP") ? 0640 : 0600;
    return mode;
}

unsigned DataFolderMode()
{
    static const unsigned mode = SettingIsOn("RZ_SHARE_WITH_GROUP") ? 0750 : 0700;
    return mode;
}

bool RestrictFile(int fd)
{
    return ::fchmod(fd, DataFileMode()) == 0;
}

bool RestrictFile(const std::string& path)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return file.valid() && RestrictFile(file.get());
}

int MakeFolderPath(const std::string& path)
{
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string part = path.substr(0, end);
        if (part.empty() || part.back() == '/')
            continue;
        if (::mkdir(part.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // mkdir's mode passes through the umask; the mode wanted is set on the new folder itself.
        const Descriptor folder(::open(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid() || ::fchmod(folder.get(), DataFolderMode()) != 0)
            return errno;
    }
    return 0;
}

std::string ForeignOwnership(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return std::string();
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return "it belongs to another account (user id " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other accounts can write in it";
    return std::string();
}

std::string ForeignOwnership(const std::string& path)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return file.valid() ? ForeignOwnership(file.get()) : std::string();
}

int RemoveTree(const std::string& path, const std::function<void()>& fileRemoved, std::string& failedPath)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos
                                   ? std::string(".")
                                   : (slash == 0 ? std::string("/") : trimmed.substr(0, slash));
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const Descriptor parentFolder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFolder.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        failedPath = trimmed;
        return errno;
    }
    return RemoveFolderAt(parentFolder.get(), name, trimmed, fileRemoved, failedPath);
}

} // namespace Platform
