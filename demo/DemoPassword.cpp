#include "DemoPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace demo {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kMaxIterations = 10000000;

std::string toHex(const unsigned char *data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

bool fromHex(const std::string &hex, std::vector<unsigned char> &out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i + k];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

bool derive(const std::string &password, const unsigned char *salt, std::size_t saltSize,
            int iterations, unsigned char *out, std::size_t outSize)
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), iterations, EVP_sha256(),
                             static_cast<int>(outSize), out)
        == 1;
}

} // namespace

std::string DemoPassword::hash(const std::string &password)
{
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for the password salt");
    unsigned char key[kHashBytes];
    if (!derive(password, salt, kSaltBytes, kIterations, key, kHashBytes))
        throw std::runtime_error("password hashing failed");
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + toHex(salt, kSaltBytes) + "$"
        + toHex(key, kHashBytes);
}

bool DemoPassword::verify(const std::string &password, const std::string &stored)
{
    const std::string prefix = "pbkdf2-sha256$";
    if (stored.compare(0, prefix.size(), prefix) != 0)
        return false;
    const auto d1 = stored.find('$', prefix.size());
    if (d1 == std::string::npos)
        return false;
    const auto d2 = stored.find('$', d1 + 1);
    if (d2 == std::string::npos)
        return false;
    const std::string iterText = stored.substr(prefix.size(), d1 - prefix.size());
    if (iterText.empty() || iterText.size() > 8)
        return false;
    int iterations = 0;
    for (const char c : iterText) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    if (iterations < 1 || iterations > kMaxIterations)
        return false;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    if (!fromHex(stored.substr(d1 + 1, d2 - d1 - 1), salt) || !fromHex(stored.substr(d2 + 1), expected)
        || salt.empty() || expected.empty() || expected.size() > 64)
        return false;
    std::vector<unsigned char> actual(expected.size());
    if (!derive(password, salt.data(), salt.size(), iterations, actual.data(), actual.size()))
        return false;
    return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

} // namespace demo
