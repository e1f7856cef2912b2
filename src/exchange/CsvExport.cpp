#include "exchange/CsvExport.h"

#include "core/Error.h"
#include "exchange/CsvFormat.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"

#include <QDir>
#include <QSaveFile>

namespace cdk {

namespace {

// The folder field of `path` on a volume whose top folder is `root`.
QString FolderField(const QString &path, qsizetype rootLength)
{
    if (path.size() > rootLength)
        return CsvFolderFromNative(path.mid(rootLength));
    if (path.size() == rootLength)
        return QStringLiteral("\\");
    return CsvFolderFromNative(path);
}

class CsvWriter final
{
public:
    explicit CsvWriter(const QString &fileName) : m_file(fileName)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            fail();
    }

    void line(const QString &text)
    {
        m_buffer += text.toUtf8();
        m_buffer += "\r\n";
        if (m_buffer.size() >= kFlushSize)
            flush();
    }

    void commit()
    {
        flush();
        if (!m_file.commit())
            fail();
    }

private:
    static constexpr qsizetype kFlushSize = 1 << 16;

    void flush()
    {
        if (m_file.write(m_buffer) != m_buffer.size())
            fail();
        m_buffer.clear();
    }

    [[noreturn]] void fail() const
    {
        throw IoError(QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
    }

    QSaveFile m_file;
    QByteArray m_buffer;
};

} // namespace

ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const QString &file,
                          const std::function<void(const QString &)> &onFolder)
{
    db::Connection &connection = catalogue.connection();
    ExportResult result;
    QString root;
    {
        db::Statement volume = connection.prepare(
            "SELECT MediaName, PathString FROM Media LEFT JOIN Paths ON PathNum = MediaPath WHERE MediaNum = ?");
        volume.bind(1, mediaNum);
        if (!volume.step())
            throw DbError(QStringLiteral("Database error: Volume not found"));
        result.volumeName = volume.text(0);
        root = volume.text(1);
    }
    // A top folder of fewer than three characters is a file-system root ("/", or "C:" style); its
    // paths are written whole.
    const qsizetype rootLength = root.size() < 3 ? 0 : root.size();

    CsvWriter writer(file);
    db::Statement folders = connection.prepare("SELECT PathNum, PathString FROM Paths WHERE Media = ? ORDER BY PathNum");
    db::Statement files = connection.prepare(
        "SELECT Name, FileSize, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo WHERE Path = ? ORDER BY Num");
    folders.bind(1, mediaNum);
    while (folders.step()) {
        const QString field = FolderField(folders.text(1), rootLength);
        if (onFolder)
            onFolder(field);
        files.bind(1, folders.int64(0));
        while (files.step()) {
            writer.line(files.text(0) + u',' + QString::number(files.int64(1)) + u',' + Crc32ExportText(files.int32(2))
                        + u',' + field + u','
                        + Md5ToHex(files.int32(3), files.int32(4), files.int32(5), files.int32(6)));
            ++result.lines;
        }
        files.reset();
    }
    writer.commit();
    return result;
}

} // namespace cdk
