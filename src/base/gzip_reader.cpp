/*
 * Decompresses a gzip file held in memory, with an upper limit on the output. inflate() checks the
 * header, decodes the deflate blocks one after another into a shared output buffer, and compares
 * the checksum and size in the trailer. For compressed blocks, build() turns code lengths into
 * tables, decode() reads one symbol with them, and inflateBlock() turns symbols into bytes. A
 * failure in these steps is passed up as false, -1 or nullopt, and no partial output is returned.
 */
#include "base/gzip_reader.h"

#include <array>
#include <cstdint>

namespace {

// A canonical Huffman table: counts of codes per length and the symbols in code order.
struct Huffman {
    // Indexed by code length 1 to 15; build() clears entry 0, because length 0 marks an unused
    // symbol.
    std::array<uint16_t, 16> counts{};
    std::array<uint16_t, 320> symbols{};
};

// Takes bits from the lowest end of each byte. bits() loads a byte only when it needs one, so
// fewer than 8 unread bits remain after a call and belong to the last byte loaded. That is why
// alignToByte() can simply drop them.
class BitReader
{
public:
    explicit BitReader(QByteArrayView data) : m_data(data) {}

    // A count of 0 succeeds and gives 0, which codes without extra bits rely on. The callers here
    // ask for at most 13 bits.
    bool bits(int count, uint32_t& out)
    {
        while (m_bitCount < count) {
            if (m_pos >= m_data.size()) return false;
            m_buffer |= static_cast<uint32_t>(static_cast<uint8_t>(m_data[m_pos++])) << m_bitCount;
            m_bitCount += 8;
        }
        out = m_buffer & ((count == 32) ? 0xFFFFFFFFu : ((1u << count) - 1));
        m_buffer >>= count;
        m_bitCount -= count;
        return true;
    }

    void alignToByte()
    {
        m_buffer = 0;
        m_bitCount = 0;
    }

