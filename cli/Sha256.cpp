#include "cli/Sha256.h"

#include "files/SafeFile.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

namespace {

constexpr std::size_t kPiece = 1u << 16;

class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
            throw files::Error(files::Error::Kind::System, "SHA-256 is not available");
    }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* bytes, std::size_t size) { EVP_DigestUpdate(m_context, bytes, size); }
    QByteArray Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
    }

private:
    EVP_MD_CTX* m_context;
};

} // namespace

QByteArray Sha256Hex(int fd, const std::atomic<bool>* stop)
{
    Sha256 hash;
    char buffer[kPiece];
    for (off_t offset = 0;;) {
        if (stop && stop->load())
            throw files::Error(files::Error::Kind::Interrupted, "the run was interrupted");
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw files::Error(files::Error::Kind::System, files::Reason(errno), errno);
        if (got == 0)
            return hash.Hex();
        hash.Add(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

QByteArray Sha256Hex(std::string_view bytes)
{
    Sha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.Hex();
}

} // namespace cli
