// Feeds arbitrary bytes to the file-name mask matcher as a mask and a name. Beyond never crashing or
// hanging, every verdict on a short mask and name is checked against a slow matcher written straight
// from the mask rules, and every rejection against the promised message.
//
// Input: byte 0 chooses the decoding (odd: raw UTF-16 units, which reach lone surrogates; even:
// UTF-8), byte 1 is the mask's length in bytes, then the mask, then the name.

#include "core/Error.h"
#include "core/FileMask.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

QString Decode(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
    return text;
}

bool HasSurrogates(const QString &text)
{
    for (QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// The rules read literally: "*" tries every length, each set is parsed again wherever it is tried,
// and a table of settled (mask, name) positions keeps the whole thing polynomial. It works on UTF-16
// units, so it only judges texts without surrogates.
class ReferenceMatcher final
{
public:
    ReferenceMatcher(const QString &mask, const QString &name)
        : m_mask(mask), m_name(name), m_settled(size_t((mask.size() + 1) * (name.size() + 1)), -1)
    {
    }

    bool matches() { return m_mask == u"*.*" || from(0, 0); }

private:
    static char16_t Flip(char16_t c)
    {
        if (c >= u'a' && c <= u'z')
            return c - 32;
        if (c >= u'A' && c <= u'Z')
            return c + 32;
        return c;
    }

    // `i` enters just after "[" and leaves just after the closing "]"; the mask was accepted, so the
    // set is well-formed.
    bool setTakes(qsizetype &i, char16_t c) const
    {
        const bool negated = m_mask[i] == u'!';
        if (negated)
            ++i;
        bool taken = false;
        while (m_mask[i] != u']') {
            const char16_t low = m_mask[i].unicode();
            char16_t high = low;
            if (i + 2 < m_mask.size() && m_mask[i + 1] == u'-' && m_mask[i + 2] != u']') {
                high = m_mask[i + 2].unicode();
                i += 3;
            } else {
                i += 1;
            }
            for (char16_t x : {c, Flip(c)})
                taken = taken || (low <= x && x <= high);
        }
        ++i;
        return taken != negated;
    }

    bool from(qsizetype m, qsizetype n)
    {
        if (m == m_mask.size())
            return n == m_name.size();
        signed char &settled = m_settled[size_t(m * (m_name.size() + 1) + n)];
        if (settled >= 0)
            return settled;
        const char16_t p = m_mask[m].unicode();
        bool result;
        if (p == u'*') {
            result = from(m + 1, n) || (n < m_name.size() && from(m, n + 1));
        } else if (n == m_name.size()) {
            result = false;
        } else if (p == u'?') {
            result = from(m + 1, n + 1);
        } else if (p == u'[') {
            qsizetype after = m + 1;
            result = setTakes(after, m_name[n].unicode()) && from(after, n + 1);
        } else {
            const char16_t c = m_name[n].unicode();
            result = (p == c || Flip(p) == c) && from(m + 1, n + 1);
        }
        settled = result;
        return result;
    }

    const QString &m_mask;
    const QString &m_name;
    std::vector<signed char> m_settled;
};

void CheckRejection(const QString &mask, const cdk::Error &error)
{
    // A NUL or a lone surrogate does not survive the message's trip through std::string.
    if (HasSurrogates(mask) || mask.contains(QChar(0)))
        return;
    const QString prefix = QStringLiteral("'%1' is an invalid mask at (").arg(mask);
    const QString message = error.message();
    if (!message.startsWith(prefix) || !message.endsWith(QLatin1Char(')')))
        abort();
    bool ok = false;
    const int position = message.mid(prefix.size()).chopped(1).toInt(&ok);
    if (!ok || position < 1 || position > mask.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool utf16 = data[0] & 1;
    const size_t maskBytes = data[1] < size - 2 ? data[1] : size - 2;
    const QString mask = Decode(data + 2, maskBytes, utf16);
    const QString name = Decode(data + 2 + maskBytes, size - 2 - maskBytes, utf16);
    try {
        const cdk::FileMask compiled(mask);
        const bool verdict = compiled.matches(name);
        if (mask.size() <= 64 && name.size() <= 64 && !HasSurrogates(mask) && !HasSurrogates(name) &&
            verdict != ReferenceMatcher(mask, name).matches())
            abort();
    } catch (const cdk::Error &error) {
        CheckRejection(mask, error);
    }
    return 0;
}
