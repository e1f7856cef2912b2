#include "core/NativeName.h"
#include "core/NaturalOrder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

using cdk::NaturalCompare;
using namespace Qt::StringLiterals;

namespace {

int Sign(int value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

} // namespace

TEST(NaturalOrder, ComparesNumbersByValueAndLettersWithoutCase)
{
    const struct
    {
        QString a;
        QString b;
        int order; // of a against b
    } cases[] = {
        {u"file2"_s, u"file10"_s, -1},
        {u"file10"_s, u"file9"_s, 1},
        {u"File2"_s, u"file10"_s, -1},          // case does not decide against a number
        {u"a.txt"_s, u"A.TXT"_s, 0},             // case alone: equal, the caller breaks the tie
        {u"file02"_s, u"file2"_s, 0},            // leading zeros alone: equal too
        {u"file002x"_s, u"file2y"_s, -1},        // ... and the rest decides
        {u"x9"_s, u"x00010"_s, -1},
        {u"file"_s, u"file1"_s, -1},             // a beginning comes first
        {u"file1"_s, u"file1a"_s, -1},
        {u"1"_s, u"a"_s, -1},                    // a number sorts where "0" would: before letters
        {u"1"_s, u"-"_s, 1},                     // ... and after "-" (0x2D)
        {u"a1b"_s, u"a1-"_s, 1},
        {u"v1.10"_s, u"v1.9"_s, 1},
        {u"99999999999999999999999"_s, u"100000000000000000000000"_s, -1}, // past 64 bits
        {u"\u00c9t\u00e9"_s, u"\u00e9T\u00c9"_s, 0}, // letters beyond ASCII fold too
        {u"\u00e9"_s, u"f"_s, 1},                // by code point, after the ASCII letters
        {QString(), u"a"_s, -1},
        {QString(), QString(), 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sign(NaturalCompare(c.a, c.b)), c.order) << c.a.toStdString() << " vs " << c.b.toStdString();
        EXPECT_EQ(Sign(NaturalCompare(c.b, c.a)), -c.order) << c.b.toStdString() << " vs " << c.a.toStdString();
    }
}

TEST(NaturalOrder, SortsAFolderAsAPersonReadsIt)
{
    QStringList names{u"img10.jpg"_s, u"IMG9.jpg"_s, u"img1.jpg"_s, u"readme"_s, u"img100.jpg"_s,
                      u"Img2.jpg"_s,  u"10 songs"_s, u"9 songs"_s, u"a"_s};
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return NaturalCompare(a, b) < 0; });
    EXPECT_EQ(names, (QStringList{u"9 songs"_s, u"10 songs"_s, u"a"_s, u"img1.jpg"_s, u"Img2.jpg"_s, u"IMG9.jpg"_s,
                                  u"img10.jpg"_s, u"img100.jpg"_s, u"readme"_s}));
}

TEST(NaturalOrder, NamesThatAreNotUtf8CompareByTheirBytesWithoutEndingEarly)
{
    // A byte that is no UTF-8 is carried as one character; a name holding one still compares whole.
    const QString latin1 = cdk::FromNativeName("caf\xe9 2");
    const QString later = cdk::FromNativeName("caf\xe9 10");
    EXPECT_LT(NaturalCompare(latin1, later), 0);
    EXPECT_EQ(NaturalCompare(latin1, latin1), 0);
    EXPECT_NE(NaturalCompare(latin1, u"caf"_s), 0);
}
