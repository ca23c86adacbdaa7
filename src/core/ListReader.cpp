#include "core/ListReader.h"

#include "base/AppError.h"
#include "service/Protocol.h"

#include <QPointer>

#include <algorithm>
#include <exception>

struct ListHandle::State
{
    HttpClient *http = nullptr;
    QPointer<QObject> context;
    ListReader::Options options;
    int page = 1;
    int pages = 1;
    ListReader::Result result;
    FetchHandle call;
    bool ended = false;  // done has run, or the reading was cancelled
};

void ListHandle::cancel()
{
    if (const std::shared_ptr<State> state = m_state.lock(); state && !state->ended) {
        state->ended = true;
        state->call.cancel();
    }
}

bool ListHandle::pending() const
{
    const std::shared_ptr<State> state = m_state.lock();
    return state && !state->ended;
}

namespace {

using State = std::shared_ptr<ListHandle::State>;

void Finish(const State &s)
{
    if (s->ended)
        return;
    s->ended = true;
    if (s->options.done)
        s->options.done(std::move(s->result));
}

void ReadNextPage(const State &s);

void PageArrived(const State &s, const FetchReply &reply)
{
    if (s->ended)
        return;
    ListReader::Result &r = s->result;
    int total = 0;
    try {
        if (!reply.ok) {
            r.requestFailed = true;
            throw FetchFailure(reply.error);
        }
        const ListReply list = ParseListReply(reply.text);
        total = ParseDecimalInt(list.last);
        if (s->options.kind == ListKind::Mall)
            r.mall.append(ParseRecords<MallRecord>(list.records));
        else
            r.paipai.append(ParseRecords<PaipaiRecord>(list.records));
        r.pageSizes.append(list.records.size());
        if (s->page == 1)
            r.total = total;
        if (s->page == 1 || !s->options.pagesFromFirst)
            s->pages = PageCount(total);
    } catch (const AppError &e) {
        r.failed = true;
        r.error = e.message();
    } catch (const std::exception &e) {
        r.failed = true;
        r.error = QString::fromLocal8Bit(e.what());
    }
    if (r.failed)
        r.failedPage = s->page;
    if (r.failed || (s->options.pageRead && !s->options.pageRead(s->page, total))) {
        Finish(s);
        return;
    }
    // The page's own step may have cancelled the reading or closed what it belongs to.
    if (s->ended || !s->context)
        return;
    ++s->page;
    ReadNextPage(s);
}

void ReadNextPage(const State &s)
{
    if (s->page > s->pages || s->page > s->options.maxPages) {
        s->result.complete = s->page > s->pages;
        Finish(s);
        return;
    }
    if (s->options.progress && !s->options.progress(s->page, s->pages)) {
        Finish(s);
        return;
    }
    // The progress may have cancelled the reading or closed what it belongs to.
    if (s->ended || !s->context)
        return;
    const ListReader::Options &o = s->options;
    const QString address = o.kind == ListKind::Mall ? Protocol::mallPurchaseListUrl(o.base, o.code, s->page)
                                                     : Protocol::purchaseListUrl(o.base, o.code, s->page);
    s->call = s->http->FetchText(address, s->context, [s](const FetchReply &reply) { PageArrived(s, reply); },
                                 o.priority);
}

} // namespace

ListHandle ListReader::read(HttpClient &http, QObject *context, Options options)
{
    auto state = std::make_shared<ListHandle::State>();
    state->http = &http;
    state->context = context;
    state->options = std::move(options);
    state->pages = std::max(1, state->options.expectedPages);
    ListHandle handle;
    handle.m_state = state;
    ReadNextPage(state);
    return handle;
}
