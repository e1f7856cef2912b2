/*
 * Tests the settings functions against real files: finding the user's configuration folder from
 * the environment, loading an INI file into a Settings value with defaults filled in, choosing and
 * creating the database folder, saving every key in a fixed order while keeping unknown ones, and
 * writing the install path. Each test gets its own temporary folder, with HOME and XDG_CONFIG_HOME
 * pointing inside it through the fixture, so the functions under test find only files the test
 * wrote. Loaded settings are compared with `==` against expected values, and saved files are
 * checked either as exact bytes through ReadFile or key by key through IniFile::read.
 */
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using cdk::Settings;

namespace {

// Every test runs with a home and a configuration folder of its own.
class SettingsTest : public ::testing::Test
{
protected:
    // Declared before the two environment members on purpose: members are built in declaration
    // order, and both of them call into dir.
    cdk::test::TempDir dir;
    // HOME is set as well, so the fall-back to home/.config/ in the folder tests also lands inside
    // the temporary folder.
    cdk::test::ScopedEnv home{"HOME", dir.mkdir(u"home"_s).toUtf8()};
    cdk::test::ScopedEnv configHome{"XDG_CONFIG_HOME", dir.file(u"config"_s).toUtf8()};

    // Ends with a separator, as UserDataFolder returns it even when XDG_CONFIG_HOME has none.
    QString configFolder() const { return dir.file(u"config/"_s); }
    // DefaultDatabasePath is expected to equal this, the CD-Korvanite folder under the
    // configuration folder.
    QString defaultDatabase() const { return configFolder() + u"CD-Korvanite/"_s; }
    // SettingsFilePath appends ".INI" to the name in the configuration folder, so files written as
    // "config/cdkorv.INI" through dir are the ones this path reads.
    QString iniPath() const { return cdk::SettingsFilePath(u"cdkorv"_s); }

    // The settings of a first start.
    Settings defaults() const
    {
        // Everything but the database path comes from Settings' own initial values, which the
        // first-start test spells out as saved text.
        Settings settings;
        settings.databasePath = defaultDatabase();
        return settings;
    }
};

} // namespace

TEST_F(SettingsTest, UserDataFolderComesFromXdgConfigHomeElseHomeConfig)
{
    const QString homeConfig = dir.file(u"home/.config/"_s);
    // XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; in every other case the
    // folder is HOME plus "/.config/".
    const struct
    {
        const char *name;
        std::optional<QByteArray> xdgConfigHome; // nullopt: unset
        QString expected;
    } cases[] = {
        {"set", dir.file(u"config"_s).toUtf8(), configFolder()},
        {"set with a closing separator", configFolder().toUtf8(), configFolder()},
        {"empty", QByteArray(), homeConfig},
        {"unset", std::nullopt, homeConfig},
        {"relative", QByteArray("relative/config"), homeConfig},
    };
    for (const auto &c : cases) {
        // The ScopedEnv lives only for one case; for the unset case it first sets an empty value,
        // and then the variable is removed entirely, so "empty" and "unset" are tested as
        // different states.
        const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome.value_or(QByteArray()));
        if (!c.xdgConfigHome)
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(cdk::UserDataFolder(), c.expected) << c.name;
    }

    // The extension is added in upper case.
    EXPECT_EQ(cdk::SettingsFilePath(u"cdkorv"_s), configFolder() + u"cdkorv.INI"_s);
    EXPECT_EQ(cdk::DefaultDatabasePath(), defaultDatabase());
}

