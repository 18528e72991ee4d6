// Cost of one encrypted request round trip (seal the inner body, open a reply of
// the same size) against the bare OpenSSL work it is built on: RSA-OAEP of the
// 32-byte key, AES-256-CBC encryption and decryption of N bytes, no base64 or
// JSON. After the runs the ratio envelope / raw is printed per size.
#include "api/ov_crypto.h"
#include "api/ov_sealed_envelope.h"

#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<int64_t> kSizes = {200, 10 * 1024, 1024 * 1024};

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

void BM_Raw(benchmark::State& state)
{
    Fixture& fx = fixture();
    SizeFixture& f = fx.sizes.at(state.range(0));
    QByteArray wrapped(EVP_PKEY_get_size(fx.rawKey.get()), Qt::Uninitialized);
    for (auto _ : state) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, fx.rawKey.get(), nullptr);
        size_t wrappedLength = static_cast<size_t>(wrapped.size());
        const bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
                        EVP_PKEY_encrypt(ctx, bytes(wrapped), &wrappedLength, bytes(fx.replyKey),
                                         static_cast<size_t>(fx.replyKey.size())) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) die("raw RSA-OAEP failed");
        benchmark::DoNotOptimize(rawAes(true, f.plain, fx.replyKey, fx.replyIv, f.scratch));
        benchmark::DoNotOptimize(rawAes(false, f.cipher, fx.replyKey, fx.replyIv, f.scratch));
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
                times[name] = run.GetAdjustedRealTime();
                meanSeen[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !meanSeen[name]) {
                times[name] = run.GetAdjustedRealTime();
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
        std::printf("ratio %s: %.2f\n", sizeLabel(size).c_str(), envelope->second / raw->second);
    }
    return 0;
}
