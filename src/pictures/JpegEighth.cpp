#include "pictures/JpegEighth.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace cdk::pictures {

namespace {

// Codes up to this many bits are decoded by one table look-up; longer ones (rare) bit by bit.
constexpr int kLookahead = 9;
// Coefficients that are only skipped are taken several at a time, as many whole ones (code and own
// bits) as the next this many bits hold. A table of 2^12 entries of two bytes stays in the cache.
constexpr int kSkipWindow = 12;
// Beyond this many blocks of one component the picture is left to the full decoder and its bounds.
constexpr std::int64_t kMaxBlocks = std::int64_t(1) << 22;

int BigEndian16(const std::uint8_t *at)
{
    return (at[0] << 8) | at[1];
}

// The entropy-coded data of a scan, read bit by bit with the stuffed zero after each 0xFF taken out.
// It stops before the first marker (or the end of the file) and goes on with zero bits, counting
// them, so a scan that needs more bits than it has is told apart from one that fits.
class BitReader
{
public:
    BitReader(const std::uint8_t *begin, const std::uint8_t *end) : m_at(begin), m_end(end) {}

    // At least 32 bits are buffered afterwards.
    void fill()
    {
        if (m_count >= 32)
            return;
        // Most of the time eight bytes ahead hold no 0xFF: as many as fit go in at once.
        if (!m_stopped && m_end - m_at >= 8) {
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word = (word << 8) | m_at[i];
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0) {
                const int bytes = (63 - m_count) / 8;
                m_bits |= (word & ~(~std::uint64_t(0) >> (8 * bytes))) >> m_count;
                m_at += bytes;
                m_count += 8 * bytes;
                return;
            }
        }
        while (m_count <= 56) {
            std::uint64_t byte = 0;
            if (!m_stopped && m_at < m_end) {
                byte = *m_at;
                if (byte != 0xFF) {
                    ++m_at;
                } else if (m_at + 1 < m_end && m_at[1] == 0) {
                    m_at += 2;
                } else {
                    m_stopped = true;
                    byte = 0;
                }
            } else {
                m_stopped = true;
            }
            if (m_stopped)
                m_padding += 8;
            m_bits |= byte << (56 - m_count);
            m_count += 8;
        }
    }

    std::uint32_t peek(int bits) const { return std::uint32_t(m_bits >> (64 - bits)); }
    void skip(int bits)
    {
        m_bits <<= bits;
        m_count -= bits;
    }
    int take(int bits)
    {
        if (bits == 0)
            return 0;
        const int value = int(peek(bits));
        skip(bits);
        return value;
    }

    // Whether bits past the end of the data were used.
    bool overran() const { return m_count < m_padding; }

    // At a restart interval's end: what is left of the last byte is fill, and the restart marker
    // numbered `number` follows; reading goes on after it.
    bool restart(int number)
    {
        if (overran() || m_count - m_padding >= 8)
            return false;
        m_bits = 0;
        m_count = 0;
        m_padding = 0;
        m_stopped = false;
        while (m_at + 1 < m_end && m_at[0] == 0xFF && m_at[1] == 0xFF)
            ++m_at;
        if (m_at + 1 >= m_end || m_at[0] != 0xFF || m_at[1] != 0xD0 + number)
            return false;
        m_at += 2;
        return true;
    }

private:
    const std::uint8_t *m_at;
    const std::uint8_t *m_end;
    std::uint64_t m_bits = 0;
    int m_count = 0;   // bits in m_bits
    int m_padding = 0; // of which, at most, zero bits put in past the data's end
    bool m_stopped = false;
};

// A Huffman table, as a table of the first kLookahead bits and the canonical codes' limits.
struct Huffman
{
    // Per look-ahead value: the code's length in the low byte (0 for longer codes), its symbol above.
    std::array<std::uint16_t, 1 << kLookahead> fast{};
    // For coefficients that are only skipped, per value of the next kSkipWindow bits: the bits that
    // the whole coefficients in them take (codes and own bits; bits 0-3, 0 when not even one fits),
    // the places they cover (bits 4-10) and whether the block's end is among them (bit 11).
    std::array<std::uint16_t, 1 << kSkipWindow> skip{};
    std::array<std::int32_t, 18> maxCode{};
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> symbols{};
    bool defined = false;

