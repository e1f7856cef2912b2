/*
 * These tests check the program's CRC32 and MD5 code against zlib's crc32_z and OpenSSL's EVP MD5
 * on seeded random data, and against fixed known values for short inputs. Each CRC kernel must
 * match the table version for any starting register and at many lengths and alignments. Streamed
 * digests must equal one-shot ones however the input is split. File checksums go through
 * platform::ReadFileBlocks, and they must hold across block boundaries, symbolic links, failures,
 * threads and nested reads. The conversions between digests, their four signed stored numbers and
 * hexadecimal text must round trip.
 */
#include "core/Error.h"
#include "platform/FileReader.h"
#include "scan/Checksum.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cdk {
namespace {

// Each byte is the low 8 bits of one 64-bit draw, so a given seed always yields the same bytes;
// Qt::Uninitialized skips zero-filling, as every byte is overwritten.
QByteArray RandomBytes(std::mt19937_64 &rng, std::size_t count)
{
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

// The peers' values: zlib's CRC32 (stored form) and OpenSSL's MD5.
std::int32_t ZlibCrc(const QByteArray &bytes)
{
    // crc32_z started from 0 returns the finished CRC, inversions done inside zlib; the cast gives
    // the stored signed form, e.g. 0xCBF43926 becomes -873187034.
    return static_cast<std::int32_t>(
        crc32_z(0, reinterpret_cast<const Bytef *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

Md5Digest OpenSslMd5(const QByteArray &bytes)
{
    Md5Digest digest{};
    unsigned int size = 0;
    // EVP_Digest returns 1 on success; size is filled with the digest length, which is not
    // checked.
    EXPECT_EQ(EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest.data(), &size, EVP_md5(),
                         nullptr),
              1);
    return digest;
}

// The digest of the whole input in one update, through the program's own init, update and final.
Md5Digest Md5Of(const QByteArray &bytes)
{
    Md5Context context;
    Md5Init(context);
    Md5Update(context, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    Md5Digest digest{};
    Md5Final(digest, context);
    return digest;
}

// Going through the stored form tests Md5ToStored and Md5ToHex together.
QString Hex(const Md5Digest &digest)
{
    const auto stored = Md5ToStored(digest);
    return Md5ToHex(stored[0], stored[1], stored[2], stored[3]);
}

// The values every form must agree on for the usual test inputs.
struct KnownValue
{
    QByteArray input;
    // crc is the finished CRC; stored is the same 32 bits read as signed, e.g. 0xCBF43926 as
    // -873187034; crcText is the export form, without leading zeros.
    std::uint32_t crc;
    const char *crcText;
    std::int32_t stored;
    const char *md5;
    std::array<std::int32_t, 4> md5Stored;
};

// The empty input has CRC 0 and the MD5 of no bytes.
const KnownValue kKnown[] = {
    {QByteArray(), 0x0, "0", 0, "D41D8CD98F00B204E9800998ECF8427E", {-645128748, 78774415, -1744207639, 2118318316}},
    {QByteArrayLiteral("abc"), 0x352441C2, "352441C2", 891568578, "900150983CD24FB0D6963F7D28E17F72",
     {-1739587184, -1336946116, 2101319382, 1920983336}},
    {QByteArrayLiteral("123456789"), 0xCBF43926, "CBF43926", -873187034, "25F9E794323B453885F5181F1B624D0B",
     {-1796736731, 944061234, 521729413, 189620763}},
};

TEST(Checksum, KnownValuesInEveryForm)
{
    test::TempDir dir;
    for (const KnownValue &known : kKnown) {
        SCOPED_TRACE(known.input.toStdString());
        const QString path = dir.write(QStringLiteral("known"), known.input);
        const auto size = static_cast<std::size_t>(known.input.size());

        // Crc32Update works on the raw register, so the finished CRC takes an all-ones start and a
        // final inversion.
        EXPECT_EQ(Crc32Update(0xFFFFFFFFu, known.input.constData(), size) ^ 0xFFFFFFFFu, known.crc);
        // FileCrc32 returns the stored signed form, not the unsigned CRC.
        EXPECT_EQ(FileCrc32(path), known.stored);
        Md5Digest digest{};
        // One read of the file yields both the CRC, returned, and the digest, written into digest.
        EXPECT_EQ(FileCrc32Md5(path, digest), known.stored);
        EXPECT_EQ(Md5ToStored(digest), known.md5Stored);
        EXPECT_EQ(Md5ToHex(known.md5Stored[0], known.md5Stored[1], known.md5Stored[2], known.md5Stored[3]),
                  QLatin1String(known.md5));
        // Turning the stored numbers back into a digest must give the bytes FileCrc32Md5 produced.
        EXPECT_EQ(StoredToMd5(known.md5Stored[0], known.md5Stored[1], known.md5Stored[2], known.md5Stored[3]),
                  digest);
        Md5Digest parsed{};
        HexToMd5(QLatin1String(known.md5), parsed);
        EXPECT_EQ(parsed, digest);
        EXPECT_EQ(Crc32ExportText(known.stored), QLatin1String(known.crcText));
    }
}

TEST(Checksum, ReferenceTableEntries)
{
    // With a zero register, one byte b yields table entry b.
    const std::pair<std::uint8_t, std::uint32_t> entries[] = {
        {0, 0x00000000}, {1, 0x77073096}, {2, 0xEE0E612C}, {128, 0xEDB88320}, {255, 0x2D02EF8D}};
    // UpdateTable is the reference the kernels below are compared against.
    for (const auto &[index, value] : entries)
        EXPECT_EQ(crc32::UpdateTable(0, &index, 1), value) << int(index);
}

TEST(Checksum, AbsentDataOrNoBytesLeaveTheRegister)
{
    const char byte = 'x';
    // A null pointer with a non-zero length leaves the register untouched instead of reading.
    EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 10), 0x12345678u);
    EXPECT_EQ(Crc32Update(0x12345678u, &byte, 0), 0x12345678u);
}

struct Kernel
{
    // name labels the test instance; update has Crc32Update's signature; available says whether
    // this processor can run it.
    const char *name;
    std::uint32_t (*update)(std::uint32_t, const void *, std::size_t);
    bool (*available)();
};

// gtest finds PrintTo by argument-dependent lookup, so a failing instance prints the kernel's name
// rather than the struct's raw bytes.
void PrintTo(const Kernel &kernel, std::ostream *out)
{
    *out << kernel.name;
}

class CrcKernel : public testing::TestWithParam<Kernel>
{
};

TEST_P(CrcKernel, MatchesTheTableOnRandomBuffers)
{
    const Kernel &kernel = GetParam();
    if (!kernel.available())
        GTEST_SKIP() << kernel.name << " is not available on this processor";
    std::mt19937_64 rng(20240601);
    const QByteArray pool = RandomBytes(rng, 300'000);
    const auto check = [&](std::size_t offset, std::size_t length) {
        // Each check draws a new random starting register, so the kernels must agree for any
        // register, not only the all-ones start.
        const std::uint32_t reg = static_cast<std::uint32_t>(rng());
        const char *data = pool.constData() + offset;
        // ASSERT_EQ inside the lambda returns only from the lambda, so the loops go on after a
        // mismatch.
        ASSERT_EQ(kernel.update(reg, data, length), crc32::UpdateTable(reg, data, length))
            << "offset " << offset << ", length " << length;
    };
    // Every length across the thresholds and loop turns of every kernel, at shifting alignments.
    for (std::size_t length = 0; length <= 1100; ++length)
        check(length % 64, length);
    // Offsets below 64 plus lengths below 200000 stay inside the 300000-byte pool.
    for (int i = 0; i < 200; ++i)
        check(rng() % 64, rng() % 200'000);
}

// The last argument names each instance after its kernel, e.g.
// MatchesTheTableOnRandomBuffers/clmul; "best" is Crc32Update with whatever kernel it picks.
INSTANTIATE_TEST_SUITE_P(Kernels, CrcKernel,
                         testing::Values(Kernel{"slicing", crc32::UpdateSlicing, [] { return true; }},
                                         Kernel{"clmul", crc32::UpdateClmul, crc32::HasClmul},
                                         Kernel{"vpclmul", crc32::UpdateVpclmul, crc32::HasVpclmul},
                                         Kernel{"best", Crc32Update, [] { return true; }}),
                         [](const testing::TestParamInfo<Kernel> &info) { return std::string(info.param.name); });

TEST(Checksum, CrcAgreesWithZlibAcrossSplitUpdates)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 50; ++i) {
        const QByteArray bytes = RandomBytes(rng, rng() % 100'000);
        // The cut lies in [0, size); an empty buffer takes 0, since rng() % 0 would be undefined.
        const std::size_t cut = static_cast<std::size_t>(bytes.size()) == 0 ? 0 : rng() % bytes.size();
        // The register passes from the first call to the second without inversion; only the final
        // value is inverted.
        std::uint32_t reg = Crc32Update(0xFFFFFFFFu, bytes.constData(), cut);
        reg = Crc32Update(reg, bytes.constData() + cut, static_cast<std::size_t>(bytes.size()) - cut);
        EXPECT_EQ(static_cast<std::int32_t>(reg ^ 0xFFFFFFFFu), ZlibCrc(bytes));
    }
}

TEST(Checksum, Rfc1321Suite)
{
    const std::pair<QByteArray, const char *> suite[] = {
        {QByteArray(), "D41D8CD98F00B204E9800998ECF8427E"},
        {QByteArrayLiteral("a"), "0CC175B9C0F1B6A831C399E269772661"},
        {QByteArrayLiteral("abc"), "900150983CD24FB0D6963F7D28E17F72"},
        {QByteArrayLiteral("message digest"), "F96B697D7CB7938D525A2F31AAF161D0"},
        {QByteArrayLiteral("abcdefghijklmnopqrstuvwxyz"), "C3FCD3D76192E4007DFB496CCA67E13B"},
        {QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {QByteArrayLiteral("1234567890").repeated(8), "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto &[input, expected] : suite) {
        SCOPED_TRACE(input.toStdString());
        // The longest input here is 80 bytes, more than one 64-byte MD5 block.
        EXPECT_EQ(Hex(Md5Of(input)), QLatin1String(expected));
        // The same input fed one byte at a time goes through the context's block buffer.
        Md5Context context;
        Md5Init(context);
        for (const char c : input)
            Md5Update(context, &c, 1);
        Md5Digest digest{};
        Md5Final(digest, context);
        EXPECT_EQ(Hex(digest), QLatin1String(expected));
        EXPECT_EQ(context.state, (std::array<std::uint32_t, 4>{})) << "the context is cleared";
        // count is cleared as well as state.
        EXPECT_EQ(context.count, (std::array<std::uint32_t, 2>{}));
    }
}

TEST(Checksum, Md5AgreesWithOpenSslAcrossSplitUpdates)
{
    std::mt19937_64 rng(11);
    for (int i = 0; i < 60; ++i) {
        // Lengths around the 56-byte padding boundary as well as longer ones.
        const std::size_t length = i < 20 ? 50 + static_cast<std::size_t>(i) : rng() % 70'000;
        const QByteArray bytes = RandomBytes(rng, length);
        Md5Context context;
        Md5Init(context);
        for (std::size_t at = 0; at < length;) {
            // piece can be 0, so zero-length updates are fed too; the loop still ends, since a
            // later draw moves at forward.
            const std::size_t piece = std::min<std::size_t>(length - at, rng() % 200);
            Md5Update(context, bytes.constData() + at, piece);
            at += piece;
        }
        Md5Digest digest{};
        Md5Final(digest, context);
        EXPECT_EQ(digest, OpenSslMd5(bytes)) << "length " << length;
    }
}

TEST(Checksum, FilesAgreeWithZlibAndOpenSsl)
{
    test::TempDir dir;
    std::mt19937_64 rng(3);
    // Lengths on either side of 16384 and of platform::kReadBlockSize put the file's end just
    // before, on and after a block edge; 3 * kReadBlockSize + 5 ends with a short last block.
    std::vector<std::size_t> lengths = {0,     1,     16383, 16384, 16385, platform::kReadBlockSize - 1,
                                        platform::kReadBlockSize, platform::kReadBlockSize + 1,
                                        3 * platform::kReadBlockSize + 5};
    for (int i = 0; i < 6; ++i)
        lengths.push_back(rng() % 1'000'000);
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const QByteArray bytes = RandomBytes(rng, length);
        const QString path = dir.write(QStringLiteral("file.bin"), bytes);
        EXPECT_EQ(FileCrc32(path), ZlibCrc(bytes));
        Md5Digest digest{};
        EXPECT_EQ(FileCrc32Md5(path, digest), ZlibCrc(bytes));
        EXPECT_EQ(digest, OpenSslMd5(bytes));
    }
}

TEST(Checksum, SymbolicLinkIsFollowed)
{
    test::TempDir dir;
    const QString target = dir.write(QStringLiteral("target"), QByteArrayLiteral("123456789"));
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    // The link's CRC is that of the target's "123456789", in stored form.
    EXPECT_EQ(FileCrc32(link), -873187034);
}

TEST(Checksum, ChecksummerStreams)
{
    std::mt19937_64 rng(5);
    const QByteArray bytes = RandomBytes(rng, 100'000);
    // true makes the Checksummer keep an MD5 as well as the CRC; with false, md5 returns an
    // all-zero digest.
    Checksummer sums(true);
    sums.update(bytes.constData(), 33'333);
    // Read halfway, the digest covers only the first 33333 bytes fed.
    EXPECT_EQ(sums.md5(), OpenSslMd5(bytes.left(33'333)));
    sums.update(bytes.constData() + 33'333, static_cast<std::size_t>(bytes.size()) - 33'333);
    EXPECT_EQ(sums.crc32(), ZlibCrc(bytes));
    EXPECT_EQ(sums.md5(), OpenSslMd5(bytes)) << "reading the digest leaves the stream open";

    Checksummer crcOnly(false);
    crcOnly.update(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    EXPECT_EQ(crcOnly.crc32(), ZlibCrc(bytes));
    EXPECT_EQ(crcOnly.md5(), Md5Digest{});
}

TEST(Checksum, FailuresRaiseIoErrorAndKeepTheDigest)
{
    test::TempDir dir;
    // Each unreadable path must throw IoError from both functions, with the path in the message,
    // and must leave these bytes in the digest untouched.
    const Md5Digest sentinel = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A file that does not exist and a directory, neither of which can be read as a file.
    QStringList unreadable = {dir.file(QStringLiteral("missing")), dir.mkdir(QStringLiteral("folder"))};
    if (geteuid() != 0) {
        // Root reads any file whatever its permissions, so this case needs an ordinary user.
        const QString locked = dir.write(QStringLiteral("locked"), QByteArrayLiteral("secret"));
        // An empty permission set takes read access away from everyone.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        unreadable << locked;
    }
    for (const QString &path : unreadable) {
        SCOPED_TRACE(path.toStdString());
        try {
            FileCrc32(path);
            ADD_FAILURE() << "FileCrc32 returned a value";
        } catch (const IoError &error) {
            EXPECT_TRUE(error.message().contains(path)) << error.what();
        }
        Md5Digest digest = sentinel;
        EXPECT_THROW(FileCrc32Md5(path, digest), IoError);
        EXPECT_EQ(digest, sentinel);
    }
}

TEST(Checksum, ThreadsReadAtTheSameTime)
{
    test::TempDir dir;
    std::mt19937_64 rng(9);
    std::vector<QByteArray> contents;
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i) {
        // Each file is three blocks plus i bytes, so each ends in a short last block of a
        // different size.
        contents.push_back(RandomBytes(rng, 3 * platform::kReadBlockSize + static_cast<std::size_t>(i)));
        paths.push_back(dir.write(QStringLiteral("f%1").arg(i), contents.back()));
    }
    std::vector<Md5Digest> digests(paths.size());
    std::vector<std::int32_t> crcs(paths.size());
    {
        // The jthreads join at the end of this block, so the results are read only after every
        // thread has finished; each thread writes only its own slots.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < paths.size(); ++i)
            threads.emplace_back([&, i] {
                for (int round = 0; round < 5; ++round)
                    crcs[i] = FileCrc32Md5(paths[i], digests[i]);
            });
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(crcs[i], ZlibCrc(contents[i]));
        EXPECT_EQ(digests[i], OpenSslMd5(contents[i]));
    }
}

TEST(Checksum, NestedReadsKeepTheirOwnBlocks)
{
    test::TempDir dir;
    std::mt19937_64 rng(13);
    const QByteArray outer = RandomBytes(rng, 2 * platform::kReadBlockSize + 7);
    const QByteArray inner = RandomBytes(rng, platform::kReadBlockSize + 3);
    const QString outerPath = dir.write(QStringLiteral("outer"), outer);
    const QString innerPath = dir.write(QStringLiteral("inner"), inner);
    QByteArray seen;
    // The inner FileCrc32 runs while the outer read is still handing out blocks; the outer data
    // must still arrive whole, so each read must keep its own buffer.
    platform::ReadFileBlocks(outerPath, [&](const std::uint8_t *data, std::size_t count) {
        EXPECT_EQ(FileCrc32(innerPath), ZlibCrc(inner));
        seen.append(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    });
    EXPECT_EQ(seen, outer);
}

TEST(Checksum, Md5TextForms)
{
    // The digest of "abc", built from its stored form in kKnown.
    const Md5Digest abc = StoredToMd5(-1739587184, -1336946116, 2101319382, 1920983336);
    Md5Digest digest{};
    HexToMd5(QStringLiteral("900150983cd24fb0d6963f7d28e17f72"), digest);
    EXPECT_EQ(digest, abc) << "lower case is read too";

    // Reading stops at the first pair that is not a hexadecimal number; later bytes keep their values.
    const Md5Digest sentinel = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::pair<const char *, std::size_t> partial[] = {
        {"900150983CG24FB0D6963F7D28E17F72", 5}, // "CG" is the sixth pair
        {"9001509 3CD24FB0D6963F7D28E17F72", 3}, // a blank is not skipped
        {"90015098", 4},                         // the text ends
        {"900150983", 4},                        // a lone last digit is no pair
        {"", 0},
    };
    for (const auto &[text, read] : partial) {
        SCOPED_TRACE(text);
        digest = sentinel;
        HexToMd5(QLatin1String(text), digest);
        for (std::size_t k = 0; k < digest.size(); ++k)
            EXPECT_EQ(digest[k], k < read ? abc[k] : sentinel[k]) << "byte " << k;
    }

    std::mt19937_64 rng(17);
    for (int i = 0; i < 20; ++i) {
        Md5Digest random{};
        for (auto &byte : random)
            byte = static_cast<std::uint8_t>(rng());
        const auto stored = Md5ToStored(random);
        EXPECT_EQ(StoredToMd5(stored[0], stored[1], stored[2], stored[3]), random);
        const QString hex = Md5ToHex(stored[0], stored[1], stored[2], stored[3]);
        // Md5ToHex must equal Qt's upper-case hex of the digest bytes in order, so the stored form
        // keeps byte order.
        EXPECT_EQ(hex, QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random.data()), 16).toHex().toUpper()));
    }
}

TEST(Checksum, CrcTextIsReadAsOneNumber)
{
    // Blanks, dashes and the x are skipped. "0xCBF43926" has the nine digits 0CBF43926, and the
    // first eight, 0CBF4392, form the value.
    const std::pair<const char *, std::int32_t> accepted[] = {
        {"CBF43926", -873187034},  {"cbf43926", -873187034}, {"CB F4-39 26", -873187034},
        {"CBF439265", -873187034},  {"0xCBF43926", 0x0CBF4392}, // nine digits: the ninth is ignored
        {"00ABCDEF", 11259375},     {"00000000", 0},         {"7fffffff", 0x7FFFFFFF},
    };
    for (const auto &[text, value] : accepted) {
        std::int32_t crc = 42;
        EXPECT_TRUE(HexToBytes(QLatin1String(text), &crc, 4)) << text;
        EXPECT_EQ(crc, value) << text;
    }

    // Six or seven digits are too few, ten too many (nine are still taken), and texts with no
    // digits give nothing.
    const char *refused[] = {"ABCDEF", "CBF4392", "CBF4392600", "", "xyz-!"};
    for (const char *text : refused) {
        std::int32_t crc = 42;
        EXPECT_FALSE(HexToBytes(QLatin1String(text), &crc, 4)) << text;
        EXPECT_EQ(crc, 42) << "a refused text leaves the buffer alone: " << text;
    }

    // Other counts fill the buffer from its last byte backwards.
    std::uint8_t bytes[3] = {};
    ASSERT_TRUE(HexToBytes(QStringLiteral("12 34 56"), bytes, 3));
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
}

TEST(Checksum, CrcDisplayAndExportForms)
{
    // The display form right-aligns in eight characters with blanks; the export form drops leading
    // zeros, leaving "0" for zero.
    const std::tuple<std::int32_t, const char *, const char *> forms[] = {
        {0, "       0", "0"},
        {11259375, "  ABCDEF", "ABCDEF"},
        {-873187034, "CBF43926", "CBF43926"},
        {891568578, "352441C2", "352441C2"},
        {-1, "FFFFFFFF", "FFFFFFFF"},
        {0x10, "      10", "10"},
    };
    for (const auto &[stored, display, exported] : forms) {
        EXPECT_EQ(Crc32DisplayText(stored), QLatin1String(display));
        EXPECT_EQ(Crc32ExportText(stored), QLatin1String(exported));
    }
}

} // namespace
} // namespace cdk
