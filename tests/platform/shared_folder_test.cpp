#include "SharedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace platform;

namespace {

// Virtual time whose next sleep does what another instance does meanwhile.
class ActingClock : public VirtualClock {
public:
    std::function<void()> Meanwhile;
    void SleepMs(int64_t ms) override {
        VirtualClock::SleepMs(ms);
        if (Meanwhile)
            std::exchange(Meanwhile, nullptr)();
    }
};

// The lock of the folder taken exclusively, as the last instance to leave takes it.
int TakeExclusively(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + "/" + SharedFolder::LockName).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

void WriteFile(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QString Folder() const { return root.filePath("Temp"); }

    QTemporaryDir root;
};

// An instance that starts while the last one removes the folder waits for it to be gone and
// joins the one it makes anew, which its own leave removes.
TEST_F(SharedFolderTest, AJoinThatMeetsTheLastInstanceLeavingJoinsTheFolderMadeAnew) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const int leaving = TakeExclusively(Folder());
    ActingClock clock;
    clock.Meanwhile = [&] {
        EXPECT_TRUE(QDir(Folder()).removeRecursively());
        ::close(leaving);
    };
    SharedFolder folder(Folder(), clock);
    EXPECT_TRUE(folder.Join());
    EXPECT_TRUE(folder.Joined());
    EXPECT_EQ(folder.Own(), Folder());
    EXPECT_GT(clock.SleptMs(), 0) << "the exclusive lock was not met";
    EXPECT_TRUE(QFileInfo::exists(Folder() + "/" + SharedFolder::LockName));

    EXPECT_TRUE(folder.Leave());
    EXPECT_EQ(Entries(root.path()), QStringList());
}

// A lock that is never let go holds a start up for a bounded time; the folder is used all the
// same, and is removed only once no one holds it.
TEST_F(SharedFolderTest, ALockNeverLetGoHoldsTheStartUpForABoundedTime) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const int holder = TakeExclusively(Folder());
    VirtualClock clock;
    SharedFolder folder(Folder(), clock);
    EXPECT_TRUE(folder.Join());
    EXPECT_FALSE(folder.Joined());
    EXPECT_EQ(folder.Own(), Folder());
    EXPECT_GT(clock.SleptMs(), 0);
    EXPECT_LE(clock.SleptMs(), 10000);

    EXPECT_TRUE(folder.Leave());
    EXPECT_TRUE(QFileInfo::exists(Folder() + "/" + SharedFolder::LockName));
    ::close(holder);
    EXPECT_TRUE(folder.Leave());
    EXPECT_FALSE(QFileInfo::exists(Folder()));
}

// The first instance writes in the folder itself; one that joins beside it in a folder of its
// own inside, made anew for each; one that joins once the first has left writes in the folder
// itself again. Each leave removes what that instance wrote and nothing of the others'.
TEST_F(SharedFolderTest, OnlyTheFirstInstanceWritesInTheFolderItself) {
    auto first = std::make_unique<SharedFolder>(Folder());
    SharedFolder second(Folder()), third(Folder());
    ASSERT_TRUE(first->Join());
    ASSERT_TRUE(second.Join());
    ASSERT_TRUE(third.Join());
    EXPECT_EQ(first->Own(), Folder());
    for (const SharedFolder* beside : {&second, &third}) {
        EXPECT_TRUE(QFileInfo(beside->Own()).isDir());
        EXPECT_EQ(QFileInfo(beside->Own()).absolutePath(), Folder());
        EXPECT_TRUE(QFileInfo(beside->Own()).fileName().startsWith(SharedFolder::OwnPrefix));
    }
    EXPECT_NE(second.Own(), third.Own());
    for (const SharedFolder* each : {first.get(), &second, &third})
        ASSERT_NO_FATAL_FAILURE(WriteFile(each->Own() + "/A.TXT", each->Own().toUtf8()));
    ASSERT_TRUE(QDir(Folder()).mkdir("LOGS"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Folder() + "/LOGS/B.TXT"));

    const QString thirds = third.Own();
    EXPECT_TRUE(first->Leave());
    first.reset();
    EXPECT_TRUE(third.Leave());
    QStringList left = Entries(Folder()), meant{SharedFolder::FirstName, SharedFolder::LockName,
                                                QFileInfo(second.Own()).fileName()};
    left.sort();
    meant.sort();
    EXPECT_EQ(left, meant);
    QFile kept(second.Own() + "/A.TXT");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), second.Own().toUtf8());

    SharedFolder next(Folder());
    ASSERT_TRUE(next.Join());
    EXPECT_EQ(next.Own(), Folder()) << "no instance wrote in the folder itself";
    EXPECT_TRUE(next.Leave());
    EXPECT_TRUE(QFileInfo(second.Own() + "/A.TXT").isFile());
    EXPECT_TRUE(second.Leave());
    EXPECT_EQ(Entries(root.path()), QStringList());
}

