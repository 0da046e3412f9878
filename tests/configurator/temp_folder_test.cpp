#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

using configurator::TTempFolder;

void WriteFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("card file");
}

// As a card file's download writes it: a new file put in the old one's place.
QString Download(TTempFolder& temp, const QString& name, const QByteArray& bytes) {
    const QString path = temp.Downloads() + "/" + name;
    QSaveFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    EXPECT_TRUE(file.commit());
    return path;
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A cache folder and a home of the test's own, so nothing lands in the real ones.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        savedCache = qgetenv("XDG_CACHE_HOME");
        savedHome = qgetenv("HOME");
        qputenv("XDG_CACHE_HOME", root.filePath("cache").toLocal8Bit());
        qputenv("HOME", root.filePath("home").toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(root.filePath("program")));
    }
    void TearDown() override {
        qputenv("XDG_CACHE_HOME", savedCache);
        qputenv("HOME", savedHome);
    }
    QString Program() const { return root.filePath("program"); }

    QTemporaryDir root;
    QByteArray savedCache, savedHome;
};

TEST_F(TempFolderTest, WritableProgramFolderHoldsTemp) {
    TTempFolder temp(Program());
    EXPECT_EQ(temp.Path(), QDir::toNativeSeparators(Program() + "/Temp"));
    EXPECT_TRUE(temp.Create());
    EXPECT_EQ(temp.Downloads(), temp.Path());
    EXPECT_TRUE(QFileInfo(temp.Path()).isDir());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("cache")));
}

TEST_F(TempFolderTest, UnwritableProgramFolderFallsBackToTheUserCache) {
    QString asked;
    TTempFolder temp(Program(), [&](const QString& folder) {
        asked = folder;
        return false;
    });
    EXPECT_EQ(asked, Program());
    EXPECT_EQ(temp.Path(), QDir::toNativeSeparators(root.filePath("cache") + "/Vendrill/Temp"));
    EXPECT_TRUE(temp.Create());
    EXPECT_TRUE(QFileInfo(temp.Path()).isDir());
    EXPECT_FALSE(QFileInfo::exists(Program() + "/Temp"));
}

TEST_F(TempFolderTest, ProgramFolderThatCannotExistFallsBackToTheUserCache) {
    // Under a regular file no folder can be made, whoever runs the test.
    WriteFile(root.filePath("file"));
    const TTempFolder temp(root.filePath("file/bin"));
    EXPECT_EQ(temp.Path(), QDir::toNativeSeparators(root.filePath("cache") + "/Vendrill/Temp"));
}

TEST_F(TempFolderTest, CacheFolderComesFromTheEnvironment) {
    const QString home = root.filePath("home");
    struct Case {
        QByteArray cache;
        QString folder;
    } cases[] = {
        {"/var/cache/u", "/var/cache/u"},
        {"relative/cache", home + "/.cache"},
        {"", home + "/.cache"},
    };
    for (const Case& c : cases) {
        qputenv("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(configurator::UserCacheFolder(), c.folder) << c.cache.data();
    }
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(configurator::UserCacheFolder(), home + "/.cache");
}

TEST_F(TempFolderTest, ExistingFolderIsReusedAndRemovedWithEverythingInIt) {
    TTempFolder temp(Program());
    ASSERT_TRUE(QDir().mkpath(temp.Path() + "/LOGS/2024"));
    WriteFile(temp.Path() + "/ARCH0001.XXX");
    WriteFile(temp.Path() + "/LOGS/2024/DATA.CSV");
    ASSERT_TRUE(temp.Create());
    EXPECT_TRUE(QFileInfo::exists(temp.Path() + "/ARCH0001.XXX"));

    EXPECT_TRUE(temp.Remove());
    EXPECT_FALSE(QFileInfo::exists(temp.Path()));
    EXPECT_TRUE(QFileInfo(Program()).isDir());
    // Nothing left to remove is no failure.
    EXPECT_TRUE(temp.Remove());
}

// Also where the window joined the folder through the link: the folder the link leads to
// then holds only what it held, no lock file of the program's.
TEST_F(TempFolderTest, ALinkInPlaceOfTheFolderIsRemovedNotFollowed) {
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined);
        const QString elsewhere = root.filePath(joined ? "joined" : "documents");
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        WriteFile(elsewhere + "/keep.txt");
        TTempFolder temp(Program());
        ASSERT_TRUE(QFile::link(elsewhere, temp.Path()));
        if (joined) {
            ASSERT_TRUE(temp.Create());
        }

        EXPECT_TRUE(temp.Remove());
        EXPECT_FALSE(QFileInfo(temp.Path()).isSymLink());
        EXPECT_EQ(Entries(elsewhere), QStringList{"keep.txt"});
    }
}

// A file of that name is not the folder: the window's end leaves it under its name.
TEST_F(TempFolderTest, AFileInPlaceOfTheFolderIsLeftAsItIs) {
    TTempFolder temp(Program());
    WriteFile(temp.Path());
    EXPECT_FALSE(temp.Create());

    temp.Remove();
    EXPECT_EQ(Entries(Program()), QStringList{"Temp"});
    QFile file(temp.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "card file");
}

// Two instances started from one program folder, each downloading one name from an instrument
// of its own: the first writes in Temp, the other in a folder of its own inside, and each
// file keeps its own bytes until its instance ends, whichever ends first. The last one
// removes Temp, leaving nothing beside it.
TEST_F(TempFolderTest, TwoInstancesKeepTheirDownloadsApart) {
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst);
        TTempFolder first(Program()), second(Program());
        ASSERT_TRUE(first.Create());
        ASSERT_TRUE(second.Create());
        EXPECT_EQ(first.Downloads(), first.Path());
        EXPECT_NE(second.Downloads(), first.Downloads());
        EXPECT_TRUE(second.Downloads().startsWith(first.Path() + "/"));
        const QString mine = Download(first, "README.TXT", "first instrument");
        const QString theirs = Download(second, "README.TXT", "second instrument");
        EXPECT_EQ(Read(mine), "first instrument");
        TTempFolder& early = firstClosesFirst ? first : second;
        TTempFolder& last = firstClosesFirst ? second : first;
        const QString earlyFile = firstClosesFirst ? mine : theirs;
        const QString lastFile = firstClosesFirst ? theirs : mine;
        const QByteArray lastBytes = firstClosesFirst ? "second instrument" : "first instrument";

        EXPECT_TRUE(early.Remove());
        EXPECT_FALSE(QFileInfo::exists(earlyFile));
        if (early.Downloads() != early.Path()) {
            EXPECT_FALSE(QFileInfo::exists(early.Downloads()));
        }
        EXPECT_EQ(Read(lastFile), lastBytes);
        // One that starts now writes where no running instance does.
        TTempFolder third(Program());
        ASSERT_TRUE(third.Create());
        EXPECT_NE(third.Downloads(), last.Downloads());
        Download(third, "README.TXT", "third instrument");
        EXPECT_TRUE(third.Remove());
        EXPECT_EQ(Read(lastFile), lastBytes);

        EXPECT_TRUE(last.Remove());
        EXPECT_FALSE(QFileInfo::exists(last.Path()));
        EXPECT_EQ(Entries(Program()), QStringList());
    }
}

} // namespace
