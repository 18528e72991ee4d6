#pragma once

#include <QByteArray>

#include <string_view>

// Standard base64 (RFC 4648 alphabet, "=" padding) on OpenSSL's block coder,
// for the envelope's large fields. Writes straight into the caller's buffers.
namespace OvBase64 {

// Length of the padded encoding of `size` bytes.
constexpr qsizetype encodedLength(qsizetype size)
{
    return (size + 2) / 3 * 4;
}

// Writes the padded encoding of `data` at `out`, which must hold
// encodedLength(data.size()) + 1 bytes (a terminating zero is written too).
// Returns the number of characters, without the zero.
qsizetype encodeInto(const QByteArray& data, char* out);

// Appends the padded encoding of `data` to `out`.
void append(QByteArray& out, const QByteArray& data);

// Decodes `text` into `out` (resized to the decoded length). Accepts what
// QByteArray::fromBase64Encoding accepts with AbortOnBase64DecodingErrors: the
// alphabet only (no whitespace), "=" or "==" only at the end of a text whose
// length is a multiple of four, and an unpadded text of any length (bits of
// an incomplete last byte are dropped). Returns false, with `out` unspecified,
// for anything else.
bool decode(std::string_view text, QByteArray& out);

} // namespace OvBase64
