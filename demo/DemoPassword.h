#pragma once

// Password storage of the demo service: PBKDF2-HMAC-SHA256 with a random salt. The stored
// form is "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", so the iteration count can be
// raised later without breaking existing accounts.

#include <string>

namespace demo {

class DemoPassword
{
public:
    static constexpr int kIterations = 600000;

    // Hashes the password bytes exactly as received. Throws std::runtime_error when the
    // system cannot provide random bytes.
    static std::string hash(const std::string &password);

    // Constant-time comparison against a stored form; false for any malformed stored form.
    static bool verify(const std::string &password, const std::string &stored);
};

} // namespace demo
