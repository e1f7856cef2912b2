// Feeds arbitrary bytes to what reads one line of a CSV volume file: the UTF-8 check that picks the
// decoding, the decoding itself and the line parser. Beyond never crashing or hanging:
//   - the UTF-8 check says "valid" exactly when Qt's decoder takes the bytes back and forth unchanged,
//     whether the bytes come in one piece or two;
//   - the line parser agrees field by field with a slow reading of the line rule written as it is worded.
//
// Input: byte 0 picks the separator (low bits), whether more lines may follow (bit 2) and whether the
// line is raw UTF-16 units (reaching lone surrogates) or decoded bytes (high bit), byte 1 where the
// UTF-8 check splits its input; the rest is the line, line breaks and all (a quoted field may span
// them).

#include "core/NativeName.h"
#include "exchange/CsvImport.h"
#include "exchange/TextDecoding.h"
#include "scan/Checksum.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

void CheckDecoding(const QByteArray &bytes, std::size_t split)
{
    cdk::Utf8Validator whole;
    whole.feed(bytes.constData(), bytes.size());
    cdk::Utf8Validator pieces;
    const qsizetype cut = qsizetype(split % std::size_t(bytes.size() + 1));
    pieces.feed(bytes.constData(), cut);
    pieces.feed(bytes.constData() + cut, bytes.size() - cut);
    Check(whole.isValid() == pieces.isValid());
    Check(whole.isValid() == (QString::fromUtf8(bytes).toUtf8() == bytes));

    // UTF-8 keeps every byte, as file names keep theirs.
    Check(cdk::ToNativeName(cdk::Decode(bytes, cdk::TextEncoding::Utf8)) == bytes);
    // Windows-1252 gives one character per byte, whatever the bytes.
    Check(cdk::Decode(bytes, cdk::TextEncoding::Windows1252).size() == bytes.size());
}

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The line rule as it is worded, with positions counted from 1 and nothing clever: the parser must
// agree with it on every line.
cdk::ParsedLine Reference(const QString &line, QChar separator, bool more)
{
    using V = cdk::ParsedLine::Verdict;
    const qsizetype n = line.size();
    const auto at = [&](qsizetype position) {
        return position >= 1 && position <= n ? line[position - 1] : QChar();
    };
    // The position of the first line break at or after `from`, or n + 1: plain fields stop there.
    const auto lineBreak = [&](qsizetype from) {
        for (qsizetype position = from; position <= n; ++position)
            if (at(position) == u'\n' || at(position) == u'\r')
                return position;
        return n + 1;
    };
    qsizetype e = lineBreak(1);
    const auto nextSeparator = [&](qsizetype after) -> qsizetype {
        for (qsizetype position = after + 1; position < e; ++position)
            if (at(position) == separator)
                return position;
        return 0;
    };
    // A size follows the separator at s: a digit, or "-", digits and a separator.
    const auto sizeFollows = [&](qsizetype s) {
        if (IsDigit(at(s + 1)))
            return true;
        if (at(s + 1) != u'-' || s + 1 >= e)
            return false;
        qsizetype k = s + 2;
        while (k < e && IsDigit(at(k)))
            ++k;
        return k > s + 2 && k < e && at(k) == separator;
    };
    // The quoted field opening at `start`: 1 quoted (value, separator position in `close`), 0 plain,
    // -1 open.
    const auto quotedField = [&](qsizetype start, QString &value, qsizetype &close) {
        if (at(start) != u'"' || start > n)
            return 0;
        value.clear();
        for (qsizetype position = start + 1; position <= n; ++position) {
            if (at(position) != u'"') {
                value += at(position);
            } else if (at(position + 1) == u'"') {
                value += u'"';
                ++position;
            } else {
                if (at(position + 1) != separator || position + 1 > n)
                    return 0;
                close = position + 1;
                return 1;
            }
        }
        return more ? -1 : 0;
    };

    cdk::ParsedLine parsed;
    qsizetype s = 0;
    QString name;
    const int nameQuoting = quotedField(1, name, s);
    if (nameQuoting < 0) {
        parsed.verdict = V::Open;
        return parsed;
    }
    if (nameQuoting == 1 && [&] {
            e = lineBreak(s);
            return sizeFollows(s);
        }()) {
        parsed.name = name;
    } else {
        e = lineBreak(1);
        qsizetype p = 1;
        for (;;) {
            s = nextSeparator(p);
            if (s == 0) {
                parsed.length = e - 1;
                return parsed;
            }
            if (sizeFollows(s))
                break;
            p = s;
        }
        parsed.name = line.left(s - 1);
    }
    parsed.verdict = V::Rejected;
    parsed.length = e - 1;
    const qsizetype q = nextSeparator(s);
    if (q == 0)
        return parsed;
    QString sizeText = line.mid(s, q - s - 1);
    const bool negative = sizeText.startsWith(u'-');
    if (negative)
        sizeText.remove(0, 1);
    const bool digitsOnly = !sizeText.isEmpty() && std::all_of(sizeText.begin(), sizeText.end(), IsDigit);
    bool ok = false;
    const qlonglong size = sizeText.toLongLong(&ok);
    if (!digitsOnly || !ok || (negative && size > 2147483648))
        return parsed;
    parsed.verdict = V::Accepted;
    parsed.size = negative && size != 0 ? 4294967296 - size : size;
    parsed.folder = QStringLiteral("\\");
    const qsizetype r = IsHexDigit(at(q + 1)) && q + 1 < e ? nextSeparator(q) : 0;
    if (r == 0) {
        parsed.description = line.mid(q, e - q - 1);
        return parsed;
    }
    QString crcText = line.mid(q, r - q - 1);
    const auto digits = std::count_if(crcText.begin(), crcText.end(), IsHexDigit);
    if (digits >= 1 && digits <= 7)
        crcText.prepend(QString(8 - digits, u'0'));
    std::int32_t crc = 0;
    if (!cdk::HexToBytes(crcText, &crc, 4))
        crc = 0;
    parsed.crc32 = crc;

    const qsizetype plainEnd = e;
    qsizetype f = 0;
    QString folder;
    const int folderQuoting = quotedField(r + 1, folder, f);
    if (folderQuoting < 0) {
        parsed = cdk::ParsedLine();
        parsed.verdict = V::Open;
        return parsed;
    }
    if (folderQuoting == 1 && folder.contains(u'\\')) {
        parsed.folderQuoted = true;
        e = lineBreak(f);
    } else {
        e = plainEnd;
        f = nextSeparator(r);
        folder = f == 0 ? QString() : line.mid(r, f - r - 1);
    }
    parsed.length = e - 1;
    if (!folder.contains(u'\\')) {
        parsed.description = line.mid(r, e - r - 1);
        return parsed;
    }
    parsed.folder = folder;
    const QString rest = line.mid(f, e - f - 1);
    if (rest.size() >= 32 && std::all_of(rest.begin(), rest.begin() + 32, IsHexDigit)) {
        cdk::Md5Digest digest{};
        cdk::HexToMd5(rest.left(32), digest);
        parsed.md5 = cdk::Md5ToStored(digest);
        parsed.description = rest.mid(32);
    } else {
        parsed.description = rest;
    }
    return parsed;
}