    bool build(const std::uint8_t *counts, const std::uint8_t *values, int total)
    {
        std::copy(values, values + total, symbols.begin());
        fast.fill(0);
        int code = 0;
        int index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int n = counts[length - 1];
            offset[std::size_t(length)] = index - code;
            for (int i = 0; i < n; ++i, ++index, ++code) {
                if (code >= (1 << length))
                    return false; // more codes than the length allows
                if (length <= kLookahead) {
                    const int first = code << (kLookahead - length);
                    const int symbol = symbols[std::size_t(index)];
                    for (int j = 0; j < (1 << (kLookahead - length)); ++j)
                        fast[std::size_t(first + j)] = std::uint16_t(length | (symbol << 8));
                }
            }
            maxCode[std::size_t(length)] = n > 0 ? code - 1 : -1;
            code <<= 1;
        }
        maxCode[17] = 0x7fffffff;
        for (int window = 0; window < (1 << kSkipWindow); ++window)
            skip[std::size_t(window)] = skipping(window);
        defined = true;
        return true;
    }

    // The skip entry of one value of the window.
    std::uint16_t skipping(int window) const
    {
        int used = 0, places = 0;
        for (;;) {
            int length = 1;
            int symbol = -1;
            for (; used + length <= kSkipWindow; ++length) {
                const int code = (window >> (kSkipWindow - used - length)) & ((1 << length) - 1);
                if (code <= maxCode[std::size_t(length)]) {
                    symbol = symbols[std::size_t((offset[std::size_t(length)] + code) & 0xff)];
                    break;
                }
            }
            const int run = symbol >> 4, size = symbol & 15;
            if (symbol < 0 || used + length + size > kSkipWindow)
                return std::uint16_t(used | (places << 4));
            used += length + size;
            if (size == 0 && run != 15)
                return std::uint16_t(used | (places << 4) | (1 << 11));
            places += size != 0 ? run + 1 : 16;
            if (places >= 63)
                return std::uint16_t(used | (places << 4));
        }
    }

    // The next symbol, or -1 for a code the table does not have. Needs 16 bits buffered.
    int decode(BitReader &bits) const
    {
        const std::uint16_t entry = fast[bits.peek(kLookahead)];
        if ((entry & 0xff) != 0) {
            bits.skip(entry & 0xff);
            return entry >> 8;
        }
        for (int length = kLookahead + 1; length <= 16; ++length) {
            const int code = int(bits.peek(length));
            if (code <= maxCode[std::size_t(length)]) {
                bits.skip(length);
                return symbols[std::size_t((offset[std::size_t(length)] + code) & 0xff)];
            }
        }
        return -1;
    }
};

struct Component
{
    int id = 0;
    int h = 1, v = 1;
    int quantTable = 0;
    int dcTable = 0, acTable = 0;
    int blocksWide = 0, blocksHigh = 0;
    std::vector<std::uint8_t> plane; // one sample per block: its average, as a pixel value
};

std::uint8_t Clamped(std::int64_t value)
{
    return std::uint8_t(std::clamp<std::int64_t>(value, 0, 255));
}

class Decoder
{
public:
    explicit Decoder(const QByteArray &jpeg)
        : m_data(reinterpret_cast<const std::uint8_t *>(jpeg.constData())), m_size(std::size_t(jpeg.size()))
    {
    }

