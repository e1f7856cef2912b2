#include "core/Error.h"
#include "exchange/CsvExport.h"
#include "store/Catalogue.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

using cdk::Catalogue;
using cdk::ExportVolume;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Volume 1 was catalogued from a mount point, with files numbered across its folders out of folder
// order. Volume 2 was catalogued from "/", volume 3 from a plain folder, volume 4 from a folder of
// two characters; volume 5 has folders and no files. The MD5s are those of "123456789" and of
// empty input; 0 means no MD5.
const char *const kFixture = R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES
    (1, 1, 'HOLIDAY', 4), (2, 4, 'System', 3), (3, 7, 'Backup', 2), (4, 9, 'Short', 2), (5, 11, 'Hollow', 0);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/media/u/HOLIDAY', 1, 2), (2, '/media/u/HOLIDAY/Docs', 1, 1), (3, '/media/u/HOLIDAY/Docs/Old', 1, 1),
    (4, '/', 2, 1), (5, '/home', 2, 1), (6, '/home/u', 2, 1),
    (7, '/home/u/Backup', 3, 1), (8, '/home/u/Backup/Pics', 3, 1),
    (9, '/a', 4, 1), (10, '/a/b', 4, 1),
    (11, '/mnt/hollow', 5, 0), (12, '/mnt/hollow/empty', 5, 0);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) VALUES
    (1, 'report, final.txt', 2, 5000000000, 1223629, 0, 0, 0, 0),
    (2, 'a.txt', 1, 3, -873187034, -1796736731, 944061234, 521729413, 189620763),
    (3, 'empty.txt', 3, 0, 0, -645128748, 78774415, -1744207639, 2118318316),
    (4, 'Ünïcødé €.txt', 1, 7, -1985229329, 0, 0, 0, 0),
    (5, 'root.txt', 4, 1, 1, 0, 0, 0, 0), (6, 'h.txt', 5, 1, 1, 0, 0, 0, 0), (7, 'u.txt', 6, 1, 1, 0, 0, 0, 0),
    (8, 'top.txt', 7, 1, 1, 0, 0, 0, 0), (9, 'p.jpg', 8, 1, 1, 0, 0, 0, 0),
    (10, 'a.txt', 9, 1, 1, 0, 0, 0, 0), (11, 'b.txt', 10, 1, 1, 0, 0, 0, 0);
)sql";

class CsvExport : public ::testing::Test
{
protected:
    void SetUp() override { catalogue.connection().exec(kFixture); }

    TempDir dir;
    Catalogue catalogue{dir.path()};
};

} // namespace

TEST_F(CsvExport, WritesTheExactFormatFolderByFolderInNumberOrder)
{
    const QString file = dir.file(u"holiday.csv"_s);
    QStringList folders;
    const cdk::ExportResult result =
        ExportVolume(catalogue, 1, file, [&](const QString &field) { folders << field; });

    EXPECT_EQ(result.lines, 4);
    EXPECT_EQ(result.volumeName, u"HOLIDAY"_s);
    EXPECT_EQ(folders, (QStringList{u"\\"_s, u"\\Docs"_s, u"\\Docs\\Old"_s}));
    EXPECT_EQ(cdk::test::ReadFile(file),
              QByteArray("a.txt,3,CBF43926,\\,25F9E794323B453885F5181F1B624D0B\r\n"
                         "\xC3\x9Cn\xC3\xAF"
                         "c\xC3\xB8"
                         "d\xC3\xA9 \xE2\x82\xAC.txt,7,89ABCDEF,\\,"
                         "00000000000000000000000000000000\r\n"
                         "report, final.txt,5000000000,12ABCD,\\Docs,00000000000000000000000000000000\r\n"
                         "empty.txt,0,0,\\Docs\\Old,D41D8CD98F00B204E9800998ECF8427E\r\n"));
}

TEST_F(CsvExport, FolderFieldsAreRelativeToTheTopFolderUnlessItIsShorterThanThreeCharacters)
{
    const struct
    {
        std::int64_t volume;
        QByteArray lines;
    } cases[] = {
        {2, "root.txt,1,1,\\,00000000000000000000000000000000\r\n"
            "h.txt,1,1,\\home,00000000000000000000000000000000\r\n"
            "u.txt,1,1,\\home\\u,00000000000000000000000000000000\r\n"},
        {3, "top.txt,1,1,\\,00000000000000000000000000000000\r\n"
            "p.jpg,1,1,\\Pics,00000000000000000000000000000000\r\n"},
        {4, "a.txt,1,1,\\a,00000000000000000000000000000000\r\n"
            "b.txt,1,1,\\a\\b,00000000000000000000000000000000\r\n"},
        {5, ""},
    };
    for (const auto &c : cases) {
        const QString file = dir.file(QStringLiteral("volume%1.csv").arg(c.volume));
        ExportVolume(catalogue, c.volume, file);
        EXPECT_EQ(cdk::test::ReadFile(file), c.lines) << "volume " << c.volume;
    }
}

TEST_F(CsvExport, AMissingVolumeOrAnUnwritableFileLeavesNoFileBehind)
{
    const QString file = dir.file(u"none.csv"_s);
    try {
        ExportVolume(catalogue, 99, file);
        FAIL() << "volume 99 does not exist";
    } catch (const cdk::DbError &error) {
        EXPECT_EQ(error.message(), u"Database error: Volume not found"_s);
    }
    EXPECT_FALSE(QFile::exists(file));

    EXPECT_THROW(ExportVolume(catalogue, 1, dir.file(u"no/such/folder/x.csv"_s)), cdk::IoError);
    EXPECT_FALSE(QFile::exists(dir.file(u"no/such/folder/x.csv"_s)));

    // An earlier file of the name is replaced only by a complete export.
    const QString earlier = dir.write(u"earlier.csv"_s, "old contents");
    ExportVolume(catalogue, 3, earlier);
    EXPECT_EQ(cdk::test::ReadFile(earlier),
              QByteArray("top.txt,1,1,\\,00000000000000000000000000000000\r\n"
                         "p.jpg,1,1,\\Pics,00000000000000000000000000000000\r\n"));
}
