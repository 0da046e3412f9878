// SIGTERM, SIGINT and SIGHUP end either program as closing its main window does: exit
// status 0, the settings written, Vendrill's Temp folder gone with what was in it. Each
// program runs from a scratch folder of its own, with scratch settings and caches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kBoundMs = 60000;        // only a program that hangs or never starts runs into it
constexpr int kHandlerBoundMs = 20000; // a program without handlers fails here

struct Case {
    const char* name;
    std::vector<int> sent; // sent one right after the other
    bool flood = false;    // then SIGTERM again and again until the program has ended
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

const Case kCases[] = {
    {"Term", {SIGTERM}},
    {"Int", {SIGINT}},
    {"Hup", {SIGHUP}},
    // The second comes while the first one's close is on its way: nothing changes.
    {"TermTwice", {SIGTERM, SIGTERM}},
    {"IntThenHup", {SIGINT, SIGHUP}},
    // As a session manager or a supervisor may: the close and the program's end after it
    // take them all in.
    {"TermFlood", {SIGTERM}, true},
};

// Sends SIGTERM to the process every millisecond or so until it has ended. Through a pidfd,
// so that no signal reaches another process that gets its number once it has gone.
class SignalFlood {
public:
    explicit SignalFlood(qint64 pid)
        : pidfd_(int(syscall(SYS_pidfd_open, pid_t(pid), 0))), sender_([this] {
              while (pidfd_ >= 0 && !stop_ &&
                     syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0) == 0)
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
          }) {}
    ~SignalFlood() {
        stop_ = true;
        sender_.join();
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    SignalFlood(const SignalFlood&) = delete;
    SignalFlood& operator=(const SignalFlood&) = delete;

private:
    const int pidfd_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

// Whether the process has a handler of its own for the signal (SigCgt in its status).
bool Catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Whether the process holds a file in the folder open (a Vendrill that has joined its Temp).
bool HoldsAFileIn(qint64 pid, const QString& folder) {
    const QFileInfoList fds =
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo& fd : fds)
        if (fd.symLinkTarget().startsWith(folder + "/"))
            return true;
    return false;
}

class ProgramSignals : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir(scratch.path()).mkpath("bin"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_CACHE_HOME", Path("cache"));
        env.insert("XDG_DATA_HOME", Path("data"));
        env.insert("VENDRILL_PORTS_DIR", Path("ports"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kBoundMs);
        }
    }

    QString Path(const QString& name) const { return scratch.filePath(name); }
    QString SettingsFile(const QString& section) const {
        return Path("config/Software/" + section + ".ini");
    }

    // The program copied into the scratch folder, so that its Temp is the test's own.
    void Start(const QString& program, const QStringList& arguments = {}) {
        const QString copy = Path("bin/" + QFileInfo(program).fileName());
        ASSERT_TRUE(QFile::copy(program, copy));
        process.start(copy, arguments);
        ASSERT_TRUE(process.waitForStarted(kBoundMs));
    }
    // Until cond holds while the program runs.
    void WaitFor(const char* what, const std::function<bool()>& cond, int boundMs = kBoundMs) {
        for (int i = 0; i < boundMs / 50; ++i) {
            if (cond())
                return;
            ASSERT_EQ(process.state(), QProcess::Running) << what << ": the program ended";
            QThread::msleep(50);
        }
        FAIL() << what << ": not seen";
    }
    // Brisquel shows nothing outside before its window closes.
    void WaitUntilCaught(const std::vector<int>& endSignals) {
        WaitFor(
            "the program's own signal handlers",
            [&] {
                for (int signal : endSignals)
                    if (!Catches(process.processId(), signal))
                        return false;
                return true;
            },
            kHandlerBoundMs);
    }
    void SendAndExpectNormalEnd(const std::vector<int>& endSignals, bool flood = false) {
        for (int signal : endSignals)
            ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), signal), 0);
        std::optional<SignalFlood> further;
        if (flood)
            further.emplace(process.processId());
        ASSERT_TRUE(process.waitForFinished(kBoundMs)) << "the program did not end";
        further.reset();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal";
        EXPECT_EQ(process.exitCode(), 0);
    }

    QTemporaryDir scratch;
    QProcess process;
};

