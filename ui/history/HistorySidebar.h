#pragma once

#include <QWidget>

#include <optional>

class HistoryListModel;
class HistoryRowDelegate;
class QListView;
class QMessageBox;
class QPushButton;
class TranslatorViewModel;

// The saved translations, newest first: a click opens one in the editor, the button on the row
// under the pointer deletes it, "Clear all" deletes them all once confirmed. The history is read
// again from disk each time the sidebar comes on screen. While a translation runs the rows are
// faded and open nothing; a text kept nowhere else is replaced only once the user agrees.
class HistorySidebar : public QWidget {
    Q_OBJECT
public:
    explicit HistorySidebar(TranslatorViewModel* vm, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    HistoryListModel* model() const { return m_model; }
    HistoryRowDelegate* delegate() const { return m_delegate; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QMessageBox* clearAllConfirmation() const { return m_confirm; }
    QMessageBox* discardConfirmation() const { return m_discard; }
    const std::optional<QString>& hoveredId() const { return m_hoveredId; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHoveredId(const std::optional<QString>& id);
    void showEmptyState();
    void showOpenable();
    void open(const QModelIndex& index);
    void openEntry(const QString& id);
    void deleteEntry(const QString& id);
    void deleteAll();
    void closeEntryIfDeleted();

    TranslatorViewModel* m_vm;
    HistoryListModel* m_model;
    HistoryRowDelegate* m_delegate;
    QListView* m_list;
    QWidget* m_empty;
    QPushButton* m_clearAll;
    QMessageBox* m_confirm;
    QMessageBox* m_discard;
    QString m_discardingFor; // the entry that opens once the typed text may go
    std::optional<QString> m_hoveredId;
};
