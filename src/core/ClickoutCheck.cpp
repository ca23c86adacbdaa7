/*
 * Checks the recorded clickouts against the purchase lists of the service and keeps the state
 * found for each. A check asks the record which lists it needs, reads them one after another, and
 * has the record match them. Results replace those of the previous check only at the very end, so
 * a failed or cancelled check leaves the old ones standing. The phase says which step is under way
 * and decides how a cancel or a new start is handled.
 */
#include "core/ClickoutCheck.h"

#include "base/AppError.h"
#include "service/HttpClient.h"
#include "service/ReplyGrammar.h"

#include <QDateTime>

#include <exception>
#include <utility>

namespace {
QString FailedText()
{
    return QStringLiteral("核对失败，状态未更新。");
}

// A page that came back but could not be read (a malformed reply or a short record) is the
// service's answer, not the network: said with the list and the page.
QString UnreadableText(const QString &list, int page)
{
    return QStringLiteral("服务端返回的%1第%2页无法读取，本次未能核对。").arg(list).arg(page);
}
} // namespace

// The lists a check reads, one after the other, and what they have brought so far.
struct ClickoutCheck::Reading
{
    struct List
    {
        QString code;
        bool mall;
        QString what;  // as the progress names it
        QString name;  // as a page that cannot be read names it
    };
    QList<List> lists;
    // Index of the list being read. It moves on only after a successful read, so a failure can
    // still name its list.
    qsizetype next = 0;
    QHash<QString, ClickoutReport::CodeLists> read;
    bool truncated = false;
    // The two counts differ only when a list was cut at the page budget.
    int pagesRead = 0;
    int pagesListed = 0;
};

ClickoutCheck::ClickoutCheck(HttpClient &http, ClickoutRecord &record, QObject *parent)
    : QObject(parent), m_http(http), m_record(record)
{
}

QString ClickoutCheck::cancelledText()
{
    return QStringLiteral("已取消核对，状态未更新。");
}

// A step that throws ends the check, its message handed on for the error box.
template <class F>
void ClickoutCheck::guarded(F &&step)
{
    try {
        std::forward<F>(step)();
    } catch (const AppError &e) {
        finish(Outcome::Error, QString(), e.message());
    } catch (const std::exception &e) {
        finish(Outcome::Error, QString(), QString::fromLocal8Bit(e.what()));
    }
}

void ClickoutCheck::start(const QString &base, const QTimeZone &serviceZone)
{
    if (m_phase == Phase::Stopping) {
        // The check outlives the dialog that stopped it: the next one waits for its step.
        m_restart = true;
        m_base = base;
        m_serviceZone = serviceZone;
        return;
    }
    // A start during a running check is ignored, and that check keeps its own base and zone.
    if (m_phase != Phase::Idle)
        return;
    m_base = base;
    m_serviceZone = serviceZone;
    ask();
}

void ClickoutCheck::ask()
{
    m_phase = Phase::Asking;
    // Which lists the whole record needs is worked out on the record's thread.
    m_record.needs(this, [this](const ClickoutRecord::CheckResult &need) { guarded([&] { readLists(need); }); });
}

bool ClickoutCheck::cancel()
{
    // A list read is stopped at once, and finished() is emitted before this returns. A step on the
    // record is not interrupted: the phase becomes Stopping, and the end is announced when the
    // step's answer arrives. While stopping, true means that a queued restart was withdrawn.
    switch (m_phase) {
    case Phase::Idle:
        return false;
    case Phase::Stopping:
        // A check asked for since is not started after all.
        return std::exchange(m_restart, false);
    case Phase::Reading:
        m_reading.cancel();
        finish(Outcome::Cancelled);
        return true;
    case Phase::Asking:
    case Phase::Matching:
        m_phase = Phase::Stopping;
        return true;
    }
    return false;
}

void ClickoutCheck::finish(Outcome outcome, const QString &text, const QString &error)
{
    // Idle means the end was already announced, so a check emits finished() no more than once.
    if (m_phase == Phase::Idle)
        return;
    // Set before the signal, so that a slot connected to it can start the next check straight
    // away.
    m_phase = Phase::Idle;
    m_restart = false;
    emit finished(outcome, text, error);
}

bool ClickoutCheck::endedByRecordStep(const ClickoutRecord::CheckResult &result)
{
    // Both answers from the record pass through here first, and true tells the caller to stop. A
    // pending stop outranks an error in the answer. With a restart queued, the stopped check ends
    // without a signal and the new one begins with the base and zone that start() stored.
    if (m_phase == Phase::Stopping && m_restart) {
        m_restart = false;
        ask();
    } else if (m_phase == Phase::Stopping) {
        finish(Outcome::Cancelled);
    } else if (!result.error.isEmpty()) {
        finish(Outcome::RecordFailed, FailedText(), result.error);
    } else {
        return false;
    }
    return true;
}

void ClickoutCheck::readLists(const ClickoutRecord::CheckResult &need)
{
    if (endedByRecordStep(need))
        return;
    auto reading = std::make_shared<Reading>();
    const QList<ClickoutReport::ListNeed> &needs = need.needs;
    for (const ClickoutReport::ListNeed &list : needs) {
        // The subscript creates an empty entry, so every code reaches the matching step even
        // before a list of it is read.
        reading->read[list.code];
        // For each code the Paipai list comes before the mall list. Two codes needing both give
        // four reads, and only with more than one code do the texts name the code.
        for (const bool mall : {false, true}) {
            if (!(mall ? list.mall : list.paipai))
                continue;
            const QString code = needs.size() > 1 ? QStringLiteral("（客户端编号 %1）").arg(list.code) : QString();
            const QString what = (mall ? QStringLiteral("商城购买记录") : QStringLiteral("拍拍购买记录")) + code;
            const QString name = (mall ? QStringLiteral("商城购买记录") : QStringLiteral("购买记录")) + code;
            reading->lists.append({list.code, mall, what, name});
        }
    }
    readNextList(reading);
}

