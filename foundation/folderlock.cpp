#include "foundation/folderlock.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::FolderLock(const QString& folder)
{
    // The output folder and its missing parents are made here first, owner-only.
    if (folder.isEmpty() || Platform::MakeFolderPath(QFile::encodeName(folder).toStdString()) != 0) {
        return;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(FileName)));
    // O_NOFOLLOW: a link planted in the lock file's place is not followed into another file.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        return;
    }
    Platform::RestrictFile(fd_);
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    state_ = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0) {
        // Closing the last descriptor releases the lock.
        ::close(fd_);
    }
}
