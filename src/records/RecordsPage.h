#pragma once
// The second page: the buyer's rebated purchases, the PaiPai list and the mall list taking
// turns in one place, fetched 20 records a page, with a page bar under the list. Each list's
// context menu exports the whole list, all its pages.

#include "core/ListReader.h"
#include "records/Export.h"

#include <QWidget>

#include <memory>

class Client;
class ListLoad;
class RecordListModel;

namespace Ui {
class RecordsPage;
}

class RecordsPage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordsPage(Client *client, QWidget *parent = nullptr);
    ~RecordsPage() override;

    // Start fetching the current page of a list into its view; when the reply comes, the view
    // and the page bar follow it. A page the list no longer has becomes its last page, which
    // is fetched instead. A failed request shows the network-failure box; a malformed reply
    // shows the standard error box after the loading panel is hidden. Either way the paging
    // buttons follow the page number and the page count.
    void LoadPaipaiList();
    void LoadMallList();
    // The list on display from its first page again, as "刷新列表" does.
    void Reload();
    // The page on display read again when it is of the PaiPai list (`paipai`) or the mall list
    // (otherwise); nothing when the other list is on display.
    void ReloadShownPage(bool paipai);

    void btnprevClick();
    void btnnextClick();
    void btnrefreshClick();
    void btnseemallClick();

    // Both lists from their first pages again, the PaiPai list loaded: the page's first load.
    void LoadFirstPages();
    // Both lists, the page bar and the load as before the first load (the PaiPai list on
    // display), so that the next showing loads them again. For a logout with the records
    // behind the login (Client::signedOut).
    void EmptyLists();

    RecordListModel *paipaiModel() const { return m_paipaiModel; }
    RecordListModel *mallModel() const { return m_mallModel; }

    // Whether a list has loaded this run (its records read; a failed first load is tried
    // again when the page is shown next).
    bool loaded() const { return m_loaded; }
    // Each list's page asked for, and its page count and total as the service last reported.
    int paipaiPage() const { return m_paipai.page; }
    int mallPage() const { return m_mall.page; }
    int paipaiPageCount() const { return m_paipai.pageCount; }
    int mallPageCount() const { return m_mall.pageCount; }
    int paipaiTotal() const { return m_paipai.total; }
    int mallTotal() const { return m_mall.total; }

private:
    enum class List { Paipai, Mall };
    struct ListExport;
    // Where one list stands.
    struct Position
    {
        int page = 0;
        int pageCount = 0;
        int total = 0;
    };
    Position &position(List list) { return list == List::Paipai ? m_paipai : m_mall; }

    void load(List list);
    // The whole list for an export, handed to `done`: every page fetched in turn behind a
    // progress dialog. Nothing when the user cancels or a page fails (the network-failure box
    // shown); a malformed page ends it with nothing and shows the standard error box.
    void wholeList(List list, Export::TableDone done);
    void exportRead(const std::shared_ptr<ListExport> &job, const RecordListModel *model,
                    const ListReader::Result &read);
    // Takes a loaded reply apart into the list and the page bar. False when the list has
    // fewer pages than the page asked for: the page number is moved to the last page and
    // that page has to be loaded.
    bool showReply(List list, const QString &reply);
    void setPagingButtons(int page, int pageCount);
    // Which list the page shows (its view, its hint and the switch button's caption).
    void showListView(List list);
    bool paipaiOnDisplay() const;

    std::unique_ptr<Ui::RecordsPage> ui;
    Client *m_client;
    RecordListModel *m_paipaiModel;
    RecordListModel *m_mallModel;
    std::unique_ptr<ListLoad> m_load;
    Position m_paipai;
    Position m_mall;
    bool m_loaded = false;
    QString m_pageInfoBeforeLoad;  // the page bar's text before the first load
};
