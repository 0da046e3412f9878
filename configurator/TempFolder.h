#pragma once
// The folder that downloaded card files go to: "Temp" in the program's folder while the
// program can write there, otherwise (an installed program) "Temp" in the user's cache
// folder for Vendrill. The main window creates it at start and removes it at exit. Instances
// started from one program folder share it: the first one downloads into it, one started
// beside it into a folder of its own inside, removed at its end; only the last one to end
// removes the folder.
#include "SharedFolder.h"

#include <QString>
#include <functional>

namespace configurator {

class TTempFolder {
public:
    // Whether files may be created in a folder; the file system's answer by default.
    using TWritable = std::function<bool(const QString& folder)>;

    // programFolder: the folder of the program file.
    explicit TTempFolder(const QString& programFolder, TWritable writable = {});

    // The folder's path with the platform's separators and none at the end.
    const QString& Path() const { return path; }
    // Where this instance's downloads go, in the same form: the folder, or this instance's
    // own folder inside it once Create has found another instance there.
    QString Downloads() const;

    // Creates the folder with any missing parents and joins the other instances that use
    // it; an existing one is reused. False when the downloads' folder is not there
    // afterwards.
    bool Create();
    // Deletes what this instance's downloads wrote and, when no other instance uses the
    // folder, the folder with everything in it; a link in its place is removed, never
    // followed. True when nothing of what it deletes is left.
    bool Remove();

private:
    QString path;
    platform::SharedFolder Shared;
};

// $XDG_CACHE_HOME when it holds an absolute path, otherwise ~/.cache.
QString UserCacheFolder();

} // namespace configurator
