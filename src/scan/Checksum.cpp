/*
 * Computes a file's CRC32, and its MD5 when asked, in one pass. It also converts between an MD5
 * digest, the four signed integers it is stored as, and hexadecimal text. Checksummer keeps a CRC
 * register preset to all ones and, when asked, an MD5 context: update feeds both, crc32 inverts
 * the register, and md5 finishes a copy of the context. FileCrc32 and FileCrc32Md5 stream the
 * file's blocks through SumFile into update. The conversion functions use only their arguments.
 */
#include "scan/Checksum.h"

#include "platform/FileReader.h"

#include <QByteArray>

namespace cdk {
namespace {

// The value of a hexadecimal digit, or -1.
int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

std::int32_t SumFile(const QString &fileName, Checksummer &sums, std::int64_t knownSize)
{
    platform::ReadFileBlocks(
        fileName, [&sums](const std::uint8_t *data, std::size_t count) { sums.update(data, count); }, knownSize);
    // If ReadFileBlocks throws, the exception passes through here, so FileCrc32Md5 never reaches
    // its digest assignment.
    return sums.crc32();
}

} // namespace

Checksummer::Checksummer(bool withMd5) : m_withMd5(withMd5)
{
    if (m_withMd5)
        Md5Init(m_md5);
}

void Checksummer::update(const void *data, std::size_t count)
{
    m_crc = Crc32Update(m_crc, data, count);
    if (m_withMd5)
        Md5Update(m_md5, data, count);
}

std::int32_t Checksummer::crc32() const
{
    // Inverting finishes the CRC: an empty stream leaves the register at 0xFFFFFFFF, so its CRC is
    // 0.
    return static_cast<std::int32_t>(m_crc ^ 0xFFFFFFFFu);
}

Md5Digest Checksummer::md5() const
{
    Md5Digest digest{};
    // Without MD5 the digest stays all zeros.
    if (m_withMd5) {
        // Finishing a copy leaves this one open for more data.
        Md5Context finished = m_md5;
        Md5Final(digest, finished);
    }
    return digest;
}

std::int32_t FileCrc32(const QString &fileName, std::int64_t knownSize)
{
    Checksummer sums(false);
    return SumFile(fileName, sums, knownSize);
}

std::int32_t FileCrc32Md5(const QString &fileName, Md5Digest &digest, std::int64_t knownSize)
{
    Checksummer sums(true);
    const std::int32_t crc = SumFile(fileName, sums, knownSize);
    digest = sums.md5();
    return crc;
}

std::array<std::int32_t, 4> Md5ToStored(const Md5Digest &digest)
{
    std::array<std::int32_t, 4> stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b)
            word |= std::uint32_t{digest[4 * i + b]} << (8 * b);
        stored[i] = static_cast<std::int32_t>(word);
    }
    return stored;
}

Md5Digest StoredToMd5(std::int32_t md51, std::int32_t md52, std::int32_t md53, std::int32_t md54)
{
    const std::array<std::int32_t, 4> stored = {md51, md52, md53, md54};
    Md5Digest digest{};
    for (std::size_t i = 0; i < stored.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(stored[i]) >> (8 * b));
    return digest;
}

QString Md5ToHex(std::int32_t md51, std::int32_t md52, std::int32_t md53, std::int32_t md54)
{
    const Md5Digest digest = StoredToMd5(md51, md52, md53, md54);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest.data()), digest.size()).toHex().toUpper());
}

void HexToMd5(const QString &text, Md5Digest &digest)
{
    for (std::size_t k = 0; k < digest.size(); ++k) {
        const qsizetype at = static_cast<qsizetype>(2 * k);
        // With 31 characters, k = 15 gives at = 30 and at + 1 = 31, so byte 15 stays unchanged.
        if (at + 1 >= text.size())
            return;
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0)
            return;
        digest[k] = static_cast<std::uint8_t>(high << 4 | low);
    }
}

bool HexToBytes(const QString &text, void *buffer, int count)
{
    QByteArray digits;
    for (const QChar c : text)
        if (const int value = HexValue(c); value >= 0)
            digits.append(static_cast<char>(value));
    if (count < 0 || digits.size() / 2 != count)
        return false;
    auto *bytes = static_cast<std::uint8_t *>(buffer);
    // Reversed placement: for text "12345678" and count 4, pair "12" lands in byte 3 and "78" in
    // byte 0.
    for (int j = 0; j < count; ++j)
        bytes[count - 1 - j] = static_cast<std::uint8_t>(digits[2 * j] << 4 | digits[2 * j + 1]);
    return true;
}

QString Crc32DisplayText(std::int32_t stored)
{
    // A stored value of 255 gives "FF", padded to six blanks then "FF"; a stored -1 gives
    // "FFFFFFFF".
    return Crc32ExportText(stored).rightJustified(8, QLatin1Char(' '));
}

QString Crc32ExportText(std::int32_t stored)
{
    return QString::number(static_cast<std::uint32_t>(stored), 16).toUpper();
}

} // namespace cdk
