/*
 * Computes MD5 checksums through OpenSSL, for bytes in memory or for streams read in 64 KiB
 * chunks, so memory use does not grow with the stream.
 */
#include "engine/StreamDigest.h"

#include "engine/BufferedStream.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace orvex {

namespace {

class TMD5 {
public:
    TMD5() : Ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!Ctx || EVP_DigestInit_ex(Ctx.get(), EVP_md5(), nullptr) != 1)
            throw Exception("The MD5 digest is not available");
    }
    void Update(const void* data, std::size_t size)
    {
        // An empty piece leaves the digest as it is, and its data pointer may be null.
        if (size && EVP_DigestUpdate(Ctx.get(), data, size) != 1)
            throw Exception("The MD5 digest failed");
    }
    // Finishes the context, so it is called once, after the last Update. The high four bits of a
    // byte come first: 0x3F gives "3F".
    std::string HexDigest()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(Ctx.get(), digest, &len) != 1)
            throw Exception("The MD5 digest failed");
        static constexpr char Hex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned int i = 0; i < len; ++i) {
            out += Hex[digest[i] >> 4];
            out += Hex[digest[i] & 15];
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> Ctx;
};

constexpr std::size_t ChunkSize = 64 * 1024;

} // namespace

std::string MD5Hex(std::string_view bytes)
{
    TMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.HexDigest();
}

std::string StreamMD5Hex(TStream& stream)
{
    TMD5 md5;
    const std::int64_t old = stream.Position();
    stream.Seek(0, soBeginning);
    std::vector<char> chunk(ChunkSize);
    for (;;) {
        const std::int64_t n = stream.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (n <= 0)
            break;
        md5.Update(chunk.data(), static_cast<std::size_t>(n));
    }
    stream.Seek(old, soBeginning);
    return md5.HexDigest();
}

std::string StreamMD5Hex(std::istream& stream)
{
    TMD5 md5;
    // With an end or failure flag left from earlier reading, tellg would return -1 and the
    // position would be lost.
    stream.clear();
    const auto old = stream.tellg();
    stream.seekg(0, std::ios::beg);
    std::vector<char> chunk(ChunkSize);
    while (stream) {
        stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // A short last read sets the flags that end the loop, yet its bytes count: 100,000 bytes
        // arrive as 65,536 and 34,464.
        md5.Update(chunk.data(), static_cast<std::size_t>(stream.gcount()));
    }
    // The loop ends with failbit set, and seekg would not move a failed stream.
    stream.clear();
    if (old != std::streampos(-1))
        stream.seekg(old);
    return md5.HexDigest();
}

} // namespace orvex
