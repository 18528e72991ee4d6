/*
 * Reads the first bytes of a TLS connection and extracts the host name the client asks for.
 * parse() strips the record headers and joins the fragments until the declared message length is
 * reached, parseMessage() walks the fields in order, and hostNameFromExtension() takes the name
 * out of its extension. Incomplete means more bytes may still help, Invalid that they cannot, and
 * Complete with an empty name that no name was sent. No state is kept between calls, so the caller
 * passes everything received so far.
 */
#include "client_hello.h"

#include <optional>

namespace ovtest {

namespace {

constexpr quint8 HandshakeRecord = 0x16;
constexpr quint8 ClientHelloType = 0x01;
constexpr quint16 ServerNameExtension = 0x0000;
constexpr quint8 HostNameType = 0x00;
constexpr int MaxRecordLength = 16384 + 2048;

// Bounds-checked big-endian reader over one handshake message.
class Reader
{
public:
    explicit Reader(QByteArrayView data) : m_data(data) {}
    bool skip(qsizetype count)
    {
        // Comparing with the bytes that remain, rather than adding count to the position, cannot
        // overflow. A refused call leaves the position where it was.
        if (count < 0 || m_data.size() - m_pos < count) return false;
        m_pos += count;
        return true;
    }
    std::optional<quint32> number(int bytes)
    {
        if (m_data.size() - m_pos < bytes) return std::nullopt;
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | static_cast<quint8>(m_data[m_pos++]);
        return value;
    }
    std::optional<QByteArrayView> bytes(qsizetype count)
    {
        if (count < 0 || m_data.size() - m_pos < count) return std::nullopt;
        // The view points into the caller's data and is valid only as long as that data is.
        const QByteArrayView view = m_data.sliced(m_pos, count);
        m_pos += count;
        return view;
    }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// No value means the extension is malformed; an empty string means it is well formed but lists no
// host name.
std::optional<QString> hostNameFromExtension(QByteArrayView extension)
{
    Reader reader(extension);
    const auto listLength = reader.number(2);
    if (!listLength) return std::nullopt;
    const auto list = reader.bytes(*listLength);
    if (!list || !reader.atEnd()) return std::nullopt;
    Reader entries(*list);
    while (!entries.atEnd()) {
        const auto type = entries.number(1);
        const auto length = type ? entries.number(2) : std::nullopt;
        const auto name = length ? entries.bytes(*length) : std::nullopt;
        if (!name) return std::nullopt;
        // The entry's bytes are already consumed, so skipping it still moves the loop forward.
        if (*type != HostNameType) continue;
        for (char c : *name) {
            // Spaces, control characters and bytes from 0x7f up are refused, which leaves
            // printable ASCII for the Latin-1 conversion below.
            if (static_cast<quint8>(c) <= 0x20 || static_cast<quint8>(c) >= 0x7f) return std::nullopt;
        }
        return QString::fromLatin1(name->data(), name->size());
    }
    return QString();
}

ClientHello parseMessage(QByteArrayView message)
{
    ClientHello invalid{ClientHello::Status::Invalid, {}};
    Reader reader(message);
    if (!reader.skip(2 + 32)) return invalid; // client_version, random
    const auto sessionIdLength = reader.number(1);
    if (!sessionIdLength || *sessionIdLength > 32 || !reader.skip(*sessionIdLength)) return invalid;
    const auto cipherLength = reader.number(2);
    if (!cipherLength || !reader.skip(*cipherLength)) return invalid;
    const auto compressionLength = reader.number(1);
    if (!compressionLength || !reader.skip(*compressionLength)) return invalid;
    // A hello may end after the compression methods; having no extensions is not an error.
    if (reader.atEnd()) return {ClientHello::Status::Complete, {}};
    const auto extensionsLength = reader.number(2);
    const auto extensions = extensionsLength ? reader.bytes(*extensionsLength) : std::nullopt;
    if (!extensions) return invalid;
    Reader list(*extensions);
    while (!list.atEnd()) {
        const auto type = list.number(2);
        const auto length = type ? list.number(2) : std::nullopt;
        const auto body = length ? list.bytes(*length) : std::nullopt;
        if (!body) return invalid;
        if (*type != ServerNameExtension) continue;
        const auto name = hostNameFromExtension(*body);
        if (!name) return invalid;
        return {ClientHello::Status::Complete, *name};
    }
    return {ClientHello::Status::Complete, {}};
}

} // namespace

ClientHello ClientHello::parse(const QByteArray& data)
{
    // The handshake message may be split over several records: join their fragments.
    QByteArray handshake;
    qsizetype pos = 0;
    while (true) {
        if (data.size() - pos < 5) {
            // Even with fewer than the five header bytes, a wrong first byte settles the matter,
            // so the caller need not wait for more.
            if (pos < data.size() && static_cast<quint8>(data[pos]) != HandshakeRecord) return {Status::Invalid, {}};
            return {Status::Incomplete, {}};
        }
        const auto type = static_cast<quint8>(data[pos]);
        const auto major = static_cast<quint8>(data[pos + 1]);
        const int length = (static_cast<quint8>(data[pos + 3]) << 8) | static_cast<quint8>(data[pos + 4]);
        // Refusing a length of 0 also means that each pass takes in at least one byte once the
        // header is there, or ends.
        if (type != HandshakeRecord || major != 3 || length == 0 || length > MaxRecordLength)
            return {Status::Invalid, {}};
        // A record that has only partly arrived is used too, so a wrong message type is noticed
        // early.
        const qsizetype available = qMin<qsizetype>(length, data.size() - pos - 5);
        handshake.append(data.constData() + pos + 5, available);
        pos += 5 + available;
        if (handshake.size() >= 4) {
            if (static_cast<quint8>(handshake[0]) != ClientHelloType) return {Status::Invalid, {}};
            // The length has three bytes, high byte first: 00 01 2C is 300, so 304 bytes are
            // needed with the header.
            const qsizetype messageLength = (static_cast<quint8>(handshake[1]) << 16) |
                                            (static_cast<quint8>(handshake[2]) << 8) |
                                            static_cast<quint8>(handshake[3]);
            if (handshake.size() >= 4 + messageLength)
                return parseMessage(QByteArrayView(handshake).sliced(4, messageLength));
        }
        if (available < length) return {Status::Incomplete, {}};
    }
}

} // namespace ovtest
