#pragma once

#include "bulk/core/listingimport.h"
#include "ui/widgetwindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QStandardItemModel;

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {
class Prompts;
}

namespace hq::bulk {

class CatalogueAsker;
class MemberOutbox;

namespace Ui {
class ImportWindow;
}

// frmImport: the listings of an import file, each with its faults or its state, and Post All. The
// posting itself belongs to the member's outbox, so that the listing under way is finished when the
// window closes.
class ImportWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    ImportWindow(connection::ClientSession& session, ui::Prompts& prompts, MemberOutbox& outbox, QWidget* parent);
    ~ImportWindow() override;

    // Shows the rows kept in the outbox, if any.
    void load();
    // Reads and checks a file; the rows of an earlier batch not all posted are replaced only with the
    // member's consent.
    QCoro::Task<> openFile(QString path);

    // Columns of the list.
    enum Column
    {
        Line,
        Title,
        Status,
        ColumnCount,
    };

    // Tests shorten the bounds of the service's answers.
    CatalogueAsker* catalogueAsker() const { return m_asker; }

protected:
    QCoro::Task<bool> mayClose() override;

private:
    struct Shown
    {
        int line = 0;
        QString title;
        int outboxRow = -1; // -1: a row of the file not in the outbox
        QString fault;      // for a file row
    };

    QCoro::Task<> browse();
    void checkRows();
    void showFileRows();
    void showOutboxRows();
    void refreshRow(int shown);
    void refreshOutboxRow(int outboxRow);
    void postAll();
    void updateButtons();
    void updateSummary();

    std::unique_ptr<Ui::ImportWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    QPointer<MemberOutbox> m_outbox;
    QStandardItemModel* m_model;
    CatalogueAsker* m_asker;
    ImportFile m_file;
    QString m_filePath;
    QList<Shown> m_shown;
    bool m_fileShown = false; // the rows are the file's, not yet in the outbox
    bool m_checking = false;
};

} // namespace hq::bulk
