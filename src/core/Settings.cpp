#include "core/Settings.h"

#include "core/Error.h"
#include "core/FileMask.h"
#include "core/IniFile.h"
#include "platform/Module.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace cdk {

namespace {

QString withClosingSeparator(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (!native.endsWith(QDir::separator()))
        native += QDir::separator();
    return native;
}

// Where the system keeps per-user configuration, without a closing separator.
QString systemConfigFolder()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("APPDATA");
#else
    // The XDG rules call a relative XDG_CONFIG_HOME invalid; following it would tie the settings
    // to whatever the current directory happens to be.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return configHome;
    return QDir::home().filePath(QStringLiteral(".config"));
#endif
}

// The core never changes the process's current directory, so "could be made current" is asked
// of the folder instead.
bool canEnter(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isExecutable();
}

std::filesystem::path toFileSystemPath(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.constData()),
                                               static_cast<std::size_t>(utf8.size())));
}

// The catalogue needs a folder it can open even when the configured one has gone (a disk that
// is not mounted, a folder renamed by hand). The default folder is made ready for that, while the
// configured directory stays configured: opening the catalogue there then tells the user what is
// wrong instead of quietly starting an empty catalogue elsewhere.
void ensureDatabaseFolder(const QString &configured)
{
    const QString fallback = DefaultDatabasePath();
    if (canEnter(configured) || canEnter(fallback))
        return;
    std::error_code error;
    std::filesystem::create_directories(toFileSystemPath(QDir::cleanPath(fallback)), error);
    if (!error && !canEnter(fallback))
        error = std::make_error_code(std::errc::permission_denied);
    if (error)
        throw IoError(QStringLiteral("Cannot create the database folder %1: %2")
                          .arg(fallback, QString::fromLocal8Bit(error.message())));
}

// Every setting in the order of the settings file, handed to `field` with its section and key.
// Reading and writing both walk this one list, so the two can never disagree on a key.
template <typename S, typename Field> void forEachSetting(S &settings, Field &&field)
{
    const QString automatic = QStringLiteral("Automatic");
    field(automatic, QStringLiteral("AutoSize"), settings.autoSize);
    field(automatic, QStringLiteral("LeftPanel"), settings.leftPanel);
    field(automatic, QStringLiteral("ImageView"), settings.imageView);
    field(automatic, QStringLiteral("ListOrder"), settings.listOrder);

    const QString read = QStringLiteral("Read");
    field(read, QStringLiteral("CRC32"), settings.crc32Only);
    field(read, QStringLiteral("Thumbnail"), settings.thumbnail);
    field(read, QStringLiteral("GrayDistortion"), settings.grayDistortion);
    field(read, QStringLiteral("ColorDistortion"), settings.colorDistortion);
    field(read, QStringLiteral("Exclude"), settings.leaveOut);

    const QString search = QStringLiteral("Search");
    field(search, QStringLiteral("UseDatabase"), settings.useDatabase);
    field(search, QStringLiteral("AutoCheck"), settings.autoCheck);
    field(search, QStringLiteral("ScanThumbs"), settings.scanThumbs);
    field(search, QStringLiteral("CheckAtLeast"), settings.checkAtLeast);

    const QString other = QStringLiteral("Other");
    field(other, QStringLiteral("WelcomeDialog"), settings.welcomeDialog);
    field(other, QStringLiteral("AutoCloseScan"), settings.autoCloseScan);
    field(other, QStringLiteral("AddToMenu"), settings.addToMenu);
    field(other, QStringLiteral("WelcomeSelected"), settings.welcomeSelected);
    field(other, QStringLiteral("Preview"), settings.preview);
    field(other, QStringLiteral("StyleXP"), settings.styleXP);
    field(other, QStringLiteral("Mask"), settings.mask);
    field(other, QStringLiteral("OldButtons"), settings.oldButtons);
    field(other, QStringLiteral("TBLarge"), settings.tbLarge);
    field(other, QStringLiteral("JournalActions"), settings.journalActions);

    const QString results = QStringLiteral("Results");
    field(results, QStringLiteral("Width"), settings.resultsWidth);
    field(results, QStringLiteral("Height"), settings.resultsHeight);
    field(results, QStringLiteral("Columns"), settings.resultsColumns);
    field(results, QStringLiteral("Splitter"), settings.resultsSplitter);

    const QString paths = QStringLiteral("Paths");
    for (std::size_t slot = 0; slot < settings.scanPaths.size(); ++slot)
        field(paths, QStringLiteral("ScanPath%1").arg(slot + 1), settings.scanPaths[slot]);
    field(paths, QStringLiteral("AddVolumeFolder"), settings.addVolumeFolder);

    const QString windows = QStringLiteral("Windows");
    field(windows, QStringLiteral("MainLeft"), settings.mainLeft);
    field(windows, QStringLiteral("MainTop"), settings.mainTop);
    field(windows, QStringLiteral("MainWidth"), settings.mainWidth);
    field(windows, QStringLiteral("MainHeight"), settings.mainHeight);
    field(windows, QStringLiteral("MainMaximized"), settings.mainMaximized);
    field(windows, QStringLiteral("FoldersWidth"), settings.foldersWidth);
    field(windows, QStringLiteral("PictureHeight"), settings.pictureHeight);
    field(windows, QStringLiteral("SearchWidth"), settings.searchWidth);
    field(windows, QStringLiteral("SearchHeight"), settings.searchHeight);

    field(QStringLiteral("Database"), QStringLiteral("Path"), settings.databasePath);
}

