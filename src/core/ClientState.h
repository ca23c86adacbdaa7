#pragma once
// What the main window remembers for the run; the six persisted texts are loaded at start and
// written back at close by SettingsStore.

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
    bool recordsLoaded = false;
    bool withdrawalsLoaded = false;
    int paipaiPage = 0;
    int mallPage = 0;
    int paipaiPageCount = 0;
    int mallPageCount = 0;
    int paipaiTotal = 0;
    int mallTotal = 0;
    QString withdrawable;
    QString rebateLink;
};

// Twelve decimal digits, each drawn uniformly; leading zeros allowed.
QString GenerateClientCode();
