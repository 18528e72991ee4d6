// Cost of one encrypted request round trip (seal the inner body, open a reply of
// the same size) against the bare OpenSSL work it is built on, done the same
// way: RSA-OAEP of the 32-byte key, AES-256-CBC encryption of N bytes, OpenSSL's
// base64 of iv, key and cipher text written into the envelope's JSON frame; then
// the reply's fields found in its frame, decoded with OpenSSL's base64 and the
// cipher text decrypted. The raw side reuses its buffers. After the runs the
// ratio envelope / raw of the CPU time per round trip is printed per size next
// to the 1.3x budget (CPU time: steadier than wall time on a busy machine).
#include "api/ov_crypto.h"
#include "api/ov_sealed_envelope.h"

#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<int64_t> kSizes = {200, 10 * 1024, 1024 * 1024};
constexpr double kBudget = 1.3; // envelope / raw

std::string sizeLabel(int64_t size)
{
    if (size >= 1024 * 1024) return std::to_string(size / (1024 * 1024)) + "MB";
    if (size >= 1024) return std::to_string(size / 1024) + "KB";
    return std::to_string(size) + "B";
}

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "bench_envelope: %s\n", what);
    std::exit(1);
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Raw AES-256-CBC with PKCS7 padding into a caller-sized buffer; returns the length.
int rawAes(bool encrypt, const QByteArray& in, const QByteArray& key, const QByteArray& iv, QByteArray& out)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    int tail = 0;
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx, bytes(out), &written, bytes(in), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, bytes(out) + written, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) die("raw AES failed");
    return written + tail;
}

// A JSON text of exactly `size` bytes, shaped like an inner request body.
QByteArray jsonBody(int64_t size)
{
    const QByteArray head(R"({"blob":")");
    const QByteArray tail(R"(","detail_error":true})");
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

struct SizeFixture {
    QByteArray plain;     // inner body and reply text, `size` bytes
    QByteArray cipher;    // plain under the reply key and IV
    QByteArray replyBody; // {"iv","content"} as the server sends it
    QByteArray scratch;   // output buffer for the raw operations
    QByteArray envelope;  // the raw side's request frame
    QByteArray decoded;   // the raw side's decoded reply fields
};

struct Fixture {
    std::shared_ptr<EVP_PKEY> rawKey;
    OvRsaPublicKey key;
    QByteArray replyKey = OvCrypto::generateAesKey();
    QByteArray replyIv = OvCrypto::generateIv();
    std::map<int64_t, SizeFixture> sizes;

