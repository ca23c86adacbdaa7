#pragma once

// Password storage of the demo service: libsodium's Argon2id string form
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), with the interactive limits, which are meant
// for a login a person waits on. Accounts from earlier versions hold
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"; those still verify, and are stored
// again as Argon2id after the next successful login.

#include <cstddef>
#include <mutex>
#include <string>

namespace demo {

class DemoPassword
{
public:
    struct Cost
    {
        unsigned long long ops;
        std::size_t memoryBytes;
    };
    // libsodium's INTERACTIVE limits: what the service uses.
    static Cost interactive();
    // libsodium's smallest limits, for the fuzz target only, where each run must be quick.
    static Cost cheapest();

    enum class Check { Wrong, Right, RightButOutdated };

    // Throws std::runtime_error when libsodium cannot start.
    explicit DemoPassword(Cost cost = interactive());

    // Hashes the password bytes exactly as received. Throws std::runtime_error when there is
    // not enough memory for it.
    std::string hash(const std::string &password) const;

    // Checks the password against a stored form; Wrong for any malformed stored form.
    // RightButOutdated: right, but the stored form should be replaced by hash(password).
    Check verify(const std::string &password, const std::string &stored) const;

    // Spends what a verify() of a real account would, and answers Wrong: a login for an
    // unknown user takes as long as one with a wrong password.
    Check verifyNobody(const std::string &password) const;

private:
    Cost m_cost;
    mutable std::once_flag m_dummyOnce;
    mutable std::string m_dummy;
};

} // namespace demo