// Shorter than five characters counts the closing separator, so "/c/" is three characters and too
// short, while "/abcd" at five is accepted.
TEST_F(SettingsTest, UserDataFolderIsTheProgramFolderWhenShorterThanFiveCharacters)
{
    // Found without an application object, as the command-line tool makes none.
    const char *const tooShortFolders[] = {"/c", "/c/", "/abc"};
    // The first loop must run before any application object exists; its results are kept and
    // compared only after the program folder can be known.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QStringList found;
    for (const char *tooShort : tooShortFolders) {
        const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", tooShort);
        found << cdk::UserDataFolder();
    }
    // Qt reports the program's folder only while an application object exists.
    int argc = 1;
    // QCoreApplication keeps references to argc and argv, so both must outlive app; argv ends with
    // a null pointer as a C main receives it.
    char name[] = "core_tests";
    char *argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    const QString programFolder = QCoreApplication::applicationDirPath();
    // Proves applicationDirPath names the folder of the running executable, so the comparisons
    // below cannot pass on an empty or wrong value.
    ASSERT_TRUE(QFileInfo(QCoreApplication::applicationFilePath()).isFile());
    ASSERT_EQ(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath(), programFolder);

    for (const char *tooShort : tooShortFolders) {
        const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", tooShort);
        EXPECT_EQ(cdk::UserDataFolder(), programFolder + u'/') << tooShort;
    }
    // The folders found without an application object must match the ones found with it.
    for (const QString &folder : found)
        EXPECT_EQ(folder, programFolder + u'/');
    const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", "/abcd");
    EXPECT_EQ(cdk::UserDataFolder(), u"/abcd/"_s);
}

TEST_F(SettingsTest, FirstStartGivesDefaultsCreatesTheDatabaseFolderAndSavesEveryKey)
{
    // A fresh fixture folder holds no settings file, so this is a true first start.
    ASSERT_FALSE(QFileInfo::exists(iniPath()));
    const Settings loaded = cdk::LoadSettings(iniPath());
    // Loading with no file yields exactly the first-start settings and, as a side effect, creates
    // the default database folder.
    EXPECT_TRUE(loaded == defaults());
    EXPECT_TRUE(QFileInfo(defaultDatabase()).isDir());

    cdk::SaveSettings(loaded, iniPath());
    // The exact bytes fix section order, key order, key spelling, "\n" line ends, one blank line
    // between sections and none after the last one. An unused scan path is saved as a single
    // backslash, the form FreeScanPath takes in the file.
    const QByteArray expected = "[Automatic]\n"
                                "AutoSize=1\n"
                                "LeftPanel=1\n"
                                "ImageView=0\n"
                                "ListOrder=0\n"
                                "\n"
                                "[Read]\n"
                                "CRC32=1\n"
                                "Thumbnail=1\n"
                                "GrayDistortion=1\n"
                                "ColorDistortion=1\n"
                                "Exclude=.Trash;.Trash-*;lost+found;.cache;Thumbs.db;desktop.ini\n"
                                "\n"
                                "[Search]\n"
                                "UseDatabase=1\n"
                                "AutoCheck=1\n"
                                "ScanThumbs=1\n"
                                "CheckAtLeast=size+crc32\n"
                                "\n"
                                "[Other]\n"
                                "WelcomeDialog=0\n"
                                "AutoCloseScan=0\n"
                                "AddToMenu=0\n"
                                "WelcomeSelected=1\n"
                                "Preview=1\n"
                                "StyleXP=1\n"
                                "Mask=*.*\n"
                                "OldButtons=0\n"
                                "TBLarge=1\n"
                                "JournalActions=10000\n"
                                "\n"
                                "[Results]\n"
                                "Width=604\n"
                                "Height=506\n"
                                "Columns=\n"
                                "Splitter=\n"
                                "\n"
                                "[Paths]\n"
                                "ScanPath1=\\\n"
                                "ScanPath2=\\\n"
                                "ScanPath3=\\\n"
                                "ScanPath4=\\\n"
                                "ScanPath5=\\\n"
                                "ScanPath6=\\\n"
                                "ScanPath7=\\\n"
                                "ScanPath8=\\\n"
                                "ScanPath9=\\\n"
                                "ScanPath10=\\\n"
                                "AddVolumeFolder=\n"
                                "\n"
                                "[Windows]\n"
                                "MainLeft=0\n"
                                "MainTop=0\n"
                                "MainWidth=0\n"
                                "MainHeight=0\n"
                                "MainMaximized=0\n"
                                "FoldersWidth=0\n"
                                "PictureHeight=0\n"
                                "SearchWidth=0\n"
                                "SearchHeight=0\n"
                                "\n"
                                "[Database]\n"
                                "Path=" +
                                defaultDatabase().toUtf8() + "\n";
    EXPECT_EQ(cdk::test::ReadFile(iniPath()), expected);
}

