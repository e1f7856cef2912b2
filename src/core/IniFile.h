#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cdk {

// The project's own INI reader and writer. The file stays what Windows' profile functions read and
// write, so that a person or any other INI reader can open it: "[Section]" lines, "Key=Value" lines,
// texts as they are with no quoting or escaping (a backslash is just a backslash), booleans as 1/0.
// QSettings would quote and escape values and reorder keys, which breaks all three.
//
// Reading forgives what hand editing leaves behind: garbage lines, blanks around names and '=',
// CR LF or LF line ends and a UTF-8 byte order mark are passed over; sections and keys match without
// regard to letter case and the first occurrence wins, as on Windows. Comments and lines that are not
// "Key=Value" are not kept.
class IniFile final
{
public:
    // The profile functions read a value into a buffer of 2048 characters; longer values are cut.
    static constexpr qsizetype MaxValueLength = 2047;

    // A file that is missing or cannot be read gives an empty IniFile: settings then take their
    // defaults, and a start never fails on its settings file.
    static IniFile read(const QString &path);

    // The text of the key, empty when the key is there without a value; nullopt when it is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;
    // A number in decimal, or hexadecimal after "0x"; `fallback` when missing or not a number.
    int integer(const QString &section, const QString &key, int fallback) const;
    // Any number but 0 is true; `fallback` when missing or not a number.
    bool boolean(const QString &section, const QString &key, bool fallback) const;

    // Replaces the value of a key where it is, or adds the key at the end of its section, the
    // section being added at the end of the file when it is new.
    void setValue(const QString &section, const QString &key, const QString &text);
    void setInteger(const QString &section, const QString &key, int number);
    void setBoolean(const QString &section, const QString &key, bool on);

    // Sections and their keys in file order, spelled as first read or set.
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Writes the whole file anew and atomically, creating its folder when needed. Throws IoError
    // naming the file when it cannot be written, or when a value holds a line break, which the
    // format cannot carry and which would turn the rest of the value into a line of its own.
    void write(const QString &path) const;

private:
    struct Entry
    {
        QString name; // the key
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    const Section *findSection(const QString &name) const;
    Section &sectionForWriting(const QString &name);

    QList<Section> m_sections;
};

} // namespace cdk
