// Feeds arbitrary bytes to what reads one line of a CSV volume file: the UTF-8 check that picks the
// decoding, the decoding itself and the line parser. Beyond never crashing or hanging:
//   - the UTF-8 check says "valid" exactly when Qt's decoder takes the bytes back and forth unchanged,
//     whether the bytes come in one piece or two;
//   - the parser's fields are pieces of the line where the line format puts them.
//
// Input: byte 0 picks the separator (low bits) and whether the line is raw UTF-16 units (reaching lone
// surrogates) or decoded bytes (high bit), byte 1 where the UTF-8 check splits its input; the rest is
// the line.

#include "exchange/CsvImport.h"
#include "exchange/TextDecoding.h"

#include <QString>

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

void CheckParse(const QString &line, QChar separator)
{
    const cdk::ParsedLine parsed = cdk::ParseCsvLine(line, separator);
    using V = cdk::ParsedLine::Verdict;
    if (parsed.verdict == V::NoFileType) {
        Check(parsed.name.isEmpty());
        return;
    }
    // The name is never empty and ends where a separator followed by a digit begins.
    const qsizetype n = parsed.name.size();
    Check(n > 0 && line.startsWith(parsed.name));
    Check(n + 1 < line.size() && line[n] == separator && IsDigit(line[n + 1]));
    // No separator followed by a digit lies within the name (beyond its first character).
    for (qsizetype i = 1; i + 1 < n; ++i)
        Check(!(parsed.name[i] == separator && IsDigit(parsed.name[i + 1])));
    if (parsed.verdict == V::Rejected)
        return;

    Check(parsed.size >= 0);
    Check(line.mid(n + 1).startsWith(QString::number(parsed.size)) || line.at(n + 1) == u'0');
    Check(parsed.folder == QStringLiteral("\\") || parsed.folder.contains(u'\\'));
    Check(parsed.folder == QStringLiteral("\\") || !parsed.folder.contains(separator));
    Check(line.endsWith(parsed.description));
    if (parsed.md5 != std::array<std::int32_t, 4>{})
        Check(parsed.folder != QStringLiteral("\\") || line.contains(QStringLiteral("\\") + separator));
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
