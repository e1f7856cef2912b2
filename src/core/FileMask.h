#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace cdk {

// A file-name mask such as "*.jp*", "IMG_????.[jt]*" or "[!.]*", compiled once and then matched
// against many names: the catalogue search runs one mask over millions of them.
//
// The whole name must match. "*" takes any run of characters (none too), "?" exactly one, and a set
// "[...]" one character out of its characters and ranges ("a-z"); a set that begins with "!" takes one
// character that is not in the rest of it. The mask "*.*" alone takes every name, with a dot or
// without. Letters compare without regard to case, but only ASCII letters are folded: "é" and "É" are
// different characters. A character is a Unicode code point, so "?" takes one emoji although it is
// two UTF-16 units.
class FileMask final
{
public:
    // Throws cdk::Error "'<mask>' is an invalid mask at (<n>)" for a malformed set; n counts UTF-16
    // units from 1 and points at the culprit: the "-" that opens a set, the "]" that closes an empty
    // set, or the "[" of a set that is never closed.
    explicit FileMask(const QString &mask);

    // Allocates nothing, and costs at most (name length x mask length) steps whatever the mask.
    bool matches(QStringView name) const;
    // The same verdict for a name as the catalogue stores it (see core/NativeName.h): the bytes
    // are read as FromNativeName would read them, without making a QString of them.
    bool matchesStored(QByteArrayView name) const;

private:
    enum class Kind : unsigned char { Char, AnyChar, AnyRun, Set, NotSet };
    struct Token
    {
        Kind kind;
        char32_t ch;    // Char: the character, ASCII letters upper-cased
        unsigned first; // Set, NotSet: the set's ranges in m_ranges
        unsigned count;
    };
    struct Range
    {
        char32_t low;
        char32_t high;
    };

    // The masks most searches use, "*.ext", "*part*" and "start*" with ASCII characters only, come
    // down to a comparison of stored bytes: an ASCII byte of UTF-8 (or of a name that is not UTF-8)
    // is always a character of its own, so no name needs decoding for them.
    enum class Shape : unsigned char { General, EndsWith, Contains, StartsWith };
    void findShape();

    qsizetype compileSet(const QString &mask, qsizetype open, qsizetype next);
    bool inSet(const Token &token, char32_t c) const;
    bool matchesOne(const Token &token, char32_t c) const;
    template <typename Name> bool matchesName(const Name &name) const;

    std::vector<Token> m_tokens;
    std::vector<Range> m_ranges;
    Shape m_shape = Shape::General;
    QByteArray m_literal; // the ASCII characters of such a shape, letters upper-cased
};

// Several masks, a name matching any of them: what is left out while a volume is walked.
class FileMaskList final
{
public:
    FileMaskList() = default;
    // Throws cdk::Error as FileMask does for the first malformed mask, and for one with a line break.
    explicit FileMaskList(const QStringList &masks);

    bool matches(QStringView name) const;
    bool isEmpty() const { return m_compiled.empty(); }
    // The masks as given, in their order.
    const QStringList &masks() const { return m_masks; }

private:
    QStringList m_masks;
    std::vector<FileMask> m_compiled;
};

// Masks written on one line are separated by ";" (a ";" inside a set, "[;]", is part of its mask); blanks
// around each mask are dropped, and so are empty masks.
QStringList SplitMasks(const QString &line);
QString JoinMasks(const QStringList &masks);

} // namespace cdk