    QImage decode()
    {
        if (!readHeaders() || !readScan())
            return {};
        return image();
    }

private:
    bool readHeaders()
    {
        if (m_size < 4 || m_data[0] != 0xFF || m_data[1] != 0xD8)
            return false;
        std::size_t at = 2;
        for (;;) {
            if (at >= m_size || m_data[at] != 0xFF)
                return false;
            while (at < m_size && m_data[at] == 0xFF)
                ++at;
            if (at >= m_size)
                return false;
            const int marker = m_data[at++];
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                continue; // no segment follows
            if (marker == 0xD8 || marker == 0xD9 || at + 2 > m_size)
                return false;
            const std::size_t length = std::size_t(BigEndian16(m_data + at));
            if (length < 2 || at + length > m_size)
                return false;
            const std::uint8_t *segment = m_data + at + 2;
            const int segmentSize = int(length - 2);
            at += length;
            switch (marker) {
            case 0xC0: // baseline
            case 0xC1: // extended sequential, Huffman
                if (!readFrame(segment, segmentSize))
                    return false;
                break;
            case 0xC4:
                if (!readHuffmanTables(segment, segmentSize))
                    return false;
                break;
            case 0xDB:
                if (!readQuantTables(segment, segmentSize))
                    return false;
                break;
            case 0xDD:
                if (segmentSize < 2)
                    return false;
                m_restartInterval = BigEndian16(segment);
                break;
            case 0xE0:
                m_jfif = m_jfif || (segmentSize >= 5 && std::equal(segment, segment + 5, "JFIF"));
                break;
            case 0xEE:
                if (segmentSize >= 12 && std::equal(segment, segment + 5, "Adobe"))
                    m_adobeTransform = segment[11];
                break;
            case 0xDA:
                m_scan = at;
                return readScanHeader(segment, segmentSize);
            default:
                // Every other coding process (progressive, lossless, arithmetic) is the full decoder's.
                if (marker >= 0xC2 && marker <= 0xCF)
                    return false;
                break; // application data, comments
            }
        }
    }

