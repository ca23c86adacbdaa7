#pragma once
// One of the service's paged lists (the PaiPai purchase list or the mall purchase list of one
// client code) read page by page through the program's HttpClient, one request at a time, at
// most a budget of pages. Each page's records are parsed as the list's (ReplyGrammar); the
// first failed request, malformed reply or short record ends the reading as failed. The
// reading's handle cancels it: no further request, the page on the wire dropped, nothing
// more runs.

#include "service/HttpClient.h"
#include "service/ReplyGrammar.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ListHandle
{
public:
    ListHandle() = default;
    // No further request; the page on the wire is dropped, and neither progress nor done runs.
    void cancel();
    // Whether the reading has yet to end (done has not run and it was not cancelled).
    bool pending() const;

    // The reading itself, shared by its steps (defined in ListReader.cpp).
    struct State;

private:
    friend class ListReader;
    std::weak_ptr<State> m_state;
};

class ListReader
{
public:
    // The most pages any reader of a list reads of it.
    static constexpr int kMaxPages = 500;

    struct Result
    {
        bool complete = false;  // read to its end within the budget
        bool failed = false;    // a request failed, or a reply or a record was malformed
        bool requestFailed = false;  // failed, and by a request that got no reply
        QString error;          // how, when failed
        int failedPage = 0;     // the page whose request or reply failed, when failed
        int total = 0;          // the list's total as its first page gave it
        QList<PaipaiRecord> paipai;  // the records read, of the list read
        QList<MallRecord> mall;
        QList<qsizetype> pageSizes;  // how many of them each page read brought, in order
    };

    struct Options
    {
        ListKind kind = ListKind::Paipai;  // Paipai or Mall
        QString base;                      // the service's address
        QString code;                      // the client code whose list is read
        int maxPages = kMaxPages;
        int expectedPages = 1;  // the pages the progress names before the first page tells
        FetchPriority priority = FetchPriority::Buyer;
        // Before each page, with the pages known so far (1 before the first); false stops:
        // no further request, and done gets what was read.
        std::function<bool(int page, int pages)> progress;
        // After each page read, with the list's total as that page gives it; false ends the
        // reading there (not complete), and done gets what was read.
        std::function<bool(int page, int total)> pageRead;
        // The pages to read as the first page's total gives them; otherwise each page's total
        // counts for the pages after it.
        bool pagesFromFirst = false;
        // Gets what was read, once, unless the reading is cancelled or its context is gone.
        std::function<void(Result result)> done;
    };

    // Starts the reading and returns at once; every step runs from the event loop in
    // `context`'s thread, and nothing more once `context` is gone. `progress` and `done` must
    // not throw.
    static ListHandle read(HttpClient &http, QObject *context, Options options);
};
