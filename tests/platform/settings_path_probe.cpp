// Prints where the settings store puts the key "Software" and a section of it, each line
// followed by where QSettings has it; then the same once the environment and the current
// folder have changed, as both keep the folder they saw first. The store's look comes first,
// so that nothing of QSettings is settled before it.
#include "SettingsStore.h"

#include <QDir>
#include <QSettings>
#include <cstdio>

namespace {

void Print(const QString& path) {
    std::printf("%s\n", QFile::encodeName(path).constData());
}

void PrintBoth() {
    Print(platform::SettingsFilePath(""));
    Print(QSettings(QSettings::IniFormat, QSettings::UserScope, "Software").fileName());
    Print(platform::SettingsFilePath("Morlavin_V1"));
    Print(QSettings(QSettings::IniFormat, QSettings::UserScope, "Software", "Morlavin_V1")
              .fileName());
}

} // namespace

int main() {
    PrintBoth();
    qputenv("XDG_CONFIG_HOME", "/elsewhere");
    qputenv("HOME", "/elsewhere");
    if (!QDir::setCurrent("/"))
        return 1;
    PrintBoth();
    return 0;
}
