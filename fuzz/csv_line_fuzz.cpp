// Feeds arbitrary bytes to what reads one line of a CSV volume file: the UTF-8 check that picks the
// decoding, the decoding itself and the line parser. Beyond never crashing or hanging:
//   - the UTF-8 check says "valid" exactly when Qt's decoder takes the bytes back and forth unchanged,
//     whether the bytes come in one piece or two;
//   - the line parser agrees field by field with a slow reading of the line rule written as it is worded.
//
// Input: byte 0 picks the separator (low bits) and whether the line is raw UTF-16 units (reaching lone
// surrogates) or decoded bytes (high bit), byte 1 where the UTF-8 check splits its input; the rest is
// the line.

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

    // Windows-1252 gives one character per byte, whatever the bytes.
    Check(cdk::Decode(bytes, cdk::TextEncoding::Windows1252).size() == bytes.size());
}

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The line rule as it is worded, with positions counted from 1 and nothing clever: the parser must
// agree with it on every line.
cdk::ParsedLine Reference(const QString &line, QChar separator)
{
    using V = cdk::ParsedLine::Verdict;
    const auto at = [&](qsizetype position) { return position >= 1 && position <= line.size() ? line[position - 1] : QChar(); };
    const auto nextSeparator = [&](qsizetype after) -> qsizetype {
        for (qsizetype position = after + 1; position <= line.size(); ++position)
            if (at(position) == separator)
                return position;
        return 0;
    };
    cdk::ParsedLine parsed;
    qsizetype p = 1, s = 0;
    for (;;) {
        s = nextSeparator(p);
        if (s == 0)
            return parsed;
        if (IsDigit(at(s + 1)))
            break;
        p = s;
    }
    parsed.name = line.left(s - 1);
    parsed.verdict = V::Rejected;
    const qsizetype q = nextSeparator(s);
    if (q == 0)
        return parsed;
    const QString sizeText = line.mid(s, q - s - 1);
    const bool digitsOnly = !sizeText.isEmpty() && std::all_of(sizeText.begin(), sizeText.end(), IsDigit);
    bool ok = false;
    const qlonglong size = sizeText.toLongLong(&ok);
    if (!digitsOnly || !ok)
        return parsed;
    parsed.verdict = V::Accepted;
    parsed.size = size;
    parsed.folder = QStringLiteral("\\");
    const qsizetype r = IsHexDigit(at(q + 1)) ? nextSeparator(q) : 0;
    if (r == 0) {
        parsed.description = line.mid(q);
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
    const qsizetype f = nextSeparator(r);
    if (f == 0 || !line.mid(r, f - r - 1).contains(u'\\')) {
        parsed.description = line.mid(r);
        return parsed;
    }
    parsed.folder = line.mid(r, f - r - 1);
    const QString rest = line.mid(f);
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

void CheckParse(const QString &line, QChar separator)
{
    const cdk::ParsedLine parsed = cdk::ParseCsvLine(line, separator);
    const cdk::ParsedLine expected = Reference(line, separator);
    Check(parsed.verdict == expected.verdict);
    Check(parsed.name == expected.name);
    if (parsed.verdict != cdk::ParsedLine::Verdict::Accepted)
        return;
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
    const std::size_t split = data[1];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    CheckDecoding(bytes, split);
    if (utf16) {
        QString line;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            line.append(QChar(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8)));
        CheckParse(line, separator);
    } else {
        CheckParse(cdk::Decode(bytes, cdk::TextEncoding::Utf8), separator);
        CheckParse(cdk::Decode(bytes, cdk::TextEncoding::Windows1252), separator);
    }
    return 0;
}
