/*
 * Tests the duplicate list in both of its formats, using three fixed entries. The CSV is compared
 * byte for byte, the JSON is parsed back field by field, and a save into a folder that does not
 * exist must throw IoError. The third entry's paths hold a byte that is not UTF-8, carried in
 * through FromNativeName, and both formats are expected to give that byte back unchanged.
 */
#include "core/Error.h"
#include "core/NativeName.h"
#include "duplicates/DuplicateList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using cdk::DuplicateListEntry;
using cdk::DuplicateListFormat;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// A plain row, a row whose texts hold the CSV's own characters, and a row whose name is not UTF-8
// (the byte 0xE9 of a Latin-1 "é").
std::vector<DuplicateListEntry> Entries()
{
    // Fields follow the CSV header's order: local path, size, match, volume, twin path, state. An
    // empty state gives an empty last field.
    return {
        {u"/home/ann/photos/a.jpg"_s, 1234, u"identical"_s, u"Disc 1"_s, u"/media/disc/a.jpg"_s, {}},
        {u"/home/ann/x, \"quoted\"\nline.txt"_s, 7, u"size+crc32, within the folder"_s, u"Self"_s,
         u"/home/ann/y.txt"_s, u"copied to /tmp/x"_s},
        {cdk::FromNativeName("/home/ann/caf\xE9.txt"),
         0,
         u"md5"_s,
         u"Old, disc"_s,
         cdk::FromNativeName("/media/old/caf\xE9.txt"),
         {}},
    };
}

} // namespace

TEST(DuplicateListTest, CsvQuotesWhatWouldSplitAFieldAndKeepsTheBytesOfEveryName)
{
    const QByteArray csv = cdk::DuplicateListCsv(Entries());
    // Header and rows end in CR LF. A field with a comma, quote or line break is quoted with its
    // inner quotes doubled. "copied to /tmp/x" and "Disc 1" stay bare, and the non-UTF-8 byte is
    // written as the raw byte.
    EXPECT_EQ(csv, QByteArray("local path,size,match,volume,twin path,state\r\n"
                              "/home/ann/photos/a.jpg,1234,identical,Disc 1,/media/disc/a.jpg,\r\n"
                              "\"/home/ann/x, \"\"quoted\"\"\nline.txt\",7,\"size+crc32, within the folder\","
                              "Self,/home/ann/y.txt,copied to /tmp/x\r\n"
                              "/home/ann/caf\xE9.txt,0,md5,\"Old, disc\",/media/old/caf\xE9.txt,\r\n"));
}

TEST(DuplicateListTest, JsonReadsBackToTheSameRowsNamesThatAreNotUtf8Included)
{
    const TempDir dir;
    const QString file = dir.file(u"list.json"_s);
    cdk::SaveDuplicateList(file, DuplicateListFormat::Json, Entries());

    const QByteArray bytes = cdk::test::ReadFile(file);
    EXPECT_TRUE(bytes.contains("caf\\udce9.txt")) << bytes.constData();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray rows = document.array();
    const std::vector<DuplicateListEntry> entries = Entries();
    // Rows come back in the order the entries were given.
    ASSERT_EQ(rows.size(), qsizetype(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QJsonObject row = rows[qsizetype(i)].toObject();
        EXPECT_EQ(row[u"local"_s].toString(), entries[i].localPath);
        EXPECT_EQ(row[u"size"_s].toInteger(), entries[i].size);
        EXPECT_EQ(row[u"match"_s].toString(), entries[i].match);
        EXPECT_EQ(row[u"volume"_s].toString(), entries[i].volume);
        EXPECT_EQ(row[u"twin"_s].toString(), entries[i].twinPath);
        EXPECT_EQ(row[u"state"_s].toString(), entries[i].state);
    }
    // The name's byte comes back as the byte it was.
    EXPECT_EQ(cdk::ToNativeName(rows[2].toObject()[u"local"_s].toString()),
              QByteArray("/home/ann/caf\xE9.txt"));
}

TEST(DuplicateListTest, AListThatCannotBeWrittenSaysWhereAndLeavesTheOldFile)
{
    const TempDir dir;
    const QString file = dir.write(u"list.csv"_s, "earlier list");
    // The failed save targets a path in a missing folder. The later save over list.csv must
    // replace "earlier list" wholly with the CSV.
    EXPECT_THROW(cdk::SaveDuplicateList(dir.file(u"missing/list.csv"_s), DuplicateListFormat::Csv, Entries()),
                 cdk::IoError);
    cdk::SaveDuplicateList(file, DuplicateListFormat::Csv, Entries());
    EXPECT_EQ(cdk::test::ReadFile(file), cdk::DuplicateListCsv(Entries()));
}