    bool readFrame(const std::uint8_t *segment, int size)
    {
        if (!m_components.empty() || size < 6 || segment[0] != 8)
            return false;
        m_height = BigEndian16(segment + 1);
        m_width = BigEndian16(segment + 3);
        const int count = segment[5];
        if (m_width == 0 || m_height == 0 || (count != 1 && count != 3) || size < 6 + 3 * count)
            return false;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t *own = segment + 6 + 3 * i;
            Component component;
            component.id = own[0];
            component.h = own[1] >> 4;
            component.v = own[1] & 15;
            component.quantTable = own[2];
            if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 ||
                component.quantTable > 3)
                return false;
            m_maxH = std::max(m_maxH, component.h);
            m_maxV = std::max(m_maxV, component.v);
            m_components.push_back(component);
        }
        for (const Component &component : m_components)
            if (m_maxH % component.h != 0 || m_maxV % component.v != 0)
                return false;
        if (count == 3) {
            // A picture stored as RGB, not as luma and chroma.
            const bool rgbIds =
                m_components[0].id == 'R' && m_components[1].id == 'G' && m_components[2].id == 'B';
            if (!m_jfif && (m_adobeTransform == 0 || (m_adobeTransform < 0 && rgbIds)))
                return false;
        }
        return true;
    }

    bool readHuffmanTables(const std::uint8_t *segment, int size)
    {
        int at = 0;
        while (at < size) {
            if (at + 17 > size)
                return false;
            const int kind = segment[at] >> 4, number = segment[at] & 15;
            if (kind > 1 || number > 3)
                return false;
            const std::uint8_t *counts = segment + at + 1;
            int total = 0;
            for (int i = 0; i < 16; ++i)
                total += counts[i];
            if (total > 256 || at + 17 + total > size)
                return false;
            Huffman &table = (kind == 0 ? m_dcTables : m_acTables)[std::size_t(number)];
            if (!table.build(counts, segment + at + 17, total))
                return false;
            at += 17 + total;
        }
        return true;
    }

    bool readQuantTables(const std::uint8_t *segment, int size)
    {
        int at = 0;
        while (at < size) {
            const int precision = segment[at] >> 4, number = segment[at] & 15;
            const int length = precision == 0 ? 64 : 128;
            if (precision > 1 || number > 3 || at + 1 + length > size)
                return false;
            // Only the first value, the average's, is ever used here.
            m_dcQuant[std::size_t(number)] = precision == 0 ? segment[at + 1] : BigEndian16(segment + at + 1);
            at += 1 + length;
        }
        return true;
    }

    bool readScanHeader(const std::uint8_t *segment, int size)
    {
        if (m_components.empty() || size < 1)
            return false;
        const int count = segment[0];
        // One scan must hold every component, each coefficient in full.
        if (count != int(m_components.size()) || size < 1 + 2 * count + 3)
            return false;
        for (int i = 0; i < count; ++i) {
            const int id = segment[1 + 2 * i];
            const auto found = std::find_if(m_components.begin(), m_components.end(),
                                            [id](const Component &c) { return c.id == id; });
            if (found == m_components.end())
                return false;
            found->dcTable = segment[2 + 2 * i] >> 4;
            found->acTable = segment[2 + 2 * i] & 15;
            if (found->dcTable > 3 || found->acTable > 3 ||
                !m_dcTables[std::size_t(found->dcTable)].defined ||
                !m_acTables[std::size_t(found->acTable)].defined ||
                m_dcQuant[std::size_t(found->quantTable)] == 0)
                return false;
            m_scanOrder.push_back(int(found - m_components.begin()));
        }
        const std::uint8_t *spectrum = segment + 1 + 2 * count;
        if (spectrum[0] != 0 || spectrum[1] != 63 || spectrum[2] != 0)
            return false;
        // Each component once.
        std::vector<int> sorted = m_scanOrder;
        std::sort(sorted.begin(), sorted.end());
        return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }

    bool readScan()
    {
        int mcusWide, mcusHigh;
        if (m_components.size() == 1) {
            // One component alone is stored block by block, not in units of the largest sampling.
            Component &only = m_components[0];
            only.h = only.v = m_maxH = m_maxV = 1;
            mcusWide = (m_width + 7) / 8;
            mcusHigh = (m_height + 7) / 8;
        } else {
            mcusWide = (m_width + 8 * m_maxH - 1) / (8 * m_maxH);
            mcusHigh = (m_height + 8 * m_maxV - 1) / (8 * m_maxV);
        }
        for (Component &component : m_components) {
            component.blocksWide = mcusWide * component.h;
            component.blocksHigh = mcusHigh * component.v;
            if (std::int64_t(component.blocksWide) * component.blocksHigh > kMaxBlocks)
                return false;
            component.plane.assign(std::size_t(component.blocksWide) * std::size_t(component.blocksHigh), 0);
        }

        BitReader bits(m_data + m_scan, m_data + m_size);
        // Damaged data can add up differences beyond what 32 bits hold.
        std::array<std::int64_t, 3> predictions{};
        const std::int64_t mcus = std::int64_t(mcusWide) * mcusHigh;
        int restartNumber = 0;
        for (std::int64_t mcu = 0; mcu < mcus; ++mcu) {
            if (m_restartInterval > 0 && mcu > 0 && mcu % m_restartInterval == 0) {
                if (!bits.restart(restartNumber))
                    return false;
                restartNumber = (restartNumber + 1) % 8;
                predictions.fill(0);
            }
            const int mcuX = int(mcu % mcusWide), mcuY = int(mcu / mcusWide);
            for (const int c : m_scanOrder) {
                Component &component = m_components[std::size_t(c)];
                const Huffman &dc = m_dcTables[std::size_t(component.dcTable)];
                const Huffman &ac = m_acTables[std::size_t(component.acTable)];
                const int quant = m_dcQuant[std::size_t(component.quantTable)];
                for (int by = 0; by < component.v; ++by) {
                    for (int bx = 0; bx < component.h; ++bx) {
                        bits.fill();
                        const int size = dc.decode(bits);
                        if (size < 0 || size > 15)
                            return false;
                        bits.fill();
                        int difference = bits.take(size);
                        if (size > 0 && difference < (1 << (size - 1)))
                            difference -= (1 << size) - 1;
                        predictions[std::size_t(c)] += difference;
                        if (!skipCoefficients(bits, ac))
                            return false;
                        const std::size_t x = std::size_t(mcuX * component.h + bx);
                        const std::size_t y = std::size_t(mcuY * component.v + by);
                        // What the decoder's own 1/8 scaling gives: the dequantised average,
                        // descaled and shifted to the middle level.
                        component.plane[y * std::size_t(component.blocksWide) + x] =
                            Clamped(128 + ((predictions[std::size_t(c)] * quant + 4) >> 3));
                    }
                }
            }
            if (bits.overran())
                return false;
        }
        return !bits.overran();
    }

    // Takes the 63 coefficients after the average apart without working them out.
    static bool skipCoefficients(BitReader &bits, const Huffman &ac)
    {
        int k = 1;
        while (k < 64) {
            bits.fill();
            const std::uint16_t entry = ac.skip[bits.peek(kSkipWindow)];
            const int used = entry & 15, places = (entry >> 4) & 127;
            const bool ends = (entry & (1 << 11)) != 0;
            // Whole entries only while they stay within the block: a block whose last place is
            // filled has no end code, and what follows it is the next block's average.
            if (used != 0 && k + places < (ends ? 64 : 65)) {
                bits.skip(used);
                if (ends)
                    return true;
                k += places;
                continue;
            }
            const int symbol = ac.decode(bits);
            if (symbol < 0)
                return false;
            const int run = symbol >> 4, size = symbol & 15;
            if (size != 0) {
                bits.skip(size);
                k += run + 1;
            } else if (run == 15) {
                k += 16;
            } else {
                return true;
            }
        }
        // A run past the block's last coefficient is damaged data.
        return k == 64;
    }

    QImage image() const
    {
        const int width = (m_width + 7) / 8, height = (m_height + 7) / 8;
        if (m_components.size() == 1) {
            QImage grey(width, height, QImage::Format_Grayscale8);
            const Component &only = m_components[0];
            for (int y = 0; y < height; ++y)
                std::copy_n(only.plane.data() + std::size_t(y) * std::size_t(only.blocksWide), width,
                            grey.scanLine(y));
            return grey;
        }
        QImage rgb(width, height, QImage::Format_RGB32);
        const Component &luma = m_components[0], &blue = m_components[1], &red = m_components[2];
        for (int y = 0; y < height; ++y) {
            const std::uint8_t *lumaLine =
                luma.plane.data() + std::size_t(y * luma.v / m_maxV) * std::size_t(luma.blocksWide);
            const std::uint8_t *blueLine =
                blue.plane.data() + std::size_t(y * blue.v / m_maxV) * std::size_t(blue.blocksWide);
            const std::uint8_t *redLine =
                red.plane.data() + std::size_t(y * red.v / m_maxV) * std::size_t(red.blocksWide);
            auto *line = reinterpret_cast<QRgb *>(rgb.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int l = lumaLine[x * luma.h / m_maxH];
                const int cb = blueLine[x * blue.h / m_maxH] - 128;
                const int cr = redLine[x * red.h / m_maxH] - 128;
                // The JFIF conversion in 16-bit fixed point.
                line[x] = qRgb(Clamped(l + ((91881 * cr + 32768) >> 16)),
                               Clamped(l + ((-22554 * cb - 46802 * cr + 32768) >> 16)),
                               Clamped(l + ((116130 * cb + 32768) >> 16)));
            }
        }
        return rgb;
    }

    const std::uint8_t *m_data;
    std::size_t m_size;
    int m_width = 0, m_height = 0;
    int m_maxH = 1, m_maxV = 1;
    std::vector<Component> m_components;
    std::vector<int> m_scanOrder; // the components' indexes in the order the scan interleaves them
    std::array<Huffman, 4> m_dcTables{};
    std::array<Huffman, 4> m_acTables{};
    std::array<int, 4> m_dcQuant{};
    int m_restartInterval = 0;
    bool m_jfif = false;
    int m_adobeTransform = -1;
    std::size_t m_scan = 0;
};

} // namespace

QImage DecodeJpegEighth(const QByteArray &jpeg)
{
    return Decoder(jpeg).decode();
}

} // namespace cdk::pictures
