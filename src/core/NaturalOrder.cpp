#include "core/NaturalOrder.h"

#include "core/NativeName.h"

#include <QChar>

#include <cstdint>
#include <cstring>

namespace cdk {

namespace {

bool IsDigit(std::uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

char32_t Folded(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(c);
}

int Sign(long long difference)
{
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// Moves `i` past a run of digits and gives where its value starts (past its leading zeros).
qsizetype DigitRun(const std::uint8_t *bytes, qsizetype size, qsizetype &i)
{
    while (i < size && bytes[i] == '0')
        ++i;
    const qsizetype start = i;
    while (i < size && IsDigit(bytes[i]))
        ++i;
    return start;
}

} // namespace

int NaturalCompare(QByteArrayView a, QByteArrayView b)
{
    const auto *pa = reinterpret_cast<const std::uint8_t *>(a.data());
    const auto *pb = reinterpret_cast<const std::uint8_t *>(b.data());
    const qsizetype sa = a.size();
    const qsizetype sb = b.size();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < sa && j < sb) {
        const bool digitA = IsDigit(pa[i]);
        const bool digitB = IsDigit(pb[j]);
        if (digitA && digitB) {
            const qsizetype startA = DigitRun(pa, sa, i);
            const qsizetype startB = DigitRun(pb, sb, j);
            // Without leading zeros, the longer number is the larger one.
            if (i - startA != j - startB)
                return Sign((i - startA) - (j - startB));
            if (const int order = std::memcmp(pa + startA, pb + startB, std::size_t(i - startA)))
                return Sign(order);
            continue;
        }
        // A number against any other character: no folded character is an ASCII digit, so the two
        // always differ here.
        const char32_t ca = digitA ? U'0' : Folded(NextNativeCharacter(pa, sa, i));
        const char32_t cb = digitB ? U'0' : Folded(NextNativeCharacter(pb, sb, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // One is the other's beginning: the shorter comes first.
    return i < sa ? 1 : j < sb ? -1 : 0;
}

int NaturalCompare(const QString &a, const QString &b)
{
    return NaturalCompare(QByteArrayView(ToNativeName(a)), QByteArrayView(ToNativeName(b)));
}

} // namespace cdk
