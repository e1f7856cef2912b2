#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <array>

namespace cdk {

// The program-wide settings: loaded once at start, changed in memory by dialogs and commands, saved
// once at a normal end. The defaults are those of a first start. Each member is named after its
// "[Section] Key" in the settings file.
struct Settings
{
    // [Automatic]
    bool autoSize = true;
    bool leftPanel = true;
    bool imageView = false;
    // ListOrder: the file list's order as its header last chose it: 0 by name, 1 by name
    // descending, 2 by size, 3 by size descending; any other value reads as 0.
    int listOrder = 0;
    // [Read]; the key is CRC32: true adds volumes with CRC32 only, false with CRC32 and MD5.
    bool crc32Only = true;
    bool thumbnail = true;
    bool grayDistortion = true;
    bool colorDistortion = true;
    // [Read] Exclude, "Leave out while adding": masks of the names of files and folders that adding or
    // updating a volume passes over (a folder with all that is below it), written on one line separated
    // by ";". By default what a disk holds that is not the user's: trash folders, the file system's
    // lost+found, caches and the thumbnail and folder-view files Windows leaves everywhere.
    QStringList leaveOut = {QStringLiteral(".Trash"),     QStringLiteral(".Trash-*"),
                            QStringLiteral("lost+found"), QStringLiteral(".cache"),
                            QStringLiteral("Thumbs.db"),  QStringLiteral("desktop.ini")};
    // [Search]
    bool useDatabase = true;
    bool autoCheck = true;
    bool scanThumbs = true;
    // "Check at least": the name of the weakest match that starts checked ("size+crc32", "md5",
    // "identical"); a name the program does not know counts as the weakest.
    QString checkAtLeast = QStringLiteral("size+crc32");
    // [Other]
    bool welcomeDialog = false;
    bool autoCloseScan = false;
    bool addToMenu = false;
    int welcomeSelected = 1;
    bool preview = true;
    bool styleXP = true;
    QString mask = QStringLiteral("*.*");
    bool oldButtons = false;
    bool tbLarge = true;
    // How many of the newest actions on files (trash, move, copy) the catalogue's journal keeps for
    // History and Undo; older ones go as new ones come.
    int journalActions = 10000;
    // [Results]: the duplicate results window as the user left it.
    int resultsWidth = 604;
    int resultsHeight = 506;
    // Each column's width in pixels, comma-separated in column order; 0, or no entry, lets the column
    // fit its contents.
    QString resultsColumns;
    // The list's and the preview's widths, comma-separated; empty for the window's first layout.
    QString resultsSplitter;
    // [Paths] ScanPath1..ScanPath10, the most recent first; a single backslash marks a free slot
    // on every platform, so that a settings file means the same wherever it was written.
    std::array<QString, 10> scanPaths = {FreeScanPath, FreeScanPath, FreeScanPath, FreeScanPath,
                                         FreeScanPath, FreeScanPath, FreeScanPath, FreeScanPath,
                                         FreeScanPath, FreeScanPath};
    // [Paths] AddVolumeFolder: the folder last added as a volume, where the add-volume dialog opens
    // next time; empty before the first (the dialog then opens at the home folder).
    QString addVolumeFolder;
    // [Windows]: the windows as the user left them, so that they come back so. A width of 0 means
    // never saved: the window takes its first size.
    int mainLeft = 0;
    int mainTop = 0;
    int mainWidth = 0;
    int mainHeight = 0;
    bool mainMaximized = false;
    int foldersWidth = 0;  // the Folders panel
    int pictureHeight = 0; // the picture panel
    int searchWidth = 0;
    int searchHeight = 0;
    // [Database] Path: the database directory as configured, with or without a closing separator.
    // LoadSettings puts DefaultDatabasePath() here when the file has no such key.
    QString databasePath;

    static constexpr QLatin1String FreeScanPath{"\\"};

    bool operator==(const Settings &) const = default;
};

// The per-user folder of settings and catalogue, with its closing separator: $XDG_CONFIG_HOME, or
// ~/.config when that is unset, empty or relative (Windows: the roaming application data folder).
// A path of fewer than 5 characters is taken for a broken set-up and the program's own folder
// stands in (Qt knows that folder only once the application object exists).
QString UserDataFolder();
// The settings file of a program: UserDataFolder() + programName + ".INI". The command-line tool
// passes the desktop program's name to share its settings file.
QString SettingsFilePath(const QString &programName);
// UserDataFolder() + "CD-Korvanite" + separator.
QString DefaultDatabasePath();

// Reads every setting, taking the default for a key that is missing or unreadable, then makes sure
// the catalogue has a folder: when the configured database directory cannot be entered, the default
// folder is created if missing. The configured directory is kept all the same, so that opening the
// catalogue in it reports the problem. Throws IoError only when the default folder cannot be made.
Settings LoadSettings(const QString &iniFile);
// Writes every setting in the file's fixed order, [Database] Path last. Keys the program does not
// know, a user's own or those of a later version, are kept after its own. Throws IoError.
void SaveSettings(const Settings &settings, const QString &iniFile);
// Records the program file's full path for the user at every start; nothing in the program reads
// it. A place that cannot be written is passed over: this never throws.
void WriteInstallPath(const QString &programFilePath);

} // namespace cdk
