// Each thing in its own room: SQL text only in src/store, the operating system's headers only in
// src/platform. A statement written elsewhere escapes the index test and the store's transactions; a
// system call elsewhere escapes the Windows port.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// A string literal's text that begins as an SQL statement does: one of SQLite's statement keywords,
// in capitals, alone or followed by a blank or a bracket.
bool LooksLikeSql(const QString &literal)
{
    static const QRegularExpression statement(
        QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE|REPLACE|CREATE|DROP|ALTER|PRAGMA|ATTACH|DETACH|WITH|"
                       "BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE|VACUUM|ANALYZE|REINDEX|EXPLAIN)(\\s|\\(|;|$)"));
    return statement.match(literal).hasMatch();
}

// The string literals of a C++ source, comments and character literals left out; raw strings
// included.
QStringList StringLiterals(const QString &source)
{
    QStringList literals;
    const qsizetype n = source.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            i = source.indexOf(u'\n', i);
            if (i < 0)
                break;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            i = source.indexOf(QStringLiteral("*/"), i + 2);
            if (i < 0)
                break;
            i += 2;
            continue;
        }
        if (c == u'R' && i + 1 < n && source[i + 1] == u'"' && (i == 0 || !source[i - 1].isLetterOrNumber())) {
            const qsizetype open = source.indexOf(u'(', i + 2);
            if (open < 0)
                break;
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open + 1);
            if (end < 0)
                break;
            literals << source.mid(open + 1, end - open - 1);
            i = end + close.size();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            QString text;
            qsizetype j = i + 1;
            while (j < n && source[j] != c) {
                if (source[j] == u'\\' && j + 1 < n)
                    ++j;
                text += source[j];
                ++j;
            }
            if (c == u'"')
                literals << text;
            i = j + 1;
            continue;
        }
        ++i;
    }
    return literals;
}

// The headers of the operating system itself (POSIX, Linux, Windows), as opposed to the C and C++
// libraries, which every platform has.
bool IncludesSystemHeader(const QString &source)
{
    static const QRegularExpression include(
        QStringLiteral("^\\s*#\\s*include\\s*<(fcntl\\.h|unistd\\.h|dirent\\.h|pwd\\.h|grp\\.h|termios\\.h|"
                       "poll\\.h|mntent\\.h|dlfcn\\.h|signal\\.h|spawn\\.h|sys/[^>]+|linux/[^>]+|windows\\.h|"
                       "shlobj\\.h|io\\.h)>"),
        QRegularExpression::MultilineOption);
    return include.match(source).hasMatch();
}

struct SourceFile
{
    QString relative; // below src/, with "/"
    QString text;
};

std::vector<SourceFile> ProgramSources()
{
    std::vector<SourceFile> files;
    const QString root = QStringLiteral(CDK_SOURCE_DIR);
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "cannot read " << path.toStdString();
        files.push_back({path.mid(root.size() + 1), QString::fromUtf8(file.readAll())});
    }
    return files;
}

TEST(SourceRooms, TheDetectorsTellSqlAndSystemHeadersFromEverythingElse)
{
    const struct
    {
        const char *source;
        bool sql;
        bool systemHeader;
    } cases[] = {
        {R"(db.prepare("SELECT Name FROM ImageCo WHERE Num = ?");)", true, false},
        {R"(db.exec("BEGIN");)", true, false},
        {"const char *const kQuery = R\"sql(\n  INSERT INTO tmp_main VALUES (?)\n)sql\";", true, false},
        {R"(x = "a \" quote"; db.prepare("UPDATE Paths SET FilesCount = 0");)", true, false},
        {"#include <sys/stat.h>\n", false, true},
        {"  #  include <unistd.h>\n", false, true},
        {"#include <fcntl.h>\n", false, true},
        {R"(box(tr("Delete volume?"), tr("Do you really want to delete volume \"%1\"?"));)", false, false},
        {R"(button->setText(QStringLiteral("Select folder")); // SELECT in a comment)", false, false},
        {"/* \"DELETE FROM Media\" in a block comment */ int x = 0;", false, false},
        {R"(QStringLiteral("Replace"); QStringLiteral("Begin the walk"); char c = '"';)", false, false},
        {"#include <csignal>\n#include <cstdio>\n#include <QFile>\n", false, false},
    };
    for (const auto &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        const QStringList literals = StringLiterals(source);
        EXPECT_EQ(std::any_of(literals.begin(), literals.end(), LooksLikeSql), c.sql) << c.source;
        EXPECT_EQ(IncludesSystemHeader(source), c.systemHeader) << c.source;
    }
}

TEST(SourceRooms, SqlLivesInTheStoreAndSystemCallsInThePlatformFolder)
{
    const std::vector<SourceFile> files = ProgramSources();
    ASSERT_GT(files.size(), 50u) << "the program's sources were not found under " << CDK_SOURCE_DIR;
    bool sawSql = false;
    bool sawSystemHeader = false;
    for (const SourceFile &file : files) {
        const bool inStore = file.relative.startsWith(QLatin1String("store/"));
        const bool inPlatform = file.relative.startsWith(QLatin1String("platform/"));
        for (const QString &literal : StringLiterals(file.text)) {
            if (!LooksLikeSql(literal))
                continue;
            sawSql = true;
            EXPECT_TRUE(inStore) << file.relative.toStdString() << " holds SQL: " << literal.simplified().toStdString();
        }
        if (IncludesSystemHeader(file.text)) {
            sawSystemHeader = true;
            EXPECT_TRUE(inPlatform) << file.relative.toStdString() << " includes a header of the operating system";
        }
    }
    // The store and the platform folder themselves must be seen, or the scan looked at nothing.
    EXPECT_TRUE(sawSql);
    EXPECT_TRUE(sawSystemHeader);
}

} // namespace
