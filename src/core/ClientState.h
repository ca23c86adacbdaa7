#pragma once
// What the client remembers for the run, shared by every page; the six persisted texts are
// loaded at start and written back at close by SettingsStore. What only one page uses (its
// list positions, its amounts, its link) stays with that page.

#include <QString>

struct ClientState
{
    // Persisted.
    QString rndcode;         // client code sent as "code"
    QString autologin;       // "1" when automatic login is on
    QString loginsee;        // "1" when the record pages require a login
    QString globalusername;  // user name for automatic login
    QString globalPassword;  // enciphered password for automatic login (upper-case hex)
    QString alipay;          // payout account, mirrored in Edit2

    // For the run only.
    bool loggedIn = false;
    QString userName;        // the signed-in account's name, while signed in
};

// Twelve decimal digits, each drawn uniformly; leading zeros allowed.
QString GenerateClientCode();
