#include "foundation/xfolderiterator.h"

#include "foundation/cp1252.h"

#include <sys/stat.h>
#include <unistd.h>

void XFolderIterator::DirCloser::operator()(DIR* dir) const noexcept
{
    closedir(dir);
}

XFolderIterator::XFolderIterator(const XFileSpec& folder, const char* pattern, uint32_t flags)
    : folder_(folder.FolderPart()), pattern_(pattern == nullptr || *pattern == '\0' ? "*.*" : pattern),
      flags_(flags)
{
    if (!folder_.IsEmpty()) {
        folder_.EnsureFolder();
    }
}

bool XFolderIterator::First(XFileSpec& entry, uint32_t& attributes)
{
    // An empty spec names no folder (not the root).
    dir_.reset(folder_.IsEmpty() ? nullptr : opendir(folder_.NativePath().c_str()));
    return Next(entry, attributes);
}

bool XFolderIterator::Next(XFileSpec& entry, uint32_t& attributes)
{
    if (!dir_) {
        return false;
    }
    const std::string folder = folder_.NativePath();
    while (const struct dirent* found = readdir(dir_.get())) {
        const std::string nativeName = found->d_name;
        const std::string name = cp1252::FromUtf8(nativeName);
        // A name Windows-1252 cannot spell could not be reached again through a spec.
        if (cp1252::ToUtf8(name) != nativeName) {
            continue;
        }
        if (!XMatchFileName(pattern_.c_str(), name.c_str())) {
            continue;
        }
        struct stat info
        {
        };
        if (lstat((folder + nativeName).c_str(), &info) != 0) {
            continue;
        }
        const bool isFolder = S_ISDIR(info.st_mode);
        if (isFolder && ((flags_ & IncludeFolders) == 0 || name[0] == '.')) {
            continue;
        }
        XFileSpec result(folder_);
        if (isFolder) {
            result.AppendFolder(name.c_str());
            attributes = AttrDirectory;
        } else {
            result.SetName(name.c_str());
            attributes = 0;
        }
        if ((info.st_mode & S_IWUSR) != 0) {
            attributes |= isFolder ? 0u : static_cast<uint32_t>(AttrNormal);
        } else {
            attributes |= AttrReadOnly;
        }
        entry = result;
        return true;
    }
    dir_.reset();
    return false;
}
