#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace cdk {

// File names on Linux are bytes, not text: a name written by an old system or a camera may hold
// bytes that are not UTF-8. The program keeps such a name as it is by carrying every byte that is
// not part of valid UTF-8 as one lone low surrogate (U+DC80 to U+DCFF) inside the QString, and by
// turning it back into that byte on the way out. So a name round-trips exactly through the
// catalogue, the snapshot, the CSV file and every file operation; only the screen shows a
// replacement character for it (ForDisplay).

// The bytes to hand to the system (open, rename, ...) or to store, for a name or path.
QByteArray ToNativeName(const QString &name);
// The name or path the system gave as bytes; never loses a byte.
QString FromNativeName(QByteArrayView bytes);
// `name` with each carried byte shown as U+FFFD, for labels, lists and terminals.
QString ForDisplay(const QString &name);

// The character that starts at bytes[i], read as FromNativeName reads it, and i moved past it: the
// code point of a valid UTF-8 sequence, else the lone surrogate that carries the byte. For code that
// works on stored names without making a QString of each. ASCII, nearly every byte of a name, is
// read inline; the rest by NextNativeNonAscii.
char32_t NextNativeNonAscii(const std::uint8_t *bytes, qsizetype size, qsizetype &i);

inline char32_t NextNativeCharacter(const std::uint8_t *bytes, qsizetype size, qsizetype &i)
{
    if (bytes[i] < 0x80)
        return bytes[i++];
    return NextNativeNonAscii(bytes, size, i);
}

} // namespace cdk
