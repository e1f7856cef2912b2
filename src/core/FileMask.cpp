#include "core/FileMask.h"

#include "core/Error.h"
#include "core/NativeName.h"

namespace cdk {
namespace {

// A lone surrogate stands for itself, so a broken name still compares exactly.
char32_t NextCodePoint(QStringView text, qsizetype &i)
{
    const char16_t unit = text[i++].unicode();
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
        return QChar::surrogateToUcs4(unit, text[i++].unicode());
    return unit;
}

// The two forms of a name the matcher reads, a character at a time.
struct TextName
{
    QStringView text;
    qsizetype size() const { return text.size(); }
    char32_t next(qsizetype &i) const { return NextCodePoint(text, i); }
};

struct StoredName
{
    const std::uint8_t *bytes;
    qsizetype length;
    qsizetype size() const { return length; }
    char32_t next(qsizetype &i) const { return NextNativeCharacter(bytes, length, i); }
};

char32_t UpperAscii(char32_t c)
{
    return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
}

char32_t OtherAsciiCase(char32_t c)
{
    if (c >= U'a' && c <= U'z')
        return c - (U'a' - U'A');
    if (c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    return c;
}

[[noreturn]] void ThrowInvalid(const QString &mask, qsizetype index)
{
    // One pass of arg(): a "%1" inside the mask itself stays as it is.
    throw Error(QStringLiteral("'%1' is an invalid mask at (%2)").arg(mask, QString::number(index + 1)));
}

} // namespace

FileMask::FileMask(const QString &mask)
{
    // Where masks come from, "*.*" has always meant "every file", names without a dot included.
    if (mask == QLatin1String("*.*")) {
        m_tokens.push_back({Kind::AnyRun, 0, 0, 0});
        return;
    }
    qsizetype i = 0;
    while (i < mask.size()) {
        const qsizetype at = i;
        const char32_t c = NextCodePoint(mask, i);
        if (c == U'*') {
            // "**" means what "*" means; keeping one leaves fewer places for the matcher to return to.
            if (m_tokens.empty() || m_tokens.back().kind != Kind::AnyRun)
                m_tokens.push_back({Kind::AnyRun, 0, 0, 0});
        } else if (c == U'?') {
            m_tokens.push_back({Kind::AnyChar, 0, 0, 0});
        } else if (c == U'[') {
            i = compileSet(mask, at, i);
        } else {
            m_tokens.push_back({Kind::Char, UpperAscii(c), 0, 0});
        }
    }
    findShape();
}

void FileMask::findShape()
{
    const bool starFirst = !m_tokens.empty() && m_tokens.front().kind == Kind::AnyRun;
    const bool starLast = m_tokens.size() > 1 && m_tokens.back().kind == Kind::AnyRun;
    const std::size_t first = starFirst ? 1 : 0;
    const std::size_t end = m_tokens.size() - (starLast ? 1 : 0);
    if (first >= end || (!starFirst && !starLast))
        return;
    QByteArray literal;
    for (std::size_t t = first; t < end; ++t) {
        if (m_tokens[t].kind != Kind::Char || m_tokens[t].ch >= 0x80)
            return;
        literal += char(m_tokens[t].ch);
    }
    m_literal = literal;
    m_shape = !starFirst ? Shape::StartsWith : starLast ? Shape::Contains : Shape::EndsWith;
}

qsizetype FileMask::compileSet(const QString &mask, qsizetype open, qsizetype next)
{
    Token token{Kind::Set, 0, unsigned(m_ranges.size()), 0};
    qsizetype i = next;
    if (i < mask.size() && mask[i] == u'!') {
        token.kind = Kind::NotSet;
        ++i;
    }
    for (;;) {
        if (i == mask.size())
            ThrowInvalid(mask, open);
        const qsizetype at = i;
        const char32_t low = NextCodePoint(mask, i);
        const bool first = m_ranges.size() == token.first;
        if (low == U']') {
            if (first)
                ThrowInvalid(mask, at);
            break;
        }
        if (low == U'-' && first)
            ThrowInvalid(mask, at);
        char32_t high = low;
        // A "-" just before the closing "]" is the character itself, not half a range.
        if (i + 1 < mask.size() && mask[i] == u'-' && mask[i + 1] != u']') {
            ++i;
            high = NextCodePoint(mask, i);
        }
        // A range written backwards ("z-a") holds nothing, as a loop from z up to a would.
        m_ranges.push_back({low, high});
    }
    token.count = unsigned(m_ranges.size()) - token.first;
    m_tokens.push_back(token);
    return i;
}

bool FileMask::inSet(const Token &token, char32_t c) const
{
    const auto holds = [&](char32_t x) {
        for (unsigned r = token.first; r < token.first + token.count; ++r) {
            if (m_ranges[r].low <= x && x <= m_ranges[r].high)
                return true;
        }
        return false;
    };
    const char32_t other = OtherAsciiCase(c);
    return holds(c) || (other != c && holds(other));
}

// Inline: it runs for every character of every name a scan looks at, and a call costs a third of it.
inline bool FileMask::matchesOne(const Token &token, char32_t c) const
{
    switch (token.kind) {
    case Kind::Char:
        return UpperAscii(c) == token.ch;
    case Kind::AnyChar:
        return true;
    case Kind::Set:
        return inSet(token, c);
    case Kind::NotSet:
        return !inSet(token, c);
    case Kind::AnyRun:
        break;
    }
    return false;
}

template <typename Name> bool FileMask::matchesName(const Name &name) const
{
    // Greedy matching that returns only to the most recent "*": when what follows it fails, that star
    // takes one more character and the rest is tried again from there. An earlier star never needs
    // to take more, because the later one can absorb whatever it would have, so "*a*a*a*b" over a long
    // name costs name x mask steps at worst instead of growing with every star.
    const std::size_t tokens = m_tokens.size();
    std::size_t t = 0;
    qsizetype n = 0;
    bool afterStar = false;
    std::size_t restart = 0; // the token after the most recent star
    qsizetype starTaken = 0; // where the characters that star has taken end
    while (n < name.size()) {
        if (t < tokens && m_tokens[t].kind == Kind::AnyRun) {
            restart = ++t;
            starTaken = n;
            afterStar = true;
            if (t == tokens)
                return true;
            continue;
        }
        qsizetype next = n;
        const char32_t c = name.next(next);
        if (t < tokens && matchesOne(m_tokens[t], c)) {
            ++t;
            n = next;
            continue;
        }
        if (!afterStar)
            return false;
        name.next(starTaken);
        n = starTaken;
        t = restart;
    }
    while (t < tokens && m_tokens[t].kind == Kind::AnyRun)
        ++t;
    return t == tokens;
}

bool FileMask::matches(QStringView name) const
{
    return matchesName(TextName{name});
}

bool FileMask::matchesStored(QByteArrayView name) const
{
    const qsizetype length = m_literal.size();
    // The bytes from `at` are the literal, ASCII letters in either case.
    const auto literalAt = [&](qsizetype at) {
        for (qsizetype k = 0; k < length; ++k) {
            if (char32_t(UpperAscii(std::uint8_t(name[at + k]))) != char32_t(std::uint8_t(m_literal[k])))
                return false;
        }
        return true;
    };
    switch (m_shape) {
    case Shape::EndsWith:
        return name.size() >= length && literalAt(name.size() - length);
    case Shape::StartsWith:
        return name.size() >= length && literalAt(0);
    case Shape::Contains:
        for (qsizetype at = 0; at + length <= name.size(); ++at) {
            if (literalAt(at))
                return true;
        }
        return false;
    case Shape::General:
        break;
    }
    return matchesName(StoredName{reinterpret_cast<const std::uint8_t *>(name.data()), name.size()});
}

FileMaskList::FileMaskList(const QStringList &masks) : m_masks(masks)
{
    m_compiled.reserve(std::size_t(masks.size()));
    for (const QString &mask : masks) {
        // Lists are kept a mask a line; a name with a line break is left out with "*" or "?" in its place.
        if (mask.contains(QLatin1Char('\n')))
            throw Error(QStringLiteral("'%1' is an invalid mask: it holds a line break").arg(mask));
        m_compiled.emplace_back(mask);
    }
}

bool FileMaskList::matches(QStringView name) const
{
    for (const FileMask &mask : m_compiled) {
        if (mask.matches(name))
            return true;
    }
    return false;
}

QStringList SplitMasks(const QString &line)
{
    QStringList masks;
    QString mask;
    bool inSet = false;
    const auto finish = [&] {
        const QString trimmed = mask.trimmed();
        if (!trimmed.isEmpty())
            masks << trimmed;
        mask.clear();
    };
    for (const QChar c : line) {
        if (c == QLatin1Char(';') && !inSet) {
            finish();
            continue;
        }
        if (c == QLatin1Char('[') && !inSet)
            inSet = true;
        else if (c == QLatin1Char(']') && inSet)
            inSet = false;
        mask += c;
    }
    finish();
    return masks;
}

QString JoinMasks(const QStringList &masks)
{
    return masks.join(QLatin1Char(';'));
}

} // namespace cdk
