#pragma once

#include <QList>
#include <QWidget>

class ElidedLabel;
class GlossaryStore;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TranslatorViewModel;

// The glossary of the main window's language pair: one editable row per entry, by position,
// saved a pause after the last change. Glossary files that could not be read are named under the
// header, with where they were kept. Rows are kept while they are typed in: a change of the
// store updates the fields whose text differs and adds or drops rows at the end.
class GlossaryWindow : public QWidget {
    Q_OBJECT
public:
    explicit GlossaryWindow(TranslatorViewModel* vm, QWidget* parent = nullptr);

    QLabel* pairLabel() const { return m_pair; }
    QLabel* countLabel() const { return m_count; }
    ElidedLabel* saveStatusLabel() const { return m_saveStatus; }
    QLabel* noticeLabel() const { return m_notice; }
    QPushButton* addButton() const { return m_add; }
    QScrollArea* scrollArea() const { return m_scroll; }
    qsizetype rowCount() const { return m_rows.size(); }
    QLineEdit* sourceField(qsizetype row) const { return m_rows.at(row).source; }
    QLineEdit* targetField(qsizetype row) const { return m_rows.at(row).target; }
    QToolButton* removeButton(qsizetype row) const { return m_rows.at(row).remove; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Row {
        QWidget* widget;
        QLineEdit* source;
        QLineEdit* target;
        QToolButton* remove;
    };

    void selectCurrentPair();
    void showPair();
    void showEntries();
    void showSaveStatus();
    void showNotices();
    void addRow();
    void write(qsizetype row, bool source, const QString& text);

    TranslatorViewModel* m_vm;
    GlossaryStore* m_store;
    QLabel* m_pair;
    QLabel* m_count;
    ElidedLabel* m_saveStatus;
    QLabel* m_notice;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rowsLayout;
    QPushButton* m_add;
    QList<Row> m_rows;
};
