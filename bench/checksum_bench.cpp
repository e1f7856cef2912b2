// CRC32 and MD5 speed beside the peers, on one buffer and one file in the page cache, and MD5 of
// many messages cut from that buffer through the lanes. bench/checksum.sh makes the file; run alone, the program needs CDK_BENCH_FILE naming a large file
// already in the page cache. Its bytes are also the buffer, and `cat FILE > /dev/null` is timed on it
// as one more benchmark. Every figure is the best of several runs, the runs of all figures shuffled
// together. Runs are timed by the processor time they used (user and system; cat's from its resource
// usage): on a quiet machine that is the elapsed time, and on a busy one it leaves out the time the
// processor spent on other work, which would otherwise swamp the figures.
#include "platform/FileReader.h"
#include "scan/Checksum.h"
#include "scan/Md5Lanes.h"

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

QByteArray g_buffer;
QString g_file;

const std::uint8_t *BufferData()
{
    return reinterpret_cast<const std::uint8_t *>(g_buffer.constData());
}

std::size_t BufferSize()
{
    return static_cast<std::size_t>(g_buffer.size());
}

QByteArray LoadFile(const QString &path)
{
    QByteArray bytes;
    bytes.reserve(QFileInfo(path).size());
    cdk::platform::ReadFileBlocks(path, [&bytes](const std::uint8_t *data, std::size_t count) {
        bytes.append(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count));
    });
    return bytes;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times `pass` by the processor time of this thread (user and system), once per iteration, and
// counts `bytes` (by default the buffer's size) as the bytes done by each.
template <typename Pass>
void Timed(benchmark::State &state, Pass pass, std::size_t bytes = BufferSize())
{
    for (auto _ : state) {
        const double start = ThreadSeconds();
        pass();
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One pass over the whole buffer; `pass` returns a value the optimiser must keep.
template <typename Pass>
void OverBuffer(benchmark::State &state, Pass pass)
{
    Timed(state, [&pass] { benchmark::DoNotOptimize(pass(BufferData(), BufferSize())); });
}

std::uint32_t Md5Ours(const std::uint8_t *data, std::size_t size)
{
    cdk::Md5Context context;
    cdk::Md5Init(context);
    cdk::Md5Update(context, data, size);
    cdk::Md5Digest digest;
    cdk::Md5Final(digest, context);
    return digest[0];
}

std::uint32_t Md5OpenSsl(const std::uint8_t *data, std::size_t size)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    EVP_DigestUpdate(context.get(), data, size);
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return digest[0];
}

// Many messages, each hashed on its own: 100,000 of 1 to 8 KiB, as the files of a source tree or a
// mail folder, and sixteen that share the buffer between them.
using Messages = std::vector<std::span<const std::uint8_t>>;

Messages SmallMessages()
{
    std::mt19937_64 rng(8);
    Messages messages;
    std::size_t offset = 0;
    for (int i = 0; i < 100'000; ++i) {
        const std::size_t size = 1024 + rng() % (7 * 1024 + 1);
        if (offset + size > BufferSize())
            offset = 0;
        messages.emplace_back(BufferData() + offset, size);
        offset += size;
    }
    return messages;
}

Messages LargeMessages()
{
    Messages messages;
    const std::size_t size = BufferSize() / cdk::Md5Lanes::kLanes;
    for (int i = 0; i < cdk::Md5Lanes::kLanes; ++i)
        messages.emplace_back(BufferData() + static_cast<std::size_t>(i) * size, size);
    return messages;
}

std::size_t TotalSize(const Messages &messages)
{
    std::size_t total = 0;
    for (const auto &message : messages)
        total += message.size();
    return total;
}

void LanesBench(benchmark::State &state, const Messages &messages, cdk::Md5Lanes::Kernel kernel)
{
    std::vector<cdk::Md5Digest> digests(messages.size());
    Timed(
        state,
        [&] {
            cdk::Md5Messages(messages, digests, kernel);
            benchmark::DoNotOptimize(digests.data());
        },
        TotalSize(messages));
}

// One message after another: our scalar MD5, or OpenSSL's through one context kept for all of them,
// as a program that hashes many files would use it.
void OneByOneBench(benchmark::State &state, const Messages &messages, bool openSsl)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Timed(
        state,
        [&] {
            for (const auto &message : messages) {
                if (openSsl) {
                    unsigned char digest[EVP_MAX_MD_SIZE];
                    unsigned int length = 0;
                    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
                    EVP_DigestUpdate(context.get(), message.data(), message.size());
                    EVP_DigestFinal_ex(context.get(), digest, &length);
                    benchmark::DoNotOptimize(digest[0]);
                } else {
                    benchmark::DoNotOptimize(Md5Ours(message.data(), message.size()));
                }
            }
        },
        TotalSize(messages));
}

