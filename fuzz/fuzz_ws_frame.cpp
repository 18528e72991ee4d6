// The encrypted frames of the real-time connection, fed arbitrary bytes. The
// first byte picks the reader:
//   0  the bytes as a text frame: a frame that decrypts gives a packet that,
//      encrypted again, decrypts to the same packet;
//   1  the bytes as a packet text: encrypted and decrypted, it comes back;
//   2  the bytes as a binary frame: the UTF-8 check, and a text it accepts is
//      the same bytes (a leading byte order mark aside).

#include "fuzz_support.h"

#include "chat/chat_ws_frame_codec.h"

namespace {

const QByteArray kKey(32, '\x3c');

void decryptedFrameReencrypts(const QString& frame)
{
    const std::optional<QString> packet = ChatWsFrameCodec::tryDecrypt(frame, kKey);
    if (!packet) return;
    fuzz::check(ChatWsFrameCodec::tryDecrypt(ChatWsFrameCodec::encrypt(*packet, kKey), kKey) == packet,
                "a decrypted packet does not survive encryption");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        decryptedFrameReencrypts(QString::fromUtf8(input));
        ChatWsFrameCodec::tryDecrypt(QString::fromUtf8(input), std::nullopt);
        break;
    case 1: {
        const QString packet = QString::fromUtf8(input);
        fuzz::check(ChatWsFrameCodec::tryDecrypt(ChatWsFrameCodec::encrypt(packet, kKey), kKey) == packet,
                    "an encrypted packet does not decrypt to itself");
        break;
    }
    case 2:
        if (const std::optional<QString> text = ChatWsFrameCodec::decodeUtf8(input)) {
            const QByteArray bom("\xEF\xBB\xBF");
            fuzz::check(text->toUtf8() == input || bom + text->toUtf8() == input,
                        "an accepted binary frame changes on decoding");
        }
        break;
    }
    return 0;
}