// Each member keeps its value (the default) when its key is missing or unreadable.
struct ReadField
{
    const IniFile &ini;
    void operator()(const QString &section, const QString &key, bool &on) const
    {
        on = ini.boolean(section, key, on);
    }
    void operator()(const QString &section, const QString &key, int &number) const
    {
        number = ini.integer(section, key, number);
    }
    void operator()(const QString &section, const QString &key, QString &text) const
    {
        text = ini.value(section, key).value_or(text);
    }
    // An empty value is a list the user emptied, not a missing one.
    void operator()(const QString &section, const QString &key, QStringList &masks) const
    {
        if (const std::optional<QString> line = ini.value(section, key))
            masks = SplitMasks(*line);
    }
};

struct WriteField
{
    IniFile &ini;
    void operator()(const QString &section, const QString &key, bool on) const
    {
        ini.setBoolean(section, key, on);
    }
    void operator()(const QString &section, const QString &key, int number) const
    {
        ini.setInteger(section, key, number);
    }
    void operator()(const QString &section, const QString &key, const QString &text) const
    {
        ini.setValue(section, key, text);
    }
    void operator()(const QString &section, const QString &key, const QStringList &masks) const
    {
        ini.setValue(section, key, JoinMasks(masks));
    }
};

} // namespace

QString UserDataFolder()
{
    const QString folder = systemConfigFolder();
    // So short a path ("/", "C:\") is no per-user folder; rather than scatter the settings over
    // the root of a drive, they go beside the program.
    if (folder.size() < 5)
        return withClosingSeparator(platform::ProgramFolder());
    return withClosingSeparator(folder);
}

QString SettingsFilePath(const QString &programName)
{
    return UserDataFolder() + programName + QLatin1String(".INI");
}

QString DefaultDatabasePath()
{
    return UserDataFolder() + QLatin1String("CD-Korvanite") + QDir::separator();
}

Settings LoadSettings(const QString &iniFile)
{
    Settings settings;
    settings.databasePath = DefaultDatabasePath();
    const IniFile ini = IniFile::read(iniFile);
    forEachSetting(settings, ReadField{ini});
    ensureDatabaseFolder(settings.databasePath);
    return settings;
}

void SaveSettings(const Settings &settings, const QString &iniFile)
{
    IniFile ini;
    forEachSetting(settings, WriteField{ini});
    // A user's own keys, and those of a later version, survive a save after the program's own.
    const IniFile previous = IniFile::read(iniFile);
    for (const QString &section : previous.sections())
        for (const QString &key : previous.keys(section))
            if (!ini.value(section, key))
                ini.setValue(section, key, *previous.value(section, key));
    ini.write(iniFile);
}

// Windows programs keep this in the registry ("Path" under HKEY_CURRENT_USER "Korvanite
// Software\CDK"). We keep the same value on every platform in the small INI file
// "Korvanite Software/CDK" of the user data folder, as "[CDK] Path=...", where a person or an
// installer script can find it.
void WriteInstallPath(const QString &programFilePath)
{
    IniFile ini;
    ini.setValue(QStringLiteral("CDK"), QStringLiteral("Path"), programFilePath);
    try {
        ini.write(UserDataFolder() + QLatin1String("Korvanite Software") + QDir::separator() +
                  QLatin1String("CDK"));
    } catch (const IoError &) {
        // Nothing reads the value, so a start must not fail for want of it.
    }
}

} // namespace cdk