TEST_F(SettingsTest, HandEditedValuesReadAsTheProfileFunctionsReadThem)
{
    // Kept without a closing separator: loading does not add one to a configured path.
    const QString database = dir.mkdir(u"elsewhere/db"_s); // no closing separator
    // Exercises lenient reading: a section name in lower case, "\r" line ends, blanks around "=",
    // a non-number, a hex value, an empty boolean, an over-long value, a missing scan path and an
    // empty one. The lines are joined without a final newline.
    const QByteArrayList lines = {
        "[automatic]\r",
        "AutoSize=yes\r",
        "ImageView = 2\r",
        "[Read]",
        "CRC32=0",
        "[Other]",
        "WelcomeSelected=0x10",
        "AutoCloseScan=",
        "Mask=" + QByteArray(3000, 'm'),
        "[Paths]",
        "ScanPath1=C:\\new\\table\\",
        "ScanPath2=/home/me/photos",
        "ScanPath4=\\\\server\\share\\tab",
        "ScanPath5=",
        "[Database]",
        "Path=" + database.toUtf8(),
    };
    dir.write(u"config/cdkorv.INI"_s, lines.join('\n'));

    Settings expected = defaults();
    expected.imageView = true;
    expected.crc32Only = false;
    expected.welcomeSelected = 16;
    // 3000 characters are written and only 2047 are read back: long values are cut.
    expected.mask = QString(2047, u'm');
    expected.scanPaths[0] = u"C:\\new\\table\\"_s;
    expected.scanPaths[1] = u"/home/me/photos"_s;
    expected.scanPaths[3] = u"\\\\server\\share\\tab"_s;
    // A key that is present but empty gives an empty path, unlike ScanPath3, which is missing and
    // keeps FreeScanPath.
    expected.scanPaths[4] = QString();
    expected.databasePath = database;

    const Settings loaded = cdk::LoadSettings(iniPath());
    EXPECT_TRUE(loaded == expected);
    // Spelled out for the cases that matter most, so a failure says which.
    EXPECT_TRUE(loaded.autoSize) << "'yes' is no number: the default";
    EXPECT_TRUE(loaded.imageView) << "any number but 0 is true";
    EXPECT_FALSE(loaded.autoCloseScan) << "an empty boolean is no number: the default";
    // "0x10" is read as hexadecimal: 16.
    EXPECT_EQ(loaded.welcomeSelected, 16);
    EXPECT_EQ(loaded.scanPaths[2], Settings::FreeScanPath);
    EXPECT_EQ(loaded.scanPaths[4], QString());
    EXPECT_EQ(loaded.mask.size(), 2047);
    EXPECT_EQ(loaded.databasePath, database);
    // The configured directory exists, so no default folder is created beside it.
    EXPECT_FALSE(QFileInfo::exists(defaultDatabase())) << "an existing database directory needs no fall-back";
}

