#include "core/IniFile.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace cdk {

namespace {

// Sections and keys are both looked up by name, without regard to letter case as Windows does.
template <typename Items> auto findNamed(Items &items, const QString &name)
{
    const auto it = std::find_if(items.begin(), items.end(), [&name](const auto &item) {
        return item.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return it == items.end() ? nullptr : &*it;
}

QString cutToMaxLength(const QString &value)
{
    qsizetype length = std::min(value.size(), IniFile::MaxValueLength);
    // Never leave half of a surrogate pair behind: it would not survive the next write as UTF-8.
    if (length < value.size() && length > 0 && value.at(length - 1).isHighSurrogate())
        --length;
    return value.left(length);
}

std::optional<int> parseInteger(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    int number = 0;
    // "0x" alone is no number, as with the profile functions.
    if (text->size() > 2 && text->startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = static_cast<int>(QStringView(*text).mid(2).toUInt(&ok, 16)); // 0xFFFFFFFF is -1
    else
        number = text->toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

} // namespace

IniFile IniFile::read(const QString &path)
{
    IniFile ini;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ini;
    // fromUtf8 drops a byte order mark that a Windows editor may have put first.
    const QString text = QString::fromUtf8(file.readAll());

    // Keys before the first section header belong nowhere. Only a header adds a section, and
    // it sets `current` anew, so the list growing never leaves this pointing at a moved section.
    Section *current = nullptr;
    // Trimming each line also drops the CR of CR LF line ends.
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            if (close > 0)
                current = &ini.sectionForWriting(line.mid(1, close - 1).trimmed());
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (current == nullptr || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (findNamed(current->entries, key) == nullptr)
            current->entries.append({key, cutToMaxLength(line.mid(equals + 1).trimmed())});
    }
    return ini;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const Section *found = findSection(section);
    if (found == nullptr)
        return std::nullopt;
    const Entry *entry = findNamed(found->entries, key);
    return entry == nullptr ? std::nullopt : std::optional<QString>(entry->value);
}

int IniFile::integer(const QString &section, const QString &key, int fallback) const
{
    return parseInteger(value(section, key)).value_or(fallback);
}

bool IniFile::boolean(const QString &section, const QString &key, bool fallback) const
{
    const std::optional<int> number = parseInteger(value(section, key));
    return number ? *number != 0 : fallback;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &text)
{
    Section &target = sectionForWriting(section);
    if (Entry *entry = findNamed(target.entries, key))
        entry->value = text;
    else
        target.entries.append({key, text});
}

void IniFile::setInteger(const QString &section, const QString &key, int number)
{
    setValue(section, key, QString::number(number));
}

void IniFile::setBoolean(const QString &section, const QString &key, bool on)
{
    setValue(section, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &section : m_sections)
        names.append(section.name);
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *found = findSection(section))
        for (const Entry &entry : found->entries)
            names.append(entry.name);
    return names;
}

void IniFile::write(const QString &path) const
{
    const QString shownPath = QDir::toNativeSeparators(path);
    QString text;
    for (const Section &section : m_sections) {
        // A blank line between sections keeps the file easy to read by hand.
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + section.name + QLatin1String("]\n");
        for (const Entry &entry : section.entries) {
            if (entry.value.contains(u'\n') || entry.value.contains(u'\r'))
                throw IoError(QStringLiteral("Cannot write %1: the value of [%2] %3 holds a line break")
                                  .arg(shownPath, section.name, entry.name));
            text += entry.name + u'=' + entry.value + u'\n';
        }
    }
    const QByteArray bytes = text.toUtf8();

    // A missing folder shows up below as the file that cannot be opened.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw IoError(QStringLiteral("Cannot write %1: %2").arg(shownPath, file.errorString()));
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    return findNamed(m_sections, name);
}

IniFile::Section &IniFile::sectionForWriting(const QString &name)
{
    if (Section *found = findNamed(m_sections, name))
        return *found;
    m_sections.append({name, {}});
    return m_sections.last();
}

} // namespace cdk
