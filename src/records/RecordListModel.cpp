#include "records/RecordListModel.h"

#include "platform/ElidedTipDelegate.h"
#include "platform/PlainText.h"

#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

#include <algorithm>

namespace {

// Field `index` of a record already known to have it.
QStringView fieldOf(QStringView record, int index)
{
    // Skips `index` commas, then takes the text up to the next comma or the end. For "a,b,c" and
    // index 1, `from` becomes 2 and the next comma is at 3, giving "b"; for index 2 no comma
    // follows, and length -1 takes the rest.
    qsizetype from = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype comma = record.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            return QStringView();
        from = comma + 1;
    }
    const qsizetype comma = record.indexOf(QLatin1Char(','), from);
    return record.mid(from, comma < 0 ? -1 : comma - from);
}

// The report lists' delegate with one row height for every font: a line of the view's font,
// but in a paged list never so tall that a page of RecordListModel::kPageRows rows does not fit
// the view (a font with tall ascent and descent, as Windows' Chinese UI fonts have, would push
// the last rows of a page under a scroll bar). A list shown whole scrolls instead.
class ReportRowDelegate : public ElidedTipDelegate
{
public:
    ReportRowDelegate(QTreeView *view, bool paged) : ElidedTipDelegate(view), m_paged(paged) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = ElidedTipDelegate::sizeHint(option, index);
        const auto *view = qobject_cast<const QTreeView *>(parent());
        if (m_paged && view) {
            const int header = view->isHeaderHidden() ? 0 : view->header()->sizeHint().height();
            const int room = view->height() - 2 * view->frameWidth() - header;
            size.setHeight(std::max(1, std::min(size.height(), room / RecordListModel::kPageRows)));
        }
        return size;
    }

private:
    bool m_paged;
};

// "暂无记录" over the whole of a list view's viewport, its text in the middle; it follows the
// viewport's size and lets the mouse through to the list.
class EmptyListNote : public QLabel
{
public:
    explicit EmptyListNote(QWidget *viewport) : QLabel(QStringLiteral("暂无记录"), viewport)
    {
        setObjectName(QStringLiteral("EmptyListNote"));
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setForegroundRole(QPalette::PlaceholderText);
        viewport->installEventFilter(this);
    }

    // Shown or hidden as the list is empty or not; shown over the viewport as it is now (its
    // header may have taken room since the last resize it was told of).
    void follow(bool empty)
    {
        if (empty)
            setGeometry(parentWidget()->rect());
        setVisible(empty);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QLabel::eventFilter(watched, event);
    }
};

} // namespace

RecordListModel::RecordListModel(const QStringList &titles, const QList<Column> &columns, int recordFields,
                                 QObject *parent)
    : QAbstractTableModel(parent), m_titles(titles), m_columns(columns), m_recordFields(recordFields)
{
    Q_ASSERT(titles.size() == columns.size());
    Q_ASSERT(std::all_of(columns.begin(), columns.end(), [recordFields](const Column &c) { return c.field < recordFields; }));
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children: without the 0 a tree view would find
    // the same rows again beneath each row.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole)
        return PlainText::Cut(text(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole) {
        // Numbers line up on their last digit.
        const bool number = index.column() < m_columns.size() && m_columns.at(index.column()).number;
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    if (role == Qt::UserRole)  // the whole text, for an export
        return text(index.row(), index.column());
    if (role == Qt::ToolTipRole) {
        // The whole text, for the view to show where the cell ends in "…" (a text of pages
        // is cut as a message box's is).
        const QString whole = text(index.row(), index.column());
        return whole.isEmpty() ? QVariant() : QVariant(PlainText::Cut(whole, PlainText::kBoxLimit));
    }
    return QVariant();
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles.at(section);
    return QVariant();
}

QString RecordListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return QString();
    const Row &r = m_rows.at(row);
    // A start of -1 maps to entry 0, -2 to entry 1. `value()` yields an empty string when the row
    // was given fewer texts than there are columns.
    if (r.start < 0)
        return m_textRows.at(-r.start - 1).value(column);
    const Column &c = m_columns.at(column);
    const QString field = fieldOf(QStringView(m_source).mid(r.start, r.length), c.field).toString();
    return c.flag ? FlagText(field) : field;
}

QList<QStringList> RecordListModel::rows() const
{
    QList<QStringList> out;
    out.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        QStringList row;
        for (int c = 0; c < m_columns.size(); ++c)
            row << text(r, c);
        out << row;
    }
    return out;
}

