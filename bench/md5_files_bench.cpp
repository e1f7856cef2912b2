// MD5 of every file of a tree, for a first figure of what the lanes give a scan of many small files.
// Walks the tree as a scan does and reads each file whole into memory; then
//   lanes   gathers the files in batches and hashes each batch through the MD5 lanes,
//   scalar  hashes each file with the scalar MD5 as soon as it is read,
//   read    only reads (the floor of the other two).
// Prints the number of files, the exclusive or of all their digests (so that runs can be compared)
// and the seconds taken. bench/md5_files.sh runs it beside md5sum.
#include "core/Error.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "scan/Md5Lanes.h"
#include "scan/TreeWalk.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

enum class Mode {
    Lanes,
    Scalar,
    Read,
};

class Quiet final : public cdk::JobReporter
{
public:
    void fileFailed(const QString &, const QString &) override {}
    void folderSkipped(const QString &, const QString &) override {}
};

class Hasher final : public cdk::TreeVisitor
{
public:
    explicit Hasher(Mode mode) : m_mode(mode) { m_arena.reserve(kBatch * 8192); }

    void enterFolder(const QString &) override {}
    void leaveFolder(const QString &) override {}

    void file(const QString &folder, const cdk::platform::DirEntry &entry) override
    {
        const std::size_t start = m_arena.size();
        cdk::platform::ReadFileBlocks(
            cdk::platform::JoinPath(folder, entry.name),
            [this](const std::uint8_t *data, std::size_t count) { m_arena.insert(m_arena.end(), data, data + count); },
            entry.size);
        ++m_files;
        if (m_mode == Mode::Scalar) {
            cdk::Md5Context context;
            cdk::Md5Init(context);
            cdk::Md5Update(context, m_arena.data(), m_arena.size());
            cdk::Md5Digest digest;
            cdk::Md5Final(digest, context);
            fold(digest);
        }
        if (m_mode != Mode::Lanes) {
            m_arena.clear();
            return;
        }
        m_sizes.push_back(m_arena.size() - start);
        if (m_sizes.size() == kBatch)
            flush();
    }

    // Hashes what the last batch left.
    void flush()
    {
        std::vector<std::span<const std::uint8_t>> messages;
        std::size_t offset = 0;
        for (const std::size_t size : m_sizes) {
            messages.emplace_back(m_arena.data() + offset, size);
            offset += size;
        }
        std::vector<cdk::Md5Digest> digests(messages.size());
        cdk::Md5Messages(messages, digests);
        for (const cdk::Md5Digest &digest : digests)
            fold(digest);
        m_sizes.clear();
        m_arena.clear();
    }

    long files() const { return m_files; }
    std::string combined() const
    {
        std::string text;
        char hex[3];
        for (const std::uint8_t b : m_combined) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        return text;
    }

private:
    // Enough files that the lanes stay full for all but the last few messages of a batch.
    static constexpr std::size_t kBatch = 512;

    void fold(const cdk::Md5Digest &digest)
    {
        for (std::size_t i = 0; i < digest.size(); ++i)
            m_combined[i] ^= digest[i];
    }

    Mode m_mode;
    std::vector<std::uint8_t> m_arena;
    std::vector<std::size_t> m_sizes;
    cdk::Md5Digest m_combined{};
    long m_files = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc == 3 ? argv[1] : "";
    const Mode chosen = std::strcmp(mode, "lanes") == 0    ? Mode::Lanes
                        : std::strcmp(mode, "scalar") == 0 ? Mode::Scalar
                                                           : Mode::Read;
    if (argc != 3 || (chosen == Mode::Read && std::strcmp(mode, "read") != 0)) {
        std::fprintf(stderr, "usage: md5_files_bench lanes|scalar|read FOLDER\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Hasher hasher(chosen);
    cdk::JobProgress progress;
    Quiet quiet;
    try {
        cdk::WalkTree(QString::fromLocal8Bit(argv[2]), hasher, progress, quiet);
        hasher.flush();
    } catch (const cdk::Error &error) {
        std::fprintf(stderr, "md5_files_bench: %s\n", error.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%ld files, digests combined %s, %.3f s (%s)\n", hasher.files(), hasher.combined().c_str(),
                took.count(), cdk::Md5Lanes::name(cdk::Md5Lanes::fastest()));
    return 0;
}
