#include "core/Watch.h"

#include "core/ClickoutRecord.h"
#include "core/ClickoutReport.h"
#include "core/Client.h"
#include "core/WatchNotice.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"

#include <QDateTime>

#include <exception>

namespace {

// The records a reading brought, cut back into the pages they came on.
template <class Record>
void SplitPages(const QList<Record> &records, const QList<qsizetype> &pageSizes, QList<QList<Record>> *pages)
{
    qsizetype from = 0;
    for (const qsizetype size : pageSizes) {
        pages->append(records.mid(from, size));
        from += size;
    }
}

// The pages after the first of a list whose total is as last seen, taken as they were.
template <class Record>
void TakeKnownPages(const QList<QList<Record>> &known, int pageCount, QList<QList<Record>> *pages)
{
    for (int p = 1; p < pageCount && p < known.size(); ++p)
        pages->append(known.at(p));
}

} // namespace

struct Watch::Run
{
    QString code;
    bool haveBefore = false;
    WatchSnapshot before;
    WatchSnapshot after;
    QHash<QString, QString> mallOrderNames;  // what the record knows of the mall orders read
};

Watch::Watch(Client &client, WatchNotifier &notifier, QObject *parent)
    : QObject(parent), m_client(client), m_notifier(notifier)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Watch::scheduledCheck);
}

void Watch::setLoginAccount(const QString &code, const QString &account)
{
    m_loginAccountCode = code;
    m_loginAccount = account;
}

Watch::~Watch() = default;

QString Watch::unreachableText()
{
    return QStringLiteral("无法连接返利服务，稍后自动重试");
}

bool Watch::enabled() const
{
    return m_client.config().watchInterval > 0;
}

void Watch::start()
{
    if (!enabled())
        return;
    m_timer.start(kFirstCheckMs);
}

void Watch::stop()
{
    m_timer.stop();
}

bool Watch::checkNow()
{
    if (!enabled() || m_run || listsRefused())
        return false;
    begin();
    return true;
}

bool Watch::listsRefused() const
{
    const ClientState &state = m_client.state();
    return (state.loginsee == QLatin1String("1") && !state.loggedIn) || state.rndcode.isEmpty();
}

void Watch::scheduledCheck()
{
    // The next one is counted from this one's start; a check still under way is not doubled.
    m_timer.start(m_client.config().watchInterval * 60 * 1000);
    if (!m_run && !listsRefused())
        begin();
}

void Watch::begin()
{
    m_run = std::make_unique<Run>();
    m_run->code = m_client.state().rndcode;
    m_client.clickoutRecord().loadWatchSnapshot(
        m_run->code, this,
        [this](const ClickoutRecord::SnapshotResult &r) { onSnapshot(r.found, r.data, r.error); });
}

void Watch::onSnapshot(bool found, const QByteArray &data, const QString &error)
{
    if (!error.isEmpty()) {
        finish(Outcome::RecordFailed);
        return;
    }
    // A snapshot this version cannot read is taken as none: the check takes a new baseline.
    m_run->haveBefore = found && WatchSnapshot::fromBytes(data, &m_run->before);
    readList(ListKind::Paipai);
}

void Watch::readList(ListKind kind)
{
    ListReader::Options options;
    options.kind = kind;
    options.base = m_client.config().serviceBase;
    options.code = m_run->code;
    options.priority = FetchPriority::Watch;
    // The pages as the first gave them; with the total last seen, the other pages are taken as
    // they were last seen.
    options.pagesFromFirst = true;
    options.pageRead = [this, kind](int page, int total) { return !(page == 1 && totalAsLastSeen(kind, total)); };
    options.done = [this, kind](ListReader::Result read) { listRead(kind, std::move(read)); };
    ListReader::read(m_client.http(), this, std::move(options));
}

bool Watch::totalAsLastSeen(ListKind kind, int total) const
{
    return m_run->haveBefore
        && (kind == ListKind::Paipai ? m_run->before.paipaiTotal : m_run->before.mallTotal) == total;
}