void FileBench(benchmark::State &state, bool withMd5)
{
    Timed(state, [withMd5] {
        cdk::Md5Digest digest{};
        benchmark::DoNotOptimize(withMd5 ? cdk::FileCrc32Md5(g_file, digest) : cdk::FileCrc32(g_file));
    });
}

// `cat FILE > /dev/null`, as a shell would run it, timed by the processor time the child used.
void CatBench(benchmark::State &state)
{
    const QByteArray file = QFile::encodeName(g_file);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char *argv[] = {const_cast<char *>("cat"), const_cast<char *>(file.constData()), nullptr};
        pid_t pid = 0;
        int status = 0;
        rusage usage{};
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 || wait4(pid, &status, 0, &usage) != pid
            || status != 0)
            state.SkipWithError("cat failed");
        posix_spawn_file_actions_destroy(&actions);
        const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BufferSize()));
}

// ISA-L returns with the upper halves of the vector registers in use, which makes the SSE code that
// runs next (our clmul kernel) pay a transition penalty. Clearing them as well-behaved code does
// keeps that cost out of the other figures.
#if defined(__x86_64__)
__attribute__((target("avx"))) void ClearUpperHalves()
{
    _mm256_zeroupper();
}
#endif

std::uint32_t IsalCrc(std::uint32_t reg, const std::uint8_t *data, std::size_t size)
{
    const std::uint32_t crc = crc32_gzip_refl(reg, data, size);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx"))
        ClearUpperHalves();
#endif
    return crc;
}

void Register(const char *name, int repetitions, std::function<void(benchmark::State &)> run)
{
    benchmark::RegisterBenchmark(name, [run](benchmark::State &state) { run(state); })
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Keeps the best rate of each benchmark and prints nothing per run.
class BestRate final : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end())
                continue;
            double &best = m_best[run.run_name.function_name];
            best = std::max(best, rate->second.value / 1e9);
        }
    }
    double operator[](const std::string &name) const
    {
        const auto found = m_best.find(name);
        return found == m_best.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> m_best;
};

// One line: our figure, the peer's, their ratio and whether the goal is met (a goal of 0: for
// information only).
void Line(const std::string &ours, double oursRate, const std::string &peer, double peerRate, double goal,
          const char *goalText)
{
    const double ratio = peerRate > 0 ? oursRate / peerRate : 0;
    const char *verdict = goal <= 0 ? "" : peerRate <= 0 ? "no peer figure" : ratio >= goal ? "met" : "NOT met";
    std::printf("%-40s %7.2f   %-34s %7.2f  %6.2f  %-7s %s\n", ours.c_str(), oursRate, peer.c_str(), peerRate, ratio,
                goalText, verdict);
}

} // namespace

