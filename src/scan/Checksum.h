#pragma once

#include "scan/Crc32.h"
#include "scan/Md5.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace cdk {

// The checksums of one stream of bytes, fed block by block: the CRC32 always, the MD5 on request.
class Checksummer final
{
public:
    explicit Checksummer(bool withMd5);

    void update(const void *data, std::size_t count);
    // The CRC32 of the bytes so far in its stored form: the unsigned value's bits as a signed integer.
    std::int32_t crc32() const;
    // The MD5 of the bytes so far; all zeros, the "no MD5" of the tables, when made without MD5.
    // Further updates may follow.
    Md5Digest md5() const;

private:
    bool m_withMd5;
    std::uint32_t m_crc = 0xFFFFFFFFu;
    Md5Context m_md5;
};

// The CRC32 of a whole file, in its stored form. Throws cdk::IoError when the file cannot be opened or
// read. `knownSize`: the size a folder listing gave, which spares a read (see ReadFileBlocks).
std::int32_t FileCrc32(const QString &fileName, std::int64_t knownSize = -1);
// The same CRC32 and the file's MD5 from one read. `digest` is written only when the whole file was
// read; on failure it keeps what the caller put there.
std::int32_t FileCrc32Md5(const QString &fileName, Md5Digest &digest, std::int64_t knownSize = -1);

// The stored form of an MD5 (MD51 to MD54): bytes 0-3, 4-7, 8-11 and 12-15 of the digest, each
// read as a little-endian signed integer.
std::array<std::int32_t, 4> Md5ToStored(const Md5Digest &digest);
Md5Digest StoredToMd5(std::int32_t md51, std::int32_t md52, std::int32_t md53, std::int32_t md54);

// The 32 upper-case hexadecimal digits of the digest held in MD51 to MD54, first byte first.
QString Md5ToHex(std::int32_t md51, std::int32_t md52, std::int32_t md53, std::int32_t md54);
// Reads digest byte k from characters 2k and 2k+1 (either case). Stops at the first pair that is not
// two hexadecimal digits, or is cut off by the end of the text; that byte and the later ones keep their
// values.
void HexToMd5(const QString &text, Md5Digest &digest);
// Keeps the hexadecimal digits of `text` and drops every other character. Unless there are exactly
// 2 * count or 2 * count + 1 digits, returns false and leaves `buffer` alone. Otherwise stores digit
// pair j (from 0) in byte count - 1 - j of `buffer`, so that with count 4 and a little-endian 32-bit
// integer as the buffer, the text is read as one number, first digit most significant; a ninth
// digit is ignored.
bool HexToBytes(const QString &text, void *buffer, int count);

// The CRC32 as the properties show it: upper-case hexadecimal without leading zeros, padded on the
// left with blanks to eight characters.
QString Crc32DisplayText(std::int32_t stored);
// The CRC32 as the export writes it: the same digits without padding.
QString Crc32ExportText(std::int32_t stored);

} // namespace cdk
