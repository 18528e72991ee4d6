#include "api/ov_base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// OpenSSL's block coders take an int length: large inputs go in slices
// (multiples of three bytes to encode, of four characters to decode).
constexpr qsizetype kEncodeSlice = 3 * (1 << 28);
constexpr qsizetype kDecodeSlice = 4 * (1 << 28);

constexpr signed char kNotBase64 = -1;

constexpr std::array<signed char, 256> makeBase64Values()
{
    std::array<signed char, 256> values{};
    for (auto& value : values)
        value = kNotBase64;
    for (int i = 0; i < 26; ++i) {
        values['A' + i] = static_cast<signed char>(i);
        values['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<signed char>(52 + i);
    values['+'] = 62;
    values['/'] = 63;
    return values;
}

constexpr std::array<signed char, 256> kBase64Values = makeBase64Values();

int base64Value(char c)
{
    return kBase64Values[static_cast<unsigned char>(c)];
}

} // namespace

namespace OvBase64 {

qsizetype encodeInto(const QByteArray& data, char* out)
{
    auto* to = reinterpret_cast<unsigned char*>(out);
    const auto* from = reinterpret_cast<const unsigned char*>(data.constData());
    qsizetype left = data.size();
    qsizetype written = 0;
    do {
        const qsizetype slice = std::min(left, kEncodeSlice);
        const int n = EVP_EncodeBlock(to + written, from, static_cast<int>(slice));
        written += n;
        from += slice;
        left -= slice;
    } while (left > 0);
    return written;
}

void append(QByteArray& out, const QByteArray& data)
{
    const qsizetype start = out.size();
    const qsizetype length = encodedLength(data.size());
    // One more for the zero the encoder writes; cut off again below.
    out.resize(start + length + 1);
    encodeInto(data, out.data() + start);
    out.resize(start + length);
}

bool decode(std::string_view text, QByteArray& out)
{
    qsizetype length = static_cast<qsizetype>(text.size());
    // Padding: one or two "=" closing a text of whole quartets, nowhere else.
    if (length > 0 && text[length - 1] == '=') {
        if (length % 4 != 0) return false;
        --length;
        if (text[length - 1] == '=') --length;
    }
    const char* const chars = text.data();
    // OpenSSL reads "=" as a zero digit anywhere, so it must not be in the body.
    if (length > 0 && std::memchr(chars, '=', static_cast<size_t>(length)) != nullptr) return false;

    const qsizetype whole = length / 4 * 4;
    const qsizetype rest = length - whole;
    const qsizetype restBytes = rest == 3 ? 2 : rest == 2 ? 1 : 0;
    out.resize(whole / 4 * 3 + restBytes);
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    const auto* from = reinterpret_cast<const unsigned char*>(chars);
    for (qsizetype done = 0; done < whole;) {
        const qsizetype slice = std::min(whole - done, kDecodeSlice);
        // The block decoder also skips whitespace at either end of its input;
        // the length check refuses that, as every character must be a digit.
        const int n = EVP_DecodeBlock(to, from + done, static_cast<int>(slice));
        if (n != slice / 4 * 3) return false;
        to += n;
        done += slice;
    }

    // An unpadded or padded last quartet of two or three digits.
    if (rest > 0) {
        int digits[3] = {};
        for (qsizetype i = 0; i < rest; ++i) {
            digits[i] = base64Value(chars[whole + i]);
            if (digits[i] == kNotBase64) return false;
        }
        if (rest >= 2) *to++ = static_cast<unsigned char>((digits[0] << 2) | (digits[1] >> 4));
        if (rest == 3) *to++ = static_cast<unsigned char>(((digits[1] & 0x0f) << 4) | (digits[2] >> 2));
    }
    return true;
}

} // namespace OvBase64
