/*
 * Shows the notice history as a two-column list, or a label in its place when there is nothing to
 * list. The constructor fills the list once, and each added signal from the history then rebuilds
 * it whole. Activating a row only emits its notice's kind; going there is left to whoever connects
 * to the signal.
 */
#include "app/RecentNotices.h"

#include "platform/HandlerGuard.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

RecentNotices::RecentNotices(NoticeHistory &history, QWidget *parent)
    : QDialog(parent), m_history(history), m_list(new QTreeWidget(this)), m_empty(new QLabel(this))
{
    setObjectName(QStringLiteral("RecentNotices"));
    setWindowTitle(QStringLiteral("最近通知"));
    resize(520, 320);

    m_list->setObjectName(QStringLiteral("ListRecentNotices"));
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("通知")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Enter and a double click both come as itemActivated.
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        Guarded([this, item] { open(item); });
    });

    m_empty->setObjectName(QStringLiteral("lblnonotice"));
    m_empty->setText(QStringLiteral("暂无通知"));
    m_empty->setAlignment(Qt::AlignCenter);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // The tree passes Enter on to the dialog after activating a row, so an auto-default button
    // here would also close the window.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_empty);
    layout->addWidget(buttons);

    connect(&m_history, &NoticeHistory::added, this, &RecentNotices::fill);
    fill();
    m_list->setFocus();
}

QString RecentNotices::TimeText(const QDateTime &at)
{
    // The year is left out: 5 March, 14:07 gives "03-05 14:07".
    return at.toString(QStringLiteral("MM-dd HH:mm"));
}

void RecentNotices::fill()
{
    // Deletes the old items, so no item pointer may be kept across a refill.
    m_list->clear();
    for (const NoticeHistory::Entry &e : m_history.entries()) {
        auto *item = new QTreeWidgetItem(m_list, {TimeText(e.at), e.notice.text});
        item->setToolTip(1, e.notice.text);
        // open() reads the kind back from this same column and role.
        item->setData(0, Qt::UserRole, int(e.notice.kind));
    }
    const bool none = m_history.entries().isEmpty();
    m_list->setVisible(!none);
    m_empty->setVisible(none);
    // Laid out now: the window may be drawn before the layout's own turn comes.
    layout()->activate();
    // A refill moves the selection to the top row, whichever was current before.
    if (!none)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void RecentNotices::open(QTreeWidgetItem *item)
{
    if (item)
        emit opened(WatchNotice::Kind(item->data(0, Qt::UserRole).toInt()));
}