TEST_F(SettingsTest, LeaveOutMasksAreReadFromOneLineSeparatedBySemicolons)
{
    const struct
    {
        const char *name;
        // A missing key and an empty value differ: the first gives the default masks, the second
        // gives none.
        std::optional<QByteArray> line; // the value of [Read] Exclude; nullopt: no such key
        QStringList masks;
    } cases[] = {
        {"no key: the defaults",
         std::nullopt,
         {u".Trash"_s, u".Trash-*"_s, u"lost+found"_s, u".cache"_s, u"Thumbs.db"_s, u"desktop.ini"_s}},
        {"emptied by the user: nothing", QByteArray(), {}},
        {"blanks and empty masks dropped", " *.tmp ; ;Thumbs.db ;", {u"*.tmp"_s, u"Thumbs.db"_s}},
        {"a semicolon inside a set is the mask's", "[;]x;y[a;]", {u"[;]x"_s, u"y[a;]"_s}},
        {"one mask", "node_modules", {u"node_modules"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the no-key case the section header is still written, so it is the key alone that is
        // missing.
        dir.write(u"config/cdkorv.INI"_s,
                  c.line ? "[Read]\nExclude=" + *c.line + "\n" : QByteArray("[Read]\n"));
        const Settings loaded = cdk::LoadSettings(iniPath());
        EXPECT_EQ(loaded.leaveOut, c.masks);
        // What is saved reads back the same.
        cdk::SaveSettings(loaded, iniPath());
        EXPECT_EQ(cdk::LoadSettings(iniPath()).leaveOut, c.masks);
    }
}

TEST_F(SettingsTest, GarbageFileLoadsWithDefaults)
{
    // The text holds NUL bytes, so its length is taken from sizeof rather than from the first NUL.
    // A key before any section and a key after an unclosed header must both be ignored, since the
    // result must equal the defaults.
    static const char text[] = "AutoSize=0\n[[[\n=====\n]]]\n[Automatic\nLeftPanel=0\n\0\0\0[Other]]\n";
    QByteArray garbage(text, sizeof text - 1);
    // Every byte value from 0 to 255 follows, including invalid UTF-8.
    for (int byte = 0; byte < 256; ++byte)
        garbage += char(byte);
    dir.write(u"config/cdkorv.INI"_s, garbage);

    EXPECT_TRUE(cdk::LoadSettings(iniPath()) == defaults());
}

TEST_F(SettingsTest, DatabaseDirectoryStaysConfiguredAndTheDefaultFolderIsMadeReady)
{
    const struct
    {
        const char *name;
        bool configured;       // the file names a database directory
        bool configuredExists; // ...that exists
        bool defaultExists;    // the default folder exists already
        bool defaultAfterwards;
    } cases[] = {
        {"configured directory exists", true, true, false, false},
        {"configured directory missing", true, false, false, true},
        {"configured directory missing, default folder there", true, false, true, true},
        {"no key", false, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own per case, so one case's folders cannot satisfy the next.
        const cdk::test::TempDir place;
        const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", place.file(u"config"_s).toUtf8());
        const QString configured = place.file(u"removable/catalogue/"_s);
        if (c.configuredExists)
            place.mkdir(u"removable/catalogue"_s);
        // Writing a file inside the default folder makes it exist; the file's content is checked
        // afterwards to prove loading leaves an existing default folder alone.
        if (c.defaultExists)
            place.write(u"config/CD-Korvanite/catalogue.db"_s, "keep me");
        if (c.configured)
            place.write(u"config/cdkorv.INI"_s, "[Database]\nPath=" + configured.toUtf8() + "\n");

        const Settings loaded = cdk::LoadSettings(cdk::SettingsFilePath(u"cdkorv"_s));
        // A configured path is kept even when it is missing. The default folder is made ready in
        // that case and when there is no key, but not when the configured directory exists.
        EXPECT_EQ(loaded.databasePath, c.configured ? configured : cdk::DefaultDatabasePath());
        EXPECT_EQ(QFileInfo(cdk::DefaultDatabasePath()).isDir(), c.defaultAfterwards);
        if (c.defaultExists) {
            EXPECT_EQ(cdk::test::ReadFile(place.file(u"config/CD-Korvanite/catalogue.db"_s)), "keep me");
        }
    }
}

TEST_F(SettingsTest, DatabaseFolderThatCannotBeCreatedRaisesIoErrorNamingIt)
{
    // A file where a folder should be makes the default folder impossible, even for root.
    const QString blocker = dir.write(u"blocker"_s, "not a folder");
    // A regular file cannot hold a folder, so creating anything below it fails whatever the user's
    // rights.
    const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", (blocker + u"/config"_s).toUtf8());
    // Taken before loading, so the message is checked against the very path that could not be
    // made.
    const QString folder = cdk::DefaultDatabasePath();
    try {
        cdk::LoadSettings(cdk::SettingsFilePath(u"cdkorv"_s));
        // Reached only if LoadSettings returns normally; any other exception type fails the test
        // as uncaught.
        ADD_FAILURE() << "no error";
    } catch (const cdk::IoError &error) {
        EXPECT_TRUE(error.message().contains(folder)) << error.what();
    }
}

TEST_F(SettingsTest, SaveThenLoadGivesTheSameSettings)
{
    const QString database = dir.mkdir(u"db"_s);
    const struct
    {
        QString section;
        QString key;
        QString written; // the value the changed setting has in the file
        // Applies one setting's change to a Settings value; the same change is applied to a lone
        // copy and to the value that gathers every change.
        std::function<void(Settings &)> change;
    } changes[] = {
        {u"Automatic"_s, u"AutoSize"_s, u"0"_s, [](Settings &s) { s.autoSize = false; }},
        {u"Automatic"_s, u"LeftPanel"_s, u"0"_s, [](Settings &s) { s.leftPanel = false; }},
        {u"Automatic"_s, u"ImageView"_s, u"1"_s, [](Settings &s) { s.imageView = true; }},
        {u"Automatic"_s, u"ListOrder"_s, u"3"_s, [](Settings &s) { s.listOrder = 3; }},
        {u"Read"_s, u"CRC32"_s, u"0"_s, [](Settings &s) { s.crc32Only = false; }},
        {u"Read"_s, u"Thumbnail"_s, u"0"_s, [](Settings &s) { s.thumbnail = false; }},
        {u"Read"_s, u"GrayDistortion"_s, u"0"_s, [](Settings &s) { s.grayDistortion = false; }},
        {u"Read"_s, u"ColorDistortion"_s, u"0"_s, [](Settings &s) { s.colorDistortion = false; }},
        {u"Read"_s, u"Exclude"_s, u"*.tmp;[;]*;Thumbs.db"_s,
         [](Settings &s) {
             // The second mask holds a bracketed semicolon, and the expected file value shows
             // masks joined with ';' and no escaping.
             s.leaveOut = {u"*.tmp"_s, u"[;]*"_s, u"Thumbs.db"_s};
         }},
        {u"Search"_s, u"UseDatabase"_s, u"0"_s, [](Settings &s) { s.useDatabase = false; }},
        {u"Search"_s, u"AutoCheck"_s, u"0"_s, [](Settings &s) { s.autoCheck = false; }},
        {u"Search"_s, u"ScanThumbs"_s, u"0"_s, [](Settings &s) { s.scanThumbs = false; }},
        {u"Search"_s, u"CheckAtLeast"_s, u"md5"_s, [](Settings &s) { s.checkAtLeast = u"md5"_s; }},
        {u"Other"_s, u"WelcomeDialog"_s, u"1"_s, [](Settings &s) { s.welcomeDialog = true; }},
        {u"Other"_s, u"AutoCloseScan"_s, u"1"_s, [](Settings &s) { s.autoCloseScan = true; }},
        {u"Other"_s, u"AddToMenu"_s, u"1"_s, [](Settings &s) { s.addToMenu = true; }},
        {u"Other"_s, u"WelcomeSelected"_s, u"3"_s, [](Settings &s) { s.welcomeSelected = 3; }},
        {u"Other"_s, u"Preview"_s, u"0"_s, [](Settings &s) { s.preview = false; }},
        {u"Other"_s, u"StyleXP"_s, u"0"_s, [](Settings &s) { s.styleXP = false; }},
        {u"Other"_s, u"Mask"_s, u"*.jp*g;IMG_????.*"_s, [](Settings &s) { s.mask = u"*.jp*g;IMG_????.*"_s; }},
        {u"Other"_s, u"OldButtons"_s, u"1"_s, [](Settings &s) { s.oldButtons = true; }},
        {u"Other"_s, u"TBLarge"_s, u"0"_s, [](Settings &s) { s.tbLarge = false; }},
        {u"Other"_s, u"JournalActions"_s, u"250"_s, [](Settings &s) { s.journalActions = 250; }},
        {u"Results"_s, u"Width"_s, u"1200"_s, [](Settings &s) { s.resultsWidth = 1200; }},
        {u"Results"_s, u"Height"_s, u"700"_s, [](Settings &s) { s.resultsHeight = 700; }},
        {u"Results"_s, u"Columns"_s, u"0,60,0,0,0,90,0"_s, [](Settings &s) { s.resultsColumns = u"0,60,0,0,0,90,0"_s; }},
        {u"Results"_s, u"Splitter"_s, u"800,161"_s, [](Settings &s) { s.resultsSplitter = u"800,161"_s; }},
        {u"Paths"_s, u"ScanPath1"_s, u"/media/disc 1"_s,
         [](Settings &s) { s.scanPaths[0] = u"/media/disc 1"_s; }},
        {u"Paths"_s, u"ScanPath5"_s, u"D:\\photos\\"_s,
         [](Settings &s) { s.scanPaths[4] = u"D:\\photos\\"_s; }},
        {u"Paths"_s, u"ScanPath10"_s, u"/home/me/x"_s, [](Settings &s) { s.scanPaths[9] = u"/home/me/x"_s; }},
        {u"Paths"_s, u"AddVolumeFolder"_s, u"/media/me/DISC 2"_s,
         [](Settings &s) { s.addVolumeFolder = u"/media/me/DISC 2"_s; }},
        {u"Windows"_s, u"MainLeft"_s, u"-40"_s, [](Settings &s) { s.mainLeft = -40; }},
        {u"Windows"_s, u"MainTop"_s, u"25"_s, [](Settings &s) { s.mainTop = 25; }},
        {u"Windows"_s, u"MainWidth"_s, u"1200"_s, [](Settings &s) { s.mainWidth = 1200; }},
        {u"Windows"_s, u"MainHeight"_s, u"800"_s, [](Settings &s) { s.mainHeight = 800; }},
        {u"Windows"_s, u"MainMaximized"_s, u"1"_s, [](Settings &s) { s.mainMaximized = true; }},
        {u"Windows"_s, u"FoldersWidth"_s, u"310"_s, [](Settings &s) { s.foldersWidth = 310; }},
        {u"Windows"_s, u"PictureHeight"_s, u"220"_s, [](Settings &s) { s.pictureHeight = 220; }},
        {u"Windows"_s, u"SearchWidth"_s, u"900"_s, [](Settings &s) { s.searchWidth = 900; }},
        {u"Windows"_s, u"SearchHeight"_s, u"600"_s, [](Settings &s) { s.searchHeight = 600; }},
        {u"Database"_s, u"Path"_s, u"/media/usb/cat"_s,
         [](Settings &s) { s.databasePath = u"/media/usb/cat"_s; }},
    };

    // The database path is an existing directory, so loading keeps it unchanged and the
    // comparisons hold. The last change points it to a missing path, which is kept too.
    Settings base;
    base.databasePath = database;
    Settings all = base;
    // One change at a time, checked in the file as well, catches a setting written under
    // another setting's key.
    for (const auto &c : changes) {
        SCOPED_TRACE(c.key.toStdString());
        Settings changed = base;
        c.change(changed);
        c.change(all);
        // Guards against a change that equals a default, which would make the checks below pass
        // trivially.
        ASSERT_FALSE(changed == base) << "no change";
        cdk::SaveSettings(changed, iniPath());
        // A round trip alone would pass if save and load shared a wrong key; reading the raw file
        // catches that.
        EXPECT_EQ(cdk::IniFile::read(iniPath()).value(c.section, c.key), c.written);
        EXPECT_TRUE(cdk::LoadSettings(iniPath()) == changed);
    }
    // All changes at once check that no two settings overwrite each other.
    cdk::SaveSettings(all, iniPath());
    EXPECT_TRUE(cdk::LoadSettings(iniPath()) == all);
}

TEST_F(SettingsTest, SaveKeepsKeysItDoesNotKnowAfterItsOwn)
{
    // A comment line, an unknown section placed first, an unknown key before a known one, and a
    // known key spelled in lower case.
    dir.write(u"config/cdkorv.INI"_s, "; my notes\n"
                                      "[Plugin]\n"
                                      "Colour=blue\n"
                                      "[Other]\n"
                                      "Mine=kept\n"
                                      "TBLarge=1\n"
                                      "[Automatic]\n"
                                      "autosize=1\n");
    Settings settings = defaults();
    settings.autoSize = false;
    settings.tbLarge = false;
    cdk::SaveSettings(settings, iniPath());

    const cdk::IniFile saved = cdk::IniFile::read(iniPath());
    // Known sections are written first in their fixed order, and unknown ones follow, whatever
    // their place in the old file.
    EXPECT_EQ(saved.sections(), (QStringList{u"Automatic"_s, u"Read"_s, u"Search"_s, u"Other"_s, u"Results"_s,
                                             u"Paths"_s, u"Windows"_s, u"Database"_s, u"Plugin"_s}));
    // Only the four known keys, spelled as the program spells them: the lower-case "autosize" is
    // matched and replaced, not kept beside AutoSize.
    EXPECT_EQ(saved.keys(u"Automatic"_s), (QStringList{u"AutoSize"_s, u"LeftPanel"_s, u"ImageView"_s, u"ListOrder"_s}));
    // An unknown key is moved after the section's known keys and keeps its value.
    EXPECT_EQ(saved.keys(u"Other"_s).last(), u"Mine"_s);
    EXPECT_EQ(saved.value(u"Other"_s, u"Mine"_s), u"kept"_s);
    EXPECT_EQ(saved.value(u"Plugin"_s, u"Colour"_s), u"blue"_s);
    EXPECT_TRUE(cdk::LoadSettings(iniPath()) == settings);
}

TEST_F(SettingsTest, SaveRaisesIoErrorNamingTheFile)
{
    const QString blocker = dir.write(u"blocker"_s, "not a folder");
    // The parent of this path is a regular file, so the save cannot succeed.
    const QString path = blocker + u"/cdkorv.INI"_s;
    try {
        cdk::SaveSettings(defaults(), path);
        ADD_FAILURE() << "no error";
    } catch (const cdk::IoError &error) {
        EXPECT_TRUE(error.message().contains(path)) << error.what();
    }
}

TEST_F(SettingsTest, InstallPathIsWrittenAtEveryStartAndNeverThrows)
{
    // A file named CDK with no extension in its own folder under the configuration folder.
    const QString file = configFolder() + u"Korvanite Software/CDK"_s;
    // The second write replaces the first; the path is stored unquoted, space included.
    cdk::WriteInstallPath(u"/opt/old/bin/cdkorv"_s);
    cdk::WriteInstallPath(u"/opt/cd korvanite/bin/cdkorv"_s);
    EXPECT_EQ(cdk::test::ReadFile(file), "[CDK]\nPath=/opt/cd korvanite/bin/cdkorv\n");

    // A value the file cannot hold is passed over like a place that cannot be written.
    EXPECT_NO_THROW(cdk::WriteInstallPath(u"/opt/line\nbreak/cdkorv"_s));
    EXPECT_EQ(cdk::test::ReadFile(file), "[CDK]\nPath=/opt/cd korvanite/bin/cdkorv\n");

    const QString blocker = dir.write(u"blocker"_s, "not a folder");
    // With the configuration folder under a regular file the write cannot happen; it must fail
    // silently and leave the blocker untouched.
    const cdk::test::ScopedEnv xdg("XDG_CONFIG_HOME", (blocker + u"/config"_s).toUtf8());
    EXPECT_NO_THROW(cdk::WriteInstallPath(u"/opt/cdk/bin/cdkorv"_s));
    EXPECT_EQ(cdk::test::ReadFile(blocker), "not a folder");
}
