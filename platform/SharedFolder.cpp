#include "SharedFolder.h"

#include "AbandonedLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The last instance holds the lock exclusively while it removes the folder, which may hold
// many downloads: a join that meets it waits as long as a settings write waits for its lock.
constexpr int64_t kJoinWaitMs = 10000;
constexpr int64_t kJoinPollMs = 10;
// A lock file made anew while the instance looks at it: bounded, as each one is a removal by
// hand.
constexpr int kLeaveAttempts = 4;

// Not inherited: a program started from here (the desktop's viewer) would hold the lock on
// after this instance has gone. Non-blocking, so that a FIFO in its place opens at once.
int OpenLock(const QByteArray& path, int create) {
    return ::open(path.constData(), O_RDONLY | create | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
}

// A file, a link or a folder with everything in it; a link is removed, never followed. True
// when it is gone, whoever removed it: the last instance may be removing it too.
bool RemoveEntry(const QString& path) {
    struct stat status;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            QDir(path).removeRecursively();
        else
            ::unlink(name.constData());
    }
    return ::lstat(name.constData(), &status) != 0 && errno == ENOENT;
}

// Every entry of a folder, hidden ones included, but those kept; true when none of them is
// left.
bool RemoveEntries(const QString& folder, const std::function<bool(const QString&)>& kept) {
    bool removed = true;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot))
        if (!kept(name))
            removed = RemoveEntry(folder + QLatin1Char('/') + name) && removed;
    return removed;
}

} // namespace

const QString SharedFolder::LockName = QStringLiteral(".lock");
const QString SharedFolder::FirstName = QStringLiteral(".first");
const QString SharedFolder::OwnPrefix = QStringLiteral(".instance-");

SharedFolder::SharedFolder(const QString& path, Clock& clock)
    : Path(path), LockPath(QFile::encodeName(path + QLatin1Char('/') + LockName)),
      FirstPath(QFile::encodeName(path + QLatin1Char('/') + FirstName)), Time(clock),
      OwnPath(path) {}

SharedFolder::~SharedFolder() {
    Close();
}

void SharedFolder::Close() {
    for (int* fd : {&Fd, &FirstFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool SharedFolder::Join() {
    Close();
    OwnPath = Path;
    const int64_t end = Time.NowMs() + kJoinWaitMs;
    for (;;) {
        if (!QDir().mkpath(Path))
            return false;
        if (TryJoin() != Attempt::Again || Time.NowMs() >= end)
            break;
        Time.SleepMs(kJoinPollMs);
    }
    if (Joined() && !TakeOwnFolder())
        return false;
    return QFileInfo(OwnPath).isDir();
}

SharedFolder::Attempt SharedFolder::TryJoin() {
    const int fd = OpenLock(LockPath, O_CREAT);
    if (fd < 0)
        // The folder went away since it was made, or takes no lock file of ours.
        return errno == ENOENT ? Attempt::Again : Attempt::NoLocks;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // Held exclusively: the last instance is removing the folder.
        const Attempt next = errno == EWOULDBLOCK ? Attempt::Again : Attempt::NoLocks;
        ::close(fd);
        return next;
    }
    if (!StillNamed(fd, LockPath)) {
        // Removed with its folder between the open and the lock.
        ::close(fd);
        return Attempt::Again;
    }
    Fd = fd;
    return Attempt::Joined;
}

bool SharedFolder::TakeOwnFolder() {
    FirstFd = OpenLock(FirstPath, O_CREAT);
    if (FirstFd >= 0 && ::flock(FirstFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (FirstFd >= 0)
        ::close(FirstFd);
    FirstFd = -1;
    // Another instance writes in the folder itself. Should no folder of our own be made, the
    // name stays one that is not there, so that a write fails rather than meet that
    // instance's files.
    QByteArray own = QFile::encodeName(Path + QLatin1Char('/') + OwnPrefix + "XXXXXX");
    const bool made = ::mkdtemp(own.data()) != nullptr;
    OwnPath = QFile::decodeName(own);
    return made;
}

bool SharedFolder::RemoveOwn() {
    if (OwnPath != Path)
        return RemoveEntry(OwnPath);
    // What a link in the folder's place leads to is not the program's to empty.
    if (FirstFd < 0 || QFileInfo(Path).isSymLink())
        return true;
    // Only the first instance writes in the folder itself, so all but the lock files and the
    // other instances' folders is what it wrote, or what a first one killed before it left.
    return RemoveEntries(Path, [](const QString& name) {
        return name == LockName || name == FirstName || name.startsWith(OwnPrefix);
    });
}

bool SharedFolder::TakeAlone() {
    for (int attempt = 0; attempt < kLeaveAttempts; ++attempt) {
        if (Fd < 0) {
            Fd = OpenLock(LockPath, 0);
            // No lock file: no instance has joined the folder. One that cannot be opened
            // leaves it to the removal, as where there are no locks.
            if (Fd < 0)
                return true;
        }
        if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return true; // a file system without locks: as alone as can be told
            ::close(Fd);
            Fd = -1;
            return false;
        }
        if (StillNamed(Fd, LockPath))
            return true;
        // The folder's lock was made anew since (removed by hand): that one counts.
        ::close(Fd);
        Fd = -1;
    }
    return false;
}

bool SharedFolder::RemoveInPlace() {
    const QFileInfo info(Path);
    if (info.isSymLink()) {
        // A link in the folder's place goes, never what it leads to, but for the lock files
        // made through it.
        if (FirstFd >= 0 && StillNamed(FirstFd, FirstPath))
            ::unlink(FirstPath.constData());
        if (Fd >= 0 && StillNamed(Fd, LockPath))
            ::unlink(LockPath.constData());
        return QFile::remove(Path);
    }
    // A file of the folder's name is not the folder, and stays under its name.
    if (!info.isDir())
        return true;
    // The lock goes last: an instance that starts meanwhile waits for it, then makes the
    // folder anew.
    const bool removed = RemoveEntries(Path, [](const QString& name) { return name == LockName; });
    if (Fd >= 0 && StillNamed(Fd, LockPath))
        ::unlink(LockPath.constData());
    if (!removed)
        return false;
    // Not empty: an instance that started once the lock had gone has made it anew, and uses
    // it.
    const QByteArray folder = QFile::encodeName(Path);
    return ::rmdir(folder.constData()) == 0 || errno == ENOENT || errno == ENOTEMPTY ||
           errno == EEXIST;
}

bool SharedFolder::Leave() {
    // Before the lock is let go: until then the folder cannot be removed and made anew, with
    // another instance writing in it under the names this one removes.
    bool removed = RemoveOwn();
    if (TakeAlone())
        removed = RemoveInPlace() && removed;
    Close();
    return removed;
}

} // namespace platform