int main(int argc, char **argv)
{
    const char *file = std::getenv("CDK_BENCH_FILE");
    if (file == nullptr) {
        std::fprintf(stderr, "checksum_bench: set CDK_BENCH_FILE to a large file in the page cache\n");
        return 2;
    }
    g_file = QString::fromLocal8Bit(file);
    g_buffer = LoadFile(g_file);

    const auto crc = [](auto kernel) {
        return [kernel](benchmark::State &state) {
            OverBuffer(state, [kernel](const std::uint8_t *data, std::size_t size) { return kernel(0, data, size); });
        };
    };
    Register("crc32_best", 9, crc(cdk::Crc32Update));
    if (cdk::crc32::HasVpclmul())
        Register("crc32_vpclmul", 5, crc(cdk::crc32::UpdateVpclmul));
    if (cdk::crc32::HasClmul())
        Register("crc32_clmul", 5, crc(cdk::crc32::UpdateClmul));
    Register("crc32_slicing", 5, crc(cdk::crc32::UpdateSlicing));
    Register("crc32_table", 3, crc(cdk::crc32::UpdateTable));
    Register("isal_crc32_gzip_refl", 9, crc(IsalCrc));
    Register("libdeflate_crc32", 5, crc(libdeflate_crc32));
    Register("zlib_crc32", 5, crc(crc32_z));
    Register("md5", 3, [](benchmark::State &state) { OverBuffer(state, Md5Ours); });
    Register("openssl_md5", 3, [](benchmark::State &state) { OverBuffer(state, Md5OpenSsl); });
    const Messages small = SmallMessages();
    const Messages large = LargeMessages();
    const cdk::Md5Lanes::Kernel lanes = cdk::Md5Lanes::fastest();
    const cdk::Md5Lanes::Kernel portable = cdk::Md5Lanes::Kernel::Portable;
    Register("md5_lanes_small", 5, [&](benchmark::State &state) { LanesBench(state, small, lanes); });
    Register("md5_portable_lanes_small", 3, [&](benchmark::State &state) { LanesBench(state, small, portable); });
    Register("md5_small", 3, [&](benchmark::State &state) { OneByOneBench(state, small, false); });
    Register("openssl_md5_small", 3, [&](benchmark::State &state) { OneByOneBench(state, small, true); });
    Register("md5_lanes_large", 5, [&](benchmark::State &state) { LanesBench(state, large, lanes); });
    Register("file_crc32", 9, [](benchmark::State &state) { FileBench(state, false); });
    Register("file_crc32_md5", 3, [](benchmark::State &state) { FileBench(state, true); });
    Register("cat", 9, CatBench);

    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    BestRate best;
    benchmark::RunSpecifiedBenchmarks(&best);
    benchmark::Shutdown();

    const double mib = static_cast<double>(BufferSize()) / (1024.0 * 1024.0);
    std::printf("CRC32 and MD5 on a %.0f MiB buffer and on the same bytes in a cached file;\n"
                "GB per second of processor time, best of the runs\n",
                mib);
    std::printf("Crc32Update runs the %s kernel\n\n", cdk::crc32::ActiveKernel());
    std::printf("%-40s %7s   %-34s %7s  %6s  %-7s %s\n", "figure", "GB/s", "peer", "GB/s", "ratio", "goal", "");
    const std::string fastest = std::string("CRC32 fastest kernel (") + cdk::crc32::ActiveKernel() + "), buffer";
    Line(fastest, best["crc32_best"], "ISA-L crc32_gzip_refl", best["isal_crc32_gzip_refl"], 0.9, ">= 0.9");
    Line(fastest, best["crc32_best"], "libdeflate_crc32", best["libdeflate_crc32"], 1.0, "> 1");
    if (cdk::crc32::HasVpclmul())
        Line("CRC32 vpclmul kernel, buffer", best["crc32_vpclmul"], "ISA-L crc32_gzip_refl",
             best["isal_crc32_gzip_refl"], 0, "-");
    if (cdk::crc32::HasClmul())
        Line("CRC32 clmul kernel, buffer", best["crc32_clmul"], "libdeflate_crc32", best["libdeflate_crc32"], 0, "-");
    Line("CRC32 portable kernel, buffer", best["crc32_slicing"], "byte-at-a-time table", best["crc32_table"], 4.0,
         ">= 4");
    Line("CRC32 portable kernel, buffer", best["crc32_slicing"], "zlib crc32_z", best["zlib_crc32"], 0, "-");
    Line("MD5, buffer", best["md5"], "OpenSSL MD5 (EVP)", best["openssl_md5"], 0.95, ">= 0.95");
    const std::string lanesName = std::string("MD5 lanes (") + cdk::Md5Lanes::name(lanes) + ")";
    const std::string smallName = lanesName + ", 100,000 x 1-8 KiB";
    Line(smallName, best["md5_lanes_small"], "OpenSSL MD5, one by one", best["openssl_md5_small"], 0, "-");
    Line(smallName, best["md5_lanes_small"], "our MD5, one by one", best["md5_small"], 0, "-");
    Line("MD5 portable lanes, 100,000 x 1-8 KiB", best["md5_portable_lanes_small"], "our MD5, one by one",
         best["md5_small"], 0.9, ">= 0.9");
    const std::string largeName = lanesName + ", 16 x " + std::to_string(large[0].size() >> 20) + " MiB";
    Line(largeName, best["md5_lanes_large"], "OpenSSL MD5 (EVP)", best["openssl_md5"], 0, "-");
    Line(largeName, best["md5_lanes_large"], "our MD5", best["md5"], 0, "-");
    Line("FileCrc32Md5, cached file", best["file_crc32_md5"], "our MD5 on the buffer", best["md5"], 0.9, ">= 0.9");
    Line("FileCrc32, cached file", best["file_crc32"], "cat FILE > /dev/null", best["cat"], 0.65, ">= 0.65");
    std::printf("\nFileCrc32 reads the file in blocks of %zu KiB\n", cdk::platform::kReadBlockSize / 1024);
    return 0;
}
