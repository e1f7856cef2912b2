#pragma once

#include "scan/ScanJob.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace cdk {

struct VerifyVolumeRequest
{
    QString databaseDirectory;
    std::int64_t volume = 0; // MediaNum
    // Where the volume is mounted now: absolute, without a trailing separator unless it is the file
    // system root. Empty: where it was when it was added.
    QString rootPath;
    EntryOrder order; // listing order; the system's when empty
};

// What a verification finds of one file. Files found as they were recorded are only counted.
enum class Finding {
    // Same size and same modification time as recorded, other content: the disk no longer holds
    // what was written to it. Also a file whose modification time was not recorded (a volume added
    // by an older program) when its size is the same and its content is not: nothing tells a change
    // made on purpose from decay there, and taking decay for an edit would hide exactly what a
    // verification is for. An update of the volume records the times, after which such a file is
    // told apart.
    Decayed,
    // Its size or its modification time differs from the record, and so does its content: changed on
    // purpose. A file whose time changed but whose content did not is found unchanged.
    Changed,
    Missing,    // recorded, not on the disk
    Unreadable, // on the disk, but could not be read (or lies in a folder that could not be listed)
    New,        // on the disk, not recorded
    // On the disk as recorded (same size and time), but the record holds no checksum: the file could
    // not be read when it was added. It can be read now, so an update would record it.
    Unchecked,
};

// The short name of a finding, as the command line and the stored summary write it.
QString FindingName(Finding finding);

struct VerifiedFile
{
    Finding finding = Finding::Decayed;
    // Where the file is, or was to be, under the volume's root as it is mounted now.
    QString path;
    std::int64_t number = 0;     // ImageCo.Num; 0 for a new file
    std::int64_t storedSize = 0; // recorded size; 0 for a new file
    std::int64_t size = 0;       // size on the disk; 0 for a missing file
    bool storedTimeKnown = false;
    QString reason; // why an unreadable file could not be read
    // The checksums compared: those recorded (none when the record holds none: a new file, or one
    // that could not be read when it was added) and those of its bytes now (none when it was not read
    // to its end). An MD5 is all 0 where none was recorded or none was computed.
    std::optional<std::int32_t> storedCrc32;
    std::optional<std::int32_t> foundCrc32;
    std::array<std::int32_t, 4> storedMd5{};
    std::array<std::int32_t, 4> foundMd5{};
};

// Hears of each file that is not as recorded, on the job's thread, in the order they are found.
class VerifyListener
{
public:
    virtual ~VerifyListener() = default;
    virtual void found(const VerifiedFile &file) = 0;
};

struct VerifyCounts
{
    std::int64_t unchanged = 0;
    std::int64_t decayed = 0;
    std::int64_t changed = 0;
    std::int64_t missing = 0;
    std::int64_t unreadable = 0;
    std::int64_t newFiles = 0;
    std::int64_t unchecked = 0;

    std::int64_t &of(Finding finding);
    // "N unchanged, N decayed, ..." : what the volume's properties show of its last verification.
    QString summary() const;
};

struct VerifyVolumeResult : ScanOutcome
{
    QString root; // where the volume was verified
    VerifyCounts counts;
    // When the verification began, stored with its summary once it ran to its end; 0 when it was
    // stopped or failed, which leave the volume's last verification as it was.
    std::int64_t verifiedAt = 0;
};

// Reads every file of a mounted volume and compares it with what the catalogue recorded: the size,
// the modification time, the CRC32 and the MD5 where one was stored. Files are looked up folder by
// folder; every file found not as recorded is told to `listener`. Nothing in the catalogue changes
// but the volume's VerifiedAt and VerifyResult, and only when the whole volume was verified.
//
// Progress counts the recorded files dealt with and their recorded bytes, against the volume's
// totals, so that a percentage and the time left can be shown; new files are not counted.
//
// Throws Error before anything is read when there is no such volume, when its root cannot be listed,
// or when the volume had a serial and the root holds a volume with another one (another disk, or the
// disk not mounted). Once the walk has begun the job does not throw: a stop or a failure is said in
// the result.
VerifyVolumeResult VerifyVolume(const VerifyVolumeRequest &request, JobProgress &progress,
                                JobReporter &reporter, VerifyListener &listener);

} // namespace cdk
