/*
 * Picks the downloads' base path once, in the constructor, and hands joining, per-instance folders
 * and removal to the SharedFolder built on that path.
 */
#include "TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace configurator {

namespace {
bool IsWritableFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

QString TempPath(const QString& programFolder, TTempFolder::TWritable writable) {
    // With no check given, a folder counts as writable when it is an existing directory the
    // process may write to.
    if (!writable)
        writable = IsWritableFolder;
    const QString base = writable(programFolder) ? programFolder : UserCacheFolder() + "/Vendrill";
    return QDir::toNativeSeparators(QDir::cleanPath(base + "/Temp"));
}
} // namespace

QString UserCacheFolder() {
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache))
        return cache;
    return QDir::homePath() + "/.cache";
}

// path is declared before Shared, so it is already set when Shared is built from it.
TTempFolder::TTempFolder(const QString& programFolder, TWritable writable)
    : path(TempPath(programFolder, std::move(writable))), Shared(path) {}

QString TTempFolder::Downloads() const {
    return QDir::toNativeSeparators(Shared.Own());
}

bool TTempFolder::Create() {
    return Shared.Join();
}

bool TTempFolder::Remove() {
    return Shared.Leave();
}

} // namespace configurator