void Watch::listRead(ListKind kind, ListReader::Result read)
{
    if (read.failed) {
        failed();
        return;
    }
    const bool paipai = kind == ListKind::Paipai;
    (paipai ? m_run->after.paipaiTotal : m_run->after.mallTotal) = read.total;
    const int pageCount = qMin(PageCount(read.total), ListReader::kMaxPages);
    const bool sameTotal = totalAsLastSeen(kind, read.total);
    if (paipai) {
        SplitPages(read.paipai, read.pageSizes, &m_run->after.paipaiPages);
        if (sameTotal)
            TakeKnownPages(m_run->before.paipaiPages, pageCount, &m_run->after.paipaiPages);
        readList(ListKind::Mall);
        return;
    }
    SplitPages(read.mall, read.pageSizes, &m_run->after.mallPages);
    if (sameTotal)
        TakeKnownPages(m_run->before.mallPages, pageCount, &m_run->after.mallPages);
    m_client.http().FetchText(
        Protocol::payoutListUrl(m_client.config().serviceBase, m_run->code), this,
        [this](FetchReply reply) { onPayouts(reply); }, FetchPriority::Watch);
}

void Watch::onPayouts(const FetchReply &reply)
{
    if (!reply.ok) {
        failed();
        return;
    }
    try {
        const ListReply parsed = ParseListReply(reply.text);
        m_run->after.payouts.append(ParseRecords<PayoutRecord>(parsed.records));
        m_run->after.withdrawable = parsed.last;
    } catch (const std::exception &) {
        // A malformed list is a failed check like a failed call; nothing leaves the event loop.
        failed();
        return;
    }

    // Every call got through.
    if (m_failures >= kFailuresBeforeStatus)
        emit statusText(QString());
    m_failures = 0;

    // The click-outs of this code against what is now known of its lists, as the purchase
    // record checks them.
    ClickoutReport::CodeLists lists;
    lists.paipaiRead = true;
    lists.paipaiComplete = PageCount(m_run->after.paipaiTotal) <= ListReader::kMaxPages;
    lists.paipai = ClickoutReport::PaipaiPurchases(WatchCheck::Rows(m_run->after.paipaiPages));
    lists.mallRead = true;
    lists.mallComplete = PageCount(m_run->after.mallTotal) <= ListReader::kMaxPages;
    lists.mall = WatchCheck::Rows(m_run->after.mallPages);
    lists.serviceZone = m_client.config().serviceTimeZone;
    m_client.clickoutRecord().possiblyMissed(
        m_run->code, lists, QDateTime::currentDateTimeUtc(), this,
        [this](const ClickoutRecord::MissedResult &r) {
            for (auto it = r.mallOrders.cbegin(); it != r.mallOrders.cend(); ++it)
                m_run->mallOrderNames.insert(it.key(), WatchCheck::ClickoutName(it.value()));
            onMissed(r.missed, r.error);
        });
}

void Watch::onMissed(const QList<Clickout> &missed, const QString &error)
{
    if (!error.isEmpty()) {
        // The record could not be read now: what was known stays, nothing is told of it.
        m_run->after.missed = m_run->before.missed;
    } else {
        for (const Clickout &c : missed)
            m_run->after.missed.insert(c.id, WatchCheck::ClickoutName(c));
    }
    save();
}

void Watch::save()
{
    // Lists read for a code no longer in force are neither told nor kept: what changed is told
    // when that code is in force again.
    if (m_client.state().rndcode != m_run->code) {
        finish(Outcome::Dropped);
        return;
    }
    m_client.clickoutRecord().saveWatchSnapshot(
        m_run->code, m_run->after.toBytes(), this, [this](const ClickoutRecord::WriteResult &r) {
            if (!r.ok) {
                // Told only once it is kept: otherwise every check would tell it again.
                finish(Outcome::RecordFailed);
                return;
            }
            if (!m_run->haveBefore) {
                tell(WatchCheck::FirstCheck(m_run->after));
                finish(Outcome::Baseline);
                return;
            }
            if (const int changed = WatchCheck::ListsChanged(m_run->before, m_run->after))
                emit listsChanged(changed);
            const QString account = m_loginAccountCode == m_run->code ? m_loginAccount : QString();
            tell(WatchCheck::Changes(m_run->before, m_run->after, account, m_run->mallOrderNames));
            finish(Outcome::Compared);
        });
}

void Watch::tell(const QList<WatchNotice> &notices)
{
    for (const WatchNotice &notice : notices) {
        m_history.add(notice);
        m_notifier.notify(notice);
    }
}

void Watch::failed()
{
    // Silent: the next check tries again. Only a run of failures is worth a word.
    if (++m_failures == kFailuresBeforeStatus)
        emit statusText(unreachableText());
    finish(Outcome::Failed);
}

void Watch::finish(Outcome outcome)
{
    m_run.reset();
    emit checkFinished(outcome);
}