    Fixture()
    {
        rawKey.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
        if (!rawKey) die("RSA key generation failed");
        BIO* bio = BIO_new(BIO_s_mem());
        if (!bio || PEM_write_bio_PUBKEY(bio, rawKey.get()) != 1) die("PEM export failed");
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        key = OvCrypto::parseRsaPublicKey(QString::fromLatin1(data, length));
        BIO_free(bio);

        for (const int64_t size : kSizes) {
            SizeFixture& f = sizes[size];
            f.plain = jsonBody(size);
            f.scratch = QByteArray(f.plain.size() + 32, Qt::Uninitialized);
            f.envelope = QByteArray(f.plain.size() * 2 + 1024, Qt::Uninitialized);
            f.decoded = QByteArray(f.plain.size() + 64, Qt::Uninitialized);
            f.cipher = f.scratch;
            f.cipher.truncate(rawAes(true, f.plain, replyKey, replyIv, f.cipher));
            f.replyBody =
                QByteArray(R"({"iv":")") + replyIv.toBase64() + R"(","content":")" + f.cipher.toBase64() + R"("})";
        }
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_Envelope(benchmark::State& state)
{
    Fixture& fx = fixture();
    const SizeFixture& f = fx.sizes.at(state.range(0));
    for (auto _ : state) {
        OvSealedEnvelope sealed = OvEnvelope::seal(f.plain, fx.key);
        QString text = OvEnvelope::open(f.replyBody, fx.replyKey);
        benchmark::DoNotOptimize(sealed.envelope.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}

// The two halves on their own, to see where a round trip's time goes.
void BM_EnvelopeSeal(benchmark::State& state)
{
    Fixture& fx = fixture();
    const SizeFixture& f = fx.sizes.at(state.range(0));
    for (auto _ : state) {
        OvSealedEnvelope sealed = OvEnvelope::seal(f.plain, fx.key);
        benchmark::DoNotOptimize(sealed.envelope.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EnvelopeOpen(benchmark::State& state)
{
    Fixture& fx = fixture();
    const SizeFixture& f = fx.sizes.at(state.range(0));
    for (auto _ : state) {
        QString text = OvEnvelope::open(f.replyBody, fx.replyKey);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Appends `text` at `out` and returns the position after it.
unsigned char* put(unsigned char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// OpenSSL's base64 of `length` bytes at `out`; returns the position after it.
unsigned char* putBase64(unsigned char* out, const unsigned char* data, int length)
{
    return out + EVP_EncodeBlock(out, data, length);
}

// The base64 text of the field `name` in a flat JSON object, found the plain way.
std::string_view rawField(const QByteArray& body, std::string_view name)
{
    const std::string_view all(body.constData(), size_t(body.size()));
    const size_t at = all.find(name);
    if (at == std::string_view::npos) die("raw field missing");
    const size_t start = at + name.size();
    const size_t end = all.find('"', start);
    return all.substr(start, end - start);
}

// OpenSSL's base64 decoding with the padding bytes taken off; returns the length.
int rawDecode(std::string_view text, unsigned char* out)
{
    int length = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0) die("raw base64 decoding failed");
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --length;
    return length;
}

void BM_Raw(benchmark::State& state)
{
    Fixture& fx = fixture();
    SizeFixture& f = fx.sizes.at(state.range(0));
    QByteArray wrapped(EVP_PKEY_get_size(fx.rawKey.get()), Qt::Uninitialized);
    QByteArray requestKey(32, Qt::Uninitialized);
    QByteArray requestIv(16, Qt::Uninitialized);
    for (auto _ : state) {
        // A fresh key and IV per request, as sealing draws them.
        if (RAND_bytes(bytes(requestKey), 32) != 1 || RAND_bytes(bytes(requestIv), 16) != 1) die("RAND_bytes failed");
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, fx.rawKey.get(), nullptr);
        size_t wrappedLength = static_cast<size_t>(wrapped.size());
        const bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_encrypt(ctx, bytes(wrapped), &wrappedLength, bytes(requestKey),
                                         static_cast<size_t>(requestKey.size())) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) die("raw RSA-OAEP failed");
        // Seal: encrypt, then frame the three fields.
        const int cipherLength = rawAes(true, f.plain, requestKey, requestIv, f.scratch);
        unsigned char* out = bytes(f.envelope);
        out = put(out, R"({"iv":")");
        out = putBase64(out, bytes(requestIv), int(requestIv.size()));
        out = put(out, R"(","key":")");
        out = putBase64(out, bytes(wrapped), int(wrappedLength));
        out = put(out, R"(","content":")");
        out = putBase64(out, bytes(f.scratch), cipherLength);
        out = put(out, R"("})");
        benchmark::DoNotOptimize(out);

        // Open: find the fields, decode them, decrypt the content.
        unsigned char iv[48];
        if (rawDecode(rawField(f.replyBody, R"("iv":")"), iv) != 16) die("raw iv has the wrong length");
        const int contentLength = rawDecode(rawField(f.replyBody, R"("content":")"), bytes(f.decoded));
        const QByteArray content = QByteArray::fromRawData(f.decoded.constData(), contentLength);
        const QByteArray replyIv = QByteArray::fromRawData(reinterpret_cast<const char*>(iv), 16);
        benchmark::DoNotOptimize(rawAes(false, content, fx.replyKey, replyIv, f.scratch));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}

void sizeArgs(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : kSizes)
        b->Arg(size);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Envelope)->Apply(sizeArgs);
BENCHMARK(BM_Raw)->Apply(sizeArgs);
BENCHMARK(BM_EnvelopeSeal)->Apply(sizeArgs);
BENCHMARK(BM_EnvelopeOpen)->Apply(sizeArgs);

// Prints as the console reporter does and keeps the time per iteration of each
// run (the mean when repetitions are asked for).
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> times;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
                times[name] = run.GetAdjustedCPUTime();
                meanSeen[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !meanSeen[name]) {
                times[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, bool> meanSeen;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture(); // key generation and reply fixtures stay out of the timings

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const int64_t size : kSizes) {
        const std::string arg = "/" + std::to_string(size);
        const auto envelope = reporter.times.find("BM_Envelope" + arg);
        const auto raw = reporter.times.find("BM_Raw" + arg);
        if (envelope == reporter.times.end() || raw == reporter.times.end() || raw->second <= 0) continue;
        const double ratio = envelope->second / raw->second;
        std::printf("envelope round trip %s: %.1f us CPU, raw OpenSSL %.1f us CPU, ratio %.2f (budget %.1f)%s\n",
                    sizeLabel(size).c_str(), envelope->second, raw->second, ratio, kBudget,
                    ratio <= kBudget ? "" : " OVER BUDGET");
    }
    return 0;
}