// What instances killed on the way left (the first's files, others' folders, a removal cut
// short) goes with the last instance to leave, which leaves nothing beside the folder.
TEST_F(SharedFolderTest, WhatKilledInstancesLeftGoesWithTheLast) {
    {
        SharedFolder killedFirst(Folder()), killedBeside(Folder());
        ASSERT_TRUE(killedFirst.Join());
        ASSERT_TRUE(killedBeside.Join());
        ASSERT_NO_FATAL_FAILURE(WriteFile(killedFirst.Own() + "/A.TXT"));
        ASSERT_NO_FATAL_FAILURE(WriteFile(killedBeside.Own() + "/A.TXT"));
        ASSERT_TRUE(QDir(killedBeside.Own()).mkpath("deep/er"));
    } // let go as the end of a process lets go

    SharedFolder last(Folder()), beside(Folder());
    ASSERT_TRUE(last.Join());
    EXPECT_EQ(last.Own(), Folder());
    ASSERT_TRUE(beside.Join());
    EXPECT_TRUE(beside.Leave());
    EXPECT_TRUE(QFileInfo(Folder() + "/A.TXT").isFile()) << "the first's file left by a kill";
    EXPECT_TRUE(last.Leave());
    EXPECT_EQ(Entries(root.path()), QStringList());
}

// A program started by an instance (the desktop's viewer of a download) does not hold the
// folder after the instance has ended without leaving it, as a killed one does.
TEST_F(SharedFolderTest, AProgramStartedByAnInstanceHoldsNothing) {
    pid_t viewer = -1;
    {
        SharedFolder killed(Folder());
        ASSERT_TRUE(killed.Join());
        ASSERT_TRUE(killed.Joined());
        const char* argv[] = {"sleep", "600", nullptr};
        ASSERT_EQ(
            posix_spawnp(&viewer, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Until it runs the program: before, as a copy of this process, it holds what this
        // one holds.
        const QString self = QFileInfo("/proc/self/exe").symLinkTarget();
        const QString child = QStringLiteral("/proc/%1/exe").arg(viewer);
        for (int i = 0; i < 10000 && QFileInfo(child).symLinkTarget() == self; ++i)
            ::usleep(1000);
        ASSERT_NE(QFileInfo(child).symLinkTarget(), self);
    }
    SharedFolder next(Folder());
    ASSERT_TRUE(next.Join());
    EXPECT_EQ(next.Own(), Folder());
    EXPECT_TRUE(next.Leave());
    EXPECT_FALSE(QFileInfo::exists(Folder()));
    ::kill(viewer, SIGKILL);
    ::waitpid(viewer, nullptr, 0);
}

// An instance that never joined (its folder could not be locked) removes the folder only
// where no one holds it; nothing there is nothing to remove.
TEST_F(SharedFolderTest, AnInstanceThatNeverJoinedRemovesAFolderNoOneHolds) {
    SharedFolder absent(Folder());
    EXPECT_TRUE(absent.Leave());

    SharedFolder user(Folder());
    ASSERT_TRUE(user.Join());
    ASSERT_NO_FATAL_FAILURE(WriteFile(Folder() + "/A.TXT"));
    SharedFolder unjoined(Folder());
    EXPECT_TRUE(unjoined.Leave());
    EXPECT_TRUE(QFileInfo::exists(Folder() + "/A.TXT"));

    EXPECT_TRUE(user.Leave());
    ASSERT_TRUE(QDir().mkpath(Folder()));
    EXPECT_TRUE(unjoined.Leave()) << "no lock file";
    EXPECT_FALSE(QFileInfo::exists(Folder()));
}

} // namespace