    qsizetype bytePos() const { return m_pos; }
    void skipBytes(qsizetype n) { m_pos += n; }
    QByteArrayView data() const { return m_data; }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    uint32_t m_buffer = 0;
    int m_bitCount = 0;
};

// Lengths must be at most 15. Shorter codes come first, and within a length the lower symbol:
// lengths {2, 1, 2} give symbols {1, 0, 2} with the codes 0, 10 and 11.
bool build(Huffman& table, const uint8_t* lengths, int count)
{
    table.counts.fill(0);
    for (int i = 0; i < count; ++i)
        table.counts[lengths[i]]++;
    table.counts[0] = 0;
    // Codes still free at this length; each further bit doubles them. A leftover is accepted, and
    // decode() rejects a bit pattern that has no code.
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= table.counts[len];
        if (left < 0) return false; // over-subscribed
    }
    std::array<uint16_t, 16> offsets{};
    for (int len = 1; len < 15; ++len)
        offsets[len + 1] = offsets[len] + table.counts[len];
    for (int i = 0; i < count; ++i) {
        if (lengths[i] != 0) table.symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    return true;
}

// Reads one bit at a time and compares with the first code of each length. With the table from
// lengths {2, 1, 2}, bits 1 and 1 give code 3 at length 2, where first is 2 and index is 1, so the
// result is symbols[2] = 2. Returns -1 at the end of the data or when 15 bits match no code.
int decode(BitReader& in, const Huffman& table)
{
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len < 16; ++len) {
        uint32_t bit = 0;
        if (!in.bits(1, bit)) return -1;
        code |= static_cast<int>(bit);
        const int count = table.counts[len];
        if (code - count < first) return table.symbols[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// Entry 0 belongs to symbol 257. Symbol 266 has base 13 and one extra bit, so it means a length of
// 13 or 14.
constexpr std::array<uint16_t, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool inflateBlock(BitReader& in, QByteArray& out, qsizetype maxOutput, const Huffman& lit, const Huffman& dist)
{
    for (;;) {
        const int symbol = decode(in, lit);
        if (symbol < 0) return false;
        if (symbol < 256) {
            if (out.size() >= maxOutput) return false;
            out.append(static_cast<char>(symbol));
            continue;
        }
        if (symbol == 256) return true;
        const int lengthIndex = symbol - 257;
        if (lengthIndex >= 29) return false;
        uint32_t extra = 0;
        if (!in.bits(kLengthExtra[lengthIndex], extra)) return false;
        const qsizetype length = kLengthBase[lengthIndex] + extra;
        const int distSymbol = decode(in, dist);
        if (distSymbol < 0 || distSymbol >= 30) return false;
        if (!in.bits(kDistExtra[distSymbol], extra)) return false;
        const qsizetype distance = kDistBase[distSymbol] + extra;
        // out holds the output of earlier blocks too, so a distance may reach back into them but
        // not before the first byte.
        if (distance > out.size()) return false;
        if (out.size() + length > maxOutput) return false;
        const qsizetype from = out.size() - distance;
        // Goes byte by byte because the source may overlap what is being written: after "ab",
        // distance 2 and length 5 append "ababa".
        for (qsizetype i = 0; i < length; ++i)
            out.append(out.at(from + i));
    }
}

bool fixedTables(Huffman& lit, Huffman& dist)
{
    // Symbols 286 and 287 take part so that the code is complete, but inflateBlock() refuses them.
    std::array<uint8_t, 288> lengths{};
    for (int i = 0; i < 144; ++i)
        lengths[i] = 8;
    for (int i = 144; i < 256; ++i)
        lengths[i] = 9;
    for (int i = 256; i < 280; ++i)
        lengths[i] = 7;
    for (int i = 280; i < 288; ++i)
        lengths[i] = 8;
    std::array<uint8_t, 30> distLengths{};
    distLengths.fill(5);
    return build(lit, lengths.data(), 288) && build(dist, distLengths.data(), 30);
}

bool dynamicTables(BitReader& in, Huffman& lit, Huffman& dist)
{
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in.bits(5, hlit) || !in.bits(5, hdist) || !in.bits(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30) return false;
    // Lengths arrive in this order, and those not sent stay 0.
    static constexpr std::array<uint8_t, 19> order{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::array<uint8_t, 19> codeLengths{};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v = 0;
        if (!in.bits(3, v)) return false;
        codeLengths[order[i]] = static_cast<uint8_t>(v);
    }
    Huffman lengthCode;
    if (!build(lengthCode, codeLengths.data(), 19)) return false;
    std::array<uint8_t, 316> lengths{};
    uint32_t index = 0;
    // Literal and distance lengths form one sequence, so a repeat may run from the first part into
    // the second.
    while (index < hlit + hdist) {
        const int symbol = decode(in, lengthCode);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0;
        // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
        // 138 zeros.
        if (symbol == 16) {
            if (index == 0) return false;
            value = lengths[index - 1];
            if (!in.bits(2, repeat)) return false;
            repeat += 3;
        } else if (symbol == 17) {
            if (!in.bits(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.bits(7, repeat)) return false;
            repeat += 11;
        }
        if (index + repeat > hlit + hdist) return false;
        while (repeat-- > 0)
            lengths[index++] = value;
    }
    if (lengths[256] == 0) return false; // no end-of-block code
    return build(lit, lengths.data(), static_cast<int>(hlit)) &&
           build(dist, lengths.data() + hlit, static_cast<int>(hdist));
}

uint32_t crc32(const QByteArray& data)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t readLe32(QByteArrayView data, qsizetype at)
{
    uint32_t value = 0;
    // The highest byte goes in first: bytes 01 02 00 00 give 0x0201. The caller must have checked
    // that four bytes exist.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(data[at + i]);
    return value;
}

} // namespace

std::optional<QByteArray> GzipReader::inflate(QByteArrayView gzip, qsizetype maxOutput)
{
    // 10 header bytes and 8 trailer bytes are the least a file can have.
    if (gzip.size() < 18) return std::nullopt;
    const auto byte = [&](qsizetype i) { return static_cast<uint8_t>(gzip[i]); };
    if (byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 8) return std::nullopt;
    const uint8_t flags = byte(3);
    if (flags & 0xE0) return std::nullopt; // reserved bits
    qsizetype pos = 10;
    if (flags & 0x04) { // FEXTRA
        if (pos + 2 > gzip.size()) return std::nullopt;
        pos += 2 + (byte(pos) | (byte(pos + 1) << 8));
    }
    // The optional fields come in this order, and each text ends with a zero byte.
    for (const uint8_t textFlag : {uint8_t(0x08), uint8_t(0x10)}) { // FNAME, FCOMMENT
        if (!(flags & textFlag)) continue;
        while (pos < gzip.size() && byte(pos) != 0)
            ++pos;
        ++pos;
    }
    if (flags & 0x02) pos += 2; // FHCRC
    // pos may have run past the end in the steps above, so it is checked before slicing.
    if (pos >= gzip.size()) return std::nullopt;

    BitReader in(gzip.sliced(pos));
    QByteArray out;
    uint32_t last = 0;
    do {
        uint32_t type = 0;
        if (!in.bits(1, last) || !in.bits(2, type)) return std::nullopt;
        if (type == 0) {
            in.alignToByte();
            const QByteArrayView data = in.data();
            const qsizetype at = in.bytePos();
            if (at + 4 > data.size()) return std::nullopt;
            const uint16_t len = static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8);
            const uint16_t nlen = static_cast<uint8_t>(data[at + 2]) | (static_cast<uint8_t>(data[at + 3]) << 8);
            // The second number is the complement of the first, which exposes a wrong position or
            // damaged data.
            if (len != static_cast<uint16_t>(~nlen)) return std::nullopt;
            if (at + 4 + len > data.size() || out.size() + len > maxOutput) return std::nullopt;
            out.append(data.sliced(at + 4, len));
            in.skipBytes(4 + len);
        } else if (type == 1 || type == 2) {
            Huffman lit, dist;
            if (type == 1 ? !fixedTables(lit, dist) : !dynamicTables(in, lit, dist)) return std::nullopt;
            if (!inflateBlock(in, out, maxOutput, lit, dist)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    } while (!last);

    // The trailer follows on the next byte boundary: CRC-32 and the size modulo 2^32.
    in.alignToByte();
    const QByteArrayView rest = in.data();
    const qsizetype trailer = in.bytePos();
    if (trailer + 8 > rest.size()) return std::nullopt;
    if (readLe32(rest, trailer) != crc32(out)) return std::nullopt;
    if (readLe32(rest, trailer + 4) != static_cast<uint32_t>(out.size())) return std::nullopt;
    return out;
}
