#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <cstdint>
#include <optional>

class QIODevice;

namespace cdk {

// Tells whether a stream of bytes, fed in pieces of any size, is well-formed UTF-8: no stray
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut off
// at the end.
class Utf8Validator final
{
public:
    // Takes the next bytes; false from the first byte on that no UTF-8 text can hold.
    bool feed(const char *data, qsizetype count);
    // True when everything fed is UTF-8 and no sequence is left open.
    bool isValid() const { return m_valid && m_pending == 0; }

private:
    bool m_valid = true;
    int m_pending = 0;         // continuation bytes still due
    std::uint8_t m_low = 0x80; // range of the next continuation byte
    std::uint8_t m_high = 0xBF;
};

enum class TextEncoding { Utf8, Windows1252 };

// Text files come from this system or from Windows: a file that begins with a UTF-8 byte order mark
// or is all well-formed UTF-8 is taken as UTF-8, any other as Windows-1252. Reads the device from
// where it stands to its end (or to the first byte that rules UTF-8 out). Throws IoError when
// reading fails.
TextEncoding DetectEncoding(QIODevice &device);

// The UTF-16 a text declares with its byte order mark, read from where the device stands; nothing
// for any other text. Throws IoError when reading fails.
std::optional<QStringConverter::Encoding> Utf16ByteOrderMark(QIODevice &device);

// UTF-8 keeps every byte that is not UTF-8 the way file names keep theirs (see NativeName.h), so a
// name written as its own bytes reads back as the same name.
QString Decode(const QByteArray &bytes, TextEncoding encoding);

} // namespace cdk
