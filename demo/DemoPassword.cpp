/*
 * Makes and checks the stored forms of passwords. verify() picks the method by the prefix of the
 * stored form and also tells whether that form should be replaced, which is left to the caller. An
 * object holds its cost limits and one dummy hash, made on first need under a once flag, so its
 * const methods can run on several threads at once.
 */
#include "DemoPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace demo {

namespace {

// The iteration count comes from the stored text, so this bounds how long one check can keep a
// thread busy.
constexpr int kMaxPbkdf2Iterations = 10000000;

// Accepts lower-case digits only: "7f" becomes 7 * 16 + 15 = 127. Empty input succeeds with an
// empty result, so the caller tests for that; after a failure out may hold part of the bytes.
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

// The stored form of earlier versions: PBKDF2-HMAC-SHA256.
bool verifyPbkdf2(const std::string &password, const std::string &stored)
{
    const std::string prefix = "pbkdf2-sha256$";
    // verify() has already matched the prefix. The search starts behind it because the prefix
    // itself ends in "$".
    const auto d1 = stored.find('$', prefix.size());
    if (d1 == std::string::npos)
        return false;
    const auto d2 = stored.find('$', d1 + 1);
    if (d2 == std::string::npos)
        return false;
    const std::string iterText = stored.substr(prefix.size(), d1 - prefix.size());
    // Eight digits make at most 99999999, so the sum below cannot overflow an int before the range
    // check.
    if (iterText.empty() || iterText.size() > 8)
        return false;
    int iterations = 0;
    for (const char c : iterText) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    if (iterations < 1 || iterations > kMaxPbkdf2Iterations)
        return false;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    if (!fromHex(stored.substr(d1 + 1, d2 - d1 - 1), salt) || !fromHex(stored.substr(d2 + 1), expected)
        || salt.empty() || expected.empty() || expected.size() > 64)
        return false;
    // The derived length follows the stored hash: 64 hex digits ask for 32 bytes.
    std::vector<unsigned char> actual(expected.size());
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(actual.size()), actual.data())
        != 1)
        return false;
    // Compares in constant time, so the duration does not tell how many leading bytes matched.
    return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

} // namespace

DemoPassword::Cost DemoPassword::interactive()
{
    return Cost{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

DemoPassword::Cost DemoPassword::cheapest()
{
    return Cost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

DemoPassword::DemoPassword(Cost cost)
    : m_cost(cost)
{
    // A return of 1 means libsodium was already started, which is fine; only a negative value is a
    // failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::string DemoPassword::hash(const std::string &password) const
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), m_cost.ops, m_cost.memoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("password hashing failed (out of memory)");
    return out;
}

DemoPassword::Check DemoPassword::verify(const std::string &password, const std::string &stored) const
{
    // 14 is the length of the prefix. A shorter stored form simply compares unequal.
    if (stored.compare(0, 14, "pbkdf2-sha256$") == 0)
        return verifyPbkdf2(password, stored) ? Check::RightButOutdated : Check::Wrong;
    // The string form must end within the buffer size libsodium works with.
    if (stored.size() >= crypto_pwhash_STRBYTES || stored.find('\0') != std::string::npos)
        return Check::Wrong;
    if (crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) != 0)
        return Check::Wrong;
    // Reached only with a right password. Limits that differ from m_cost make the form outdated,
    // so changed limits reach an account at its next login.
    return crypto_pwhash_str_needs_rehash(stored.c_str(), m_cost.ops, m_cost.memoryBytes) == 0 ? Check::Right
                                                                                                : Check::RightButOutdated;
}

DemoPassword::Check DemoPassword::verifyNobody(const std::string &password) const
{
    // The dummy uses the same cost as real accounts, which is what makes the times alike. If
    // hash() throws, the flag stays unset and the next call tries again.
    std::call_once(m_dummyOnce, [this] { m_dummy = hash("kestrova-demo-dummy"); });
    // The result is dropped on purpose: even the dummy's own password must not count as a login.
    verify(password, m_dummy);
    return Check::Wrong;
}

} // namespace demo