QStringList RecordListModel::rowOf(const QStringList &fields) const
{
    RequireFields(fields.size(), m_recordFields);
    QStringList row;
    for (const Column &c : m_columns) {
        const QString &field = fields.at(c.field);
        row << (c.flag ? FlagText(field) : field);
    }
    return row;
}

void RecordListModel::clear()
{
    if (m_rows.isEmpty() && m_source.isEmpty() && m_textRows.isEmpty() && !m_loaded)
        return;
    m_loaded = false;
    replaceRows(QString(), {}, {});
}

void RecordListModel::replaceRows(const QString &source, QList<Row> rows, QList<QStringList> textRows)
{
    beginResetModel();
    m_source = source;
    m_rows = std::move(rows);
    m_textRows = std::move(textRows);
    endResetModel();
}

void RecordListModel::insertFirstRow(const QStringList &texts)
{
    beginInsertRows(QModelIndex(), 0, 0);
    // New texts go at the end even though the row goes on top, because existing rows hold indexes
    // into this list. The size after the append gives the start: the first insertion gets -1, the
    // second -2, so the append has to come first.
    m_textRows.append(texts);
    m_rows.prepend(Row{-qsizetype(m_textRows.size()), 0});
    endInsertRows();
}

QString RecordListModel::setRowsFromReply(const QString &reply)
{
    m_loaded = true;
    // The rows point into this text, so it must own its characters.
    QString source = reply;
    if (source.capacity() == 0)
        source = QString(reply.constData(), reply.size());

    const qsizetype lastBar = source.lastIndexOf(QLatin1Char('|'));
    const QString last = source.mid(lastBar + 1);
    if (lastBar < 0) {
        replaceRows(QString(), {}, {});
        return last;
    }

    const QStringView text(source);
    QList<Row> rows;
    rows.reserve(source.count(QLatin1Char('|')));

    // Records are the pieces before the last "|"; every "|" up to it ends one.
    qsizetype start = 0;
    while (start <= lastBar) {
        const qsizetype end = source.indexOf(QLatin1Char('|'), start);
        const QStringView record = text.mid(start, end - start);
        // Count fields up to the list's last; further fields are never looked at.
        int found = 1;
        for (qsizetype from = 0; found < m_recordFields; ++found) {
            const qsizetype comma = record.indexOf(QLatin1Char(','), from);
            if (comma < 0)
                break;
            from = comma + 1;
        }
        if (found < m_recordFields) {
            // A short record: its row shows the fields before the first missing one read.
            const QStringList fields = SplitText(record.toString(), QLatin1Char(','));
            QStringList texts(m_columns.size());
            int missing = 0;
            for (; missing < m_columns.size() && m_columns.at(missing).field < fields.size(); ++missing) {
                const Column &c = m_columns.at(missing);
                texts[missing] = c.flag ? FlagText(fields.at(c.field)) : fields.at(c.field);
            }
            rows.append(Row{-1, 0});
            replaceRows(source, std::move(rows), {texts});
            throw ListIndexError(int(fields.size()));
        }
        rows.append(Row{start, end - start});
        start = end + 1;
    }
    replaceRows(source, std::move(rows), {});
    return last;
}

void RecordListModel::showInView(QTreeView *view, RecordListModel *model, const QList<int> &widths, bool paged)
{
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A text wider than its column ends in "…", and its whole text is the cell's tooltip.
    view->setTextElideMode(Qt::ElideRight);
    if (!dynamic_cast<ReportRowDelegate *>(view->itemDelegate()))
        view->setItemDelegate(new ReportRowDelegate(view, paged));
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int i = 0; i < widths.size(); ++i)
        header->resizeSection(i, widths.at(i));

    // An empty list says so; no row, so an export or a count never sees it.
    if (view->viewport()->findChild<QLabel *>(QStringLiteral("EmptyListNote")))
        return;
    auto *note = new EmptyListNote(view->viewport());
    const auto follow = [note, model] { note->follow(model->isLoaded() && model->rowCount() == 0); };
    QObject::connect(model, &QAbstractItemModel::modelReset, note, follow);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, note, follow);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, note, follow);
    follow();
}