void ClickoutCheck::readNextList(const std::shared_ptr<Reading> &reading)
{
    // Also true at once when no list is needed: the check then goes directly to matching.
    if (reading->next == reading->lists.size()) {
        reconcileRead(reading);
        return;
    }
    const Reading::List list = reading->lists.at(reading->next);
    ListReader::Options options;
    options.kind = list.mall ? ListKind::Mall : ListKind::Paipai;
    options.base = m_base;
    options.code = list.code;
    options.progress = [this, what = list.what](int page, int pages) {
        // The page being read is not done yet, so page 3 reports 2 as finished. The bar's total is
        // held to the page budget, while the text shows the full count.
        emit progress(page - 1, qMin(pages, ListReader::kMaxPages),
                      QStringLiteral("正在核对%1：第%2页，共%3页…").arg(what).arg(page).arg(pages));
        return true;
    };
    // The callback holds the shared pointer, which keeps the collected lists alive from one read
    // to the next.
    options.done = [this, reading](ListReader::Result read) {
        guarded([&] { listRead(reading, std::move(read)); });
    };
    m_phase = Phase::Reading;
    m_reading = ListReader::read(m_http, this, std::move(options));
}

void ClickoutCheck::listRead(const std::shared_ptr<Reading> &reading, ListReader::Result read)
{
    // A failed request and an unreadable page end the check differently: only the latter names the
    // list and page and passes on the error detail.
    if (read.failed) {
        if (read.requestFailed)
            finish(Outcome::ListFailed, FailedText());
        else
            finish(Outcome::ListUnreadable, UnreadableText(reading->lists.at(reading->next).name, read.failedPage),
                   read.error);
        return;
    }
    const Reading::List list = reading->lists.at(reading->next++);
    ClickoutReport::CodeLists &lists = reading->read[list.code];
    lists.serviceZone = m_serviceZone;
    reading->truncated = reading->truncated || !read.complete;
    // Only a list cut at the budget is read short of its pages.
    const int pagesRead = int(read.pageSizes.size());
    reading->pagesRead += pagesRead;
    // For a cut list the service's total decides: with 100 pages read of 130, 100 and 130 are
    // added. qMax keeps the listed count from falling below the pages really read.
    reading->pagesListed += read.complete ? pagesRead : qMax(pagesRead, PageCount(read.total));
    if (list.mall) {
        lists.mallRead = true;
        lists.mallComplete = read.complete;
        lists.mall = read.mall;
    } else {
        lists.paipaiRead = true;
        lists.paipaiComplete = read.complete;
        lists.paipai = ClickoutReport::PaipaiPurchases(read.paipai);
    }
    readNextList(reading);
}

void ClickoutCheck::reconcileRead(const std::shared_ptr<Reading> &reading)
{
    // Each row's state against the lists is worked out over the whole record on its thread.
    m_phase = Phase::Matching;
    const auto apply = [this, lists = reading->read, truncated = reading->truncated, read = reading->pagesRead,
                        listed = reading->pagesListed](const ClickoutRecord::CheckResult &result) {
        if (endedByRecordStep(result))
            return;
        // Lists, states, time and page counts change together, and only after a successful match,
        // so they describe the same check.
        m_lists = lists;
        m_states = result.states;
        m_checkedAt = QDateTime::currentDateTimeUtc();
        m_pagesRead = read;
        m_pagesListed = listed;
        finish(Outcome::Checked,
               truncated ? QStringLiteral("购买记录超过%1页，只核对了前%1页；没有核对到的点击标为“未核对”。").arg(ListReader::kMaxPages)
                         : QStringLiteral("已与服务端的购买记录核对。"));
    };
    m_record.reconcile(reading->read, QDateTime::currentDateTimeUtc(), this, apply);
}

std::optional<ClickoutReport::State> ClickoutCheck::keptState(const Clickout &clickout) const
{
    const auto it = m_states.constFind(clickout.id);
    // There is no kept state for a clickout the last check did not cover, nor for one whose
    // notBought mark no longer agrees with its state: a mark set or removed since makes the old
    // result void.
    if (it == m_states.cend() || (*it == ClickoutReport::State::NotBought) != clickout.notBought)
        return std::nullopt;
    return *it;
}

void ClickoutCheck::restate(const QDateTime &checkedAt, const QHash<qint64, ClickoutReport::State> &states)
{
    // The time of the check serves as its identity: states worked out for an earlier check are
    // dropped. Only clickouts already known are updated, and none is added.
    if (checkedAt != m_checkedAt)
        return;
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        if (const auto again = states.constFind(it.key()); again != states.cend())
            it.value() = *again;
    }
}

QString ClickoutCheck::checkedAtText() const
{
    // Empty until a first check has succeeded. The time is kept in UTC and turned into local time
    // only for display.
    if (!m_checkedAt.isValid())
        return QString();
    return QStringLiteral("上次核对：") + m_checkedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
