/*
 * Tests the fixed list of recent folders. A scanned folder is pushed to the front, a chosen slot
 * is promoted or removed, and a slot holding only a single backslash counts as free. The helpers
 * put the named folders in the first slots and the free text in every other slot. They compare
 * lists as vectors of std::string, so a failure prints every slot.
 */
#include "duplicates/RecentFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using cdk::RecentFolders;

// The given folders in slots 1, 2, ..., the rest free.
RecentFolders Slots(std::initializer_list<const char *> folders)
{
    RecentFolders recent;
    // Every slot starts free, so the slots after the given folders read as free in the expected
    // lists too.
    recent.fill(cdk::FreeSlotText());
    std::size_t i = 0;
    for (const char *folder : folders)
        recent[i++] = QString::fromUtf8(folder);
    return recent;
}

// Index 0 gets /f<from>, index 1 gets /f<from+1>, and so on up to /f<to>. Numbered(1, 10) fills
// all ten slots, which the full-list and removal cases rely on.
RecentFolders Numbered(int from, int to)
{
    RecentFolders recent;
    recent.fill(cdk::FreeSlotText());
    for (int n = from; n <= to; ++n)
        recent[n - from] = QStringLiteral("/f%1").arg(n);
    return recent;
}

std::vector<std::string> Texts(const RecentFolders &recent)
{
    std::vector<std::string> texts;
    for (const QString &slot : recent)
        texts.push_back(slot.toStdString());
    return texts;
}

TEST(RecentFolders, AScannedFolderGoesToTheFrontAndLeavesItsOldPlace)
{
    struct Case
    {
        RecentFolders before;
        const char *folder;
        RecentFolders after;
    };
    RecentFolders full = Numbered(1, 10);
    // Pushing a new folder onto a full list: /new takes slot one, the others move down, and /f10
    // falls off the end.
    RecentFolders fullWithNew = Numbered(0, 9);
    fullWithNew[0] = QStringLiteral("/new");
    // Pushing the folder in the last slot: rotating it to the front gives /f10, /f1, ..., /f9, and
    // nothing is lost.
    RecentFolders fullWithTenFirst = Numbered(1, 10);
    std::rotate(fullWithTenFirst.begin(), fullWithTenFirst.end() - 1, fullWithTenFirst.end());
    // Matching is by exact text, so C:\Photos and c:\photos are two different folders and both
    // stay.
    const Case cases[] = {
        {Slots({"A", "B", "C"}), "C", Slots({"C", "A", "B"})},
        {Slots({"A", "B", "C"}), "D", Slots({"D", "A", "B", "C"})},
        {Slots({"A", "B", "C"}), "A", Slots({"A", "B", "C"})},
        {Slots({"A", "B", "C", "D", "E"}), "D", Slots({"D", "A", "B", "C", "E"})},
        {Slots({}), "A", Slots({"A"})},
        {full, "/new", fullWithNew},
        {full, "/f10", fullWithTenFirst},
        {Slots({"C:\\Photos"}), "c:\\photos", Slots({"c:\\photos", "C:\\Photos"})},
        // A list edited by hand may hold a folder twice: the last copy is the one that goes.
        {Slots({"A", "B", "A"}), "A", Slots({"A", "A", "B"})},
    };
    for (const Case &c : cases) {
        RecentFolders recent = c.before;
        cdk::PushRecentFolder(recent, QString::fromUtf8(c.folder));
        EXPECT_EQ(Texts(recent), Texts(c.after)) << "scanning " << c.folder;
    }
}

TEST(RecentFolders, PushingAFolderTakenFromTheListItselfWorks)
{
    RecentFolders recent = Slots({"A", "B", "C"});
    // The argument is a reference into the very slots the push rewrites. The expected order shows
    // the pushed text still arrives whole in slot one.
    cdk::PushRecentFolder(recent, recent[2]);
    EXPECT_EQ(Texts(recent), Texts(Slots({"C", "A", "B"})));
}

TEST(RecentFolders, APromotedSlotMovesToTheFront)
{
    RecentFolders recent = Slots({"A", "B", "C", "D"});
    // Slot numbers are counted from one here, so slot 3 is C.
    cdk::PromoteRecentFolder(recent, 3);
    EXPECT_EQ(Texts(recent), Texts(Slots({"C", "A", "B", "D"})));
}

TEST(RecentFolders, RemovingASlotClosesTheGapAndFreesSlotTen)
{
    RecentFolders recent = Numbered(1, 10);
    // Removing slot 3 (/f3) moves /f4 to /f10 up one place and frees the last slot.
    cdk::RemoveRecentFolder(recent, 3);
    RecentFolders expected = Slots({"/f1", "/f2", "/f4", "/f5", "/f6", "/f7", "/f8", "/f9", "/f10"});
    EXPECT_EQ(Texts(recent), Texts(expected));

    // After that shift, slot 9 holds /f10; removing it frees slot 9 as well, and slot 10 stays
    // free.
    cdk::RemoveRecentFolder(recent, 9);
    expected[8] = cdk::FreeSlotText();
    EXPECT_EQ(Texts(recent), Texts(expected));

    RecentFolders one = Slots({"A"});
    // Removing the only folder leaves every slot free.
    cdk::RemoveRecentFolder(one, 1);
    EXPECT_EQ(Texts(one), Texts(Slots({})));
}

TEST(RecentFolders, OnlyASingleBackslashIsAFreeSlot)
{
    EXPECT_TRUE(cdk::IsFreeSlot(QStringLiteral("\\")));
    // Neither an empty text, a doubled backslash nor a slash counts as free.
    EXPECT_FALSE(cdk::IsFreeSlot(QString()));
    EXPECT_FALSE(cdk::IsFreeSlot(QStringLiteral("\\\\")));
    EXPECT_FALSE(cdk::IsFreeSlot(QStringLiteral("/")));
}

} // namespace