void CheckParse(const QString &line, QChar separator, bool more)
{
    const cdk::ParsedLine parsed = cdk::ParseCsvLine(line, separator, more);
    const cdk::ParsedLine expected = Reference(line, separator, more);
    Check(parsed.verdict == expected.verdict);
    Check(parsed.name == expected.name);
    if (parsed.verdict == cdk::ParsedLine::Verdict::Open)
        return;
    Check(parsed.length == expected.length);
    if (parsed.verdict != cdk::ParsedLine::Verdict::Accepted)
        return;
    Check(parsed.folderQuoted == expected.folderQuoted);
    Check(parsed.size == expected.size);
    Check(parsed.crc32 == expected.crc32);
    Check(parsed.folder == expected.folder);
    Check(parsed.md5 == expected.md5);
    Check(parsed.description == expected.description);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const QChar kSeparators[] = {u',', u';', u'\\', u'0'};
    const QChar separator = kSeparators[data[0] & 3];
    const bool utf16 = data[0] & 0x80;
    const bool more = data[0] & 0x04;
    const std::size_t split = data[1];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    CheckDecoding(bytes, split);
    if (utf16) {
        QString line;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            line.append(QChar(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8)));
        CheckParse(line, separator, more);
    } else {
        CheckParse(cdk::Decode(bytes, cdk::TextEncoding::Utf8), separator, more);
        CheckParse(cdk::Decode(bytes, cdk::TextEncoding::Windows1252), separator, more);
    }
    return 0;
}