TEST_P(ProgramSignals, VendrillWritesItsSettingsAndRemovesItsTemp) {
    ASSERT_NO_FATAL_FAILURE(Start(VENDRILL_PROGRAM));
    const QString temp = Path("bin/Temp");
    // Made at the window's start, once the program's handlers are in place.
    ASSERT_NO_FATAL_FAILURE(WaitFor("Temp", [&] { return QFileInfo(temp).isDir(); }));
    QFile downloaded(temp + "/card.dat"); // as a downloaded card file
    ASSERT_TRUE(downloaded.open(QIODevice::WriteOnly) && downloaded.write("x") == 1);
    downloaded.close();

    ASSERT_NO_FATAL_FAILURE(SendAndExpectNormalEnd(GetParam().sent, GetParam().flood));
    EXPECT_FALSE(QFileInfo::exists(temp));
    QFile settings(SettingsFile("Morlavin_V1"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("Port=")) << "settings not written";
}

TEST_P(ProgramSignals, BrisquelWritesItsSettings) {
    ASSERT_NO_FATAL_FAILURE(Start(BRISQUEL_PROGRAM, {EXAMPLES_DIR "/archive-enciphered.xxx"}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCaught(GetParam().sent));

    ASSERT_NO_FATAL_FAILURE(SendAndExpectNormalEnd(GetParam().sent, GetParam().flood));
    QFile settings(SettingsFile("Brisquelon"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "settings not written";
    EXPECT_FALSE(settings.readAll().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignals, ::testing::ValuesIn(kCases), CaseName);

// A signal that comes while Brisquel tells the user that the file named on its command
// line (a pipe) cannot be read: the message is answered as its close button would, then
// the window closes.
TEST_F(ProgramSignals, BrisquelEndsFromItsRefusalMessage) {
    const QString pipe = Path("archive.csv");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(Start(BRISQUEL_PROGRAM, {pipe}));
    // A writer's open waits until the program has opened the pipe from its event loop.
    const QByteArray name = QFile::encodeName(pipe);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        opened = true;
    });
    WaitFor("the open of the pipe", [&] { return opened.load(); });
    if (!opened) {
        // Lets the writer go.
        const int reader = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        close(reader);
        return;
    }
    writer.join();

    ASSERT_NO_FATAL_FAILURE(SendAndExpectNormalEnd({SIGTERM}));
    EXPECT_TRUE(QFileInfo::exists(SettingsFile("Brisquelon")));
}

// A FIFO named as the settings key itself, beside the folder of its sections, where a
// QSettings on the key would wait for a writer: each program starts all the same, ends on
// SIGTERM and writes its settings, and the FIFO stays.
TEST_F(ProgramSignals, AFifoNamedAsTheSettingsKeyHoldsNeitherProgramUp) {
    ASSERT_TRUE(QDir(scratch.path()).mkpath("config"));
    const QByteArray fifo = QFile::encodeName(Path("config/Software.ini"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const struct {
        const char* program;
        QStringList arguments;
        const char* section;
    } programs[] = {
        {VENDRILL_PROGRAM, {}, "Morlavin_V1"},
        {BRISQUEL_PROGRAM, {EXAMPLES_DIR "/archive-enciphered.xxx"}, "Brisquelon"},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        ASSERT_NO_FATAL_FAILURE(Start(p.program, p.arguments));
        ASSERT_NO_FATAL_FAILURE(WaitUntilCaught({SIGTERM}));
        ASSERT_NO_FATAL_FAILURE(SendAndExpectNormalEnd({SIGTERM}));
        QFile settings(SettingsFile(p.section));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "settings not written";
        EXPECT_FALSE(settings.readAll().isEmpty());
    }
    struct stat status {};
    EXPECT_TRUE(stat(fifo.constData(), &status) == 0 && S_ISFIFO(status.st_mode));
}

// Two Vendrills started from one folder, each with a download of one name from an instrument
// of its own: the first keeps it in Temp, the second in a folder of its own inside. The one
// that ends first removes only its own file, whichever it is; the last removes Temp, leaving
// nothing beside the program.
TEST_F(ProgramSignals, TwoVendrillsKeepTheirDownloadsApart) {
    const QString temp = Path("bin/Temp");
    QProcess second;
    second.setProcessEnvironment(process.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    const std::unique_ptr<QProcess, void (*)(QProcess*)> ending(&second, [](QProcess* p) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(kBoundMs);
        }
    });
    const auto end = [](QProcess& program) {
        ASSERT_EQ(kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.waitForFinished(kBoundMs)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    };
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst);
        if (firstEndsFirst) {
            ASSERT_NO_FATAL_FAILURE(Start(VENDRILL_PROGRAM));
        } else {
            process.start(process.program());
            ASSERT_TRUE(process.waitForStarted(kBoundMs));
        }
        ASSERT_NO_FATAL_FAILURE(
            WaitFor("the first in Temp", [&] { return HoldsAFileIn(process.processId(), temp); }));
        second.start(process.program());
        ASSERT_TRUE(second.waitForStarted(kBoundMs));
        QStringList own;
        ASSERT_NO_FATAL_FAILURE(WaitFor("the second's own folder", [&] {
            own = QDir(temp).entryList({".instance-*"}, QDir::Dirs | QDir::Hidden);
            return second.state() != QProcess::Running || own.size() == 1;
        }));
        ASSERT_EQ(second.state(), QProcess::Running);
        // As their downloads of README.TXT write it.
        const QString firsts = temp + "/README.TXT", seconds = temp + "/" + own[0] + "/README.TXT";
        for (const auto& [path, bytes] :
             {std::pair{firsts, "first"}, std::pair{seconds, "second"}}) {
            QFile downloaded(path);
            ASSERT_TRUE(downloaded.open(QIODevice::WriteOnly) && downloaded.write(bytes) > 0);
        }

        ASSERT_NO_FATAL_FAILURE(end(firstEndsFirst ? process : second));
        QFile kept(firstEndsFirst ? seconds : firsts);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), firstEndsFirst ? "second" : "first");
        EXPECT_FALSE(QFileInfo::exists(firstEndsFirst ? firsts : seconds));
        ASSERT_NO_FATAL_FAILURE(end(firstEndsFirst ? second : process));
        EXPECT_EQ(
            QDir(Path("bin"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QFileInfo(process.program()).fileName()});
    }
}

// A Vendrill killed while it removes a Temp of many files at its end: the next one to start
// and end removes what is left, and nothing of Vendrill's stays beside the program.
TEST_F(ProgramSignals, WhatAVendrillKilledDuringItsEndLeftGoesWithTheNext) {
    ASSERT_NO_FATAL_FAILURE(Start(VENDRILL_PROGRAM));
    const QString temp = Path("bin/Temp");
    ASSERT_NO_FATAL_FAILURE(
        WaitFor("Temp", [&] { return HoldsAFileIn(process.processId(), temp); }));
    for (int i = 0; i < 40000; ++i) {
        const QByteArray name = QFile::encodeName(temp + QStringLiteral("/F%1.DAT").arg(i));
        const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // The first file removed tells that the removal is under way, wherever the folder is.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(temp).constData(), IN_DELETE), 0);

    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    bool cut = false;
    pollfd event{watch, POLLIN, 0};
    if (poll(&event, 1, kBoundMs) == 1)
        cut = kill(static_cast<pid_t>(process.processId()), SIGKILL) == 0;
    close(watch);
    ASSERT_TRUE(cut) << "no file was removed";
    ASSERT_TRUE(process.waitForFinished(kBoundMs));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "the kill came after the end";

    process.start(process.program());
    ASSERT_TRUE(process.waitForStarted(kBoundMs));
    ASSERT_NO_FATAL_FAILURE(
        WaitFor("Temp", [&] { return HoldsAFileIn(process.processId(), temp); }));
    ASSERT_NO_FATAL_FAILURE(SendAndExpectNormalEnd({SIGTERM}));
    EXPECT_EQ(QDir(Path("bin"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(process.program()).fileName()});
}

} // namespace
