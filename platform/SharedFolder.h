#pragma once
// A folder that several instances of a program use at once, as two configurators started from
// one program folder share its Temp. Each instance holds a shared flock on a lock file in the
// folder while it uses it. The first one writes in the folder itself, holding a second lock
// file exclusively; one that joins beside it writes in a folder of its own inside, so that no
// path is ever written by two of them. The last one to leave is the only one that gets the
// folder's lock exclusively, and only it removes the folder, in its place, under that lock.
#include "Clock.h"

#include <QString>

namespace platform {

class SharedFolder {
public:
    // The lock files in the folder, and the start of the name of an instance's own folder
    // there. Names that start with a dot, which no download takes.
    static const QString LockName;
    static const QString FirstName;
    static const QString OwnPrefix;

    explicit SharedFolder(const QString& path, Clock& clock = SystemClock());
    // Lets go of the folder without removing anything, as the end of the process would.
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    // Creates the folder with any missing parents and joins the instances that use it. The
    // last one leaving holds the folder while it removes it; a join that meets it waits, on the
    // clock, for a bounded time, and joins the folder made anew. Where no lock can be had, the
    // folder is used without one. False when the folder to write in is not there afterwards.
    bool Join();
    // Whether the instance holds the folder's lock.
    bool Joined() const { return Fd >= 0; }
    // Where this instance writes: the folder itself, or the folder of its own inside it.
    const QString& Own() const { return OwnPath; }

    // Removes what this instance wrote, leaves the folder and, when no other instance uses
    // it, removes it with everything in it; a link in its place is removed, never followed.
    // Also right for an instance that never joined: it removes the folder unless an instance
    // holds it. True when nothing of what it removes is left.
    bool Leave();

private:
    enum class Attempt { Joined, Again, NoLocks };
    Attempt TryJoin();
    // Writes in the folder itself where no other instance does, else in a folder of its own.
    bool TakeOwnFolder();
    // Removes what this instance wrote; true when none of it is left.
    bool RemoveOwn();
    // Takes the lock exclusively; false when another instance holds it.
    bool TakeAlone();
    // Removes the folder in its place while the lock is held exclusively.
    bool RemoveInPlace();
    void Close();

    QString Path;
    QByteArray LockPath;
    QByteArray FirstPath;
    Clock& Time;
    QString OwnPath;
    int Fd = -1;
    int FirstFd = -1;
};

} // namespace platform
