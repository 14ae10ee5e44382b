#pragma once

#include "AddMLXModelSheet.h"
#include "CompareCell.h"
#include "WorkspaceTypes.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>

class BusySpinner;
class CompareColumnHeader;
class CompareRow;
class EditorFontSize;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TranslatorViewModel;

// Compare mode's middle pane: one column per entry of the view model's compare results, side by
// side: a header each (saying why, when its engine failed), their paragraphs row by row, and "Use
// whole column" under each. A prompt leads to the models while only one column exists, and "Add
// MLX model" adds installed models as columns. A row's cells are made when the row first comes
// into view (or is asked for), so a long text opens at once; then rows and cells are kept and
// their texts changed in place. While the engines stream, the view takes the newest columns a few
// times a second rather than at every snapshot.
class CompareView : public QWidget {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds refresh{50};
    };

    CompareView(TranslatorViewModel* vm, EditorFontSize* fontSize, QWidget* parent = nullptr);
    CompareView(TranslatorViewModel* vm, EditorFontSize* fontSize, Timings timings, QWidget* parent = nullptr);

    // Shows the view model's columns now instead of at the next refresh.
    void flush();

    bool isEmptyStateShown() const;
    bool isAddEnginePromptShown() const;
    bool isAddModelBarShown() const;
    QPushButton* chooseModelButton() const { return m_chooseModel; }
    QToolButton* addModelButton() const { return m_addModel; }
    AddMLXModelSheet* addModelSheet() const { return m_sheet; }
    qsizetype columnCount() const { return m_columns.size(); }
    CompareColumnHeader* header(qsizetype column) const { return m_columns[column].header; }
    QPushButton* useWholeColumnButton(qsizetype column) const { return m_columns[column].useWhole; }
    // The cell of a column while no column has a paragraph: its spinner or prompt (a failure
    // shows in the header).
    QLabel* emptyColumnLabel(qsizetype column) const { return m_columns[column].emptyLabel; }
    qsizetype rowCount() const { return m_rows.size(); }
    // Makes the row's cells if it has not been in view yet.
    CompareCell* cell(qsizetype row, qsizetype column) {
        builtRow(row);
        return m_cells[row][column];
    }

signals:
    // "Choose a model…" or the add-model sheet's "Open Models…".
    void chooseModelRequested();

private:
    class Rows;
    struct EmptyCell {
        enum class Kind { None, Running, Failed, Idle };
        Kind kind = Kind::None;
        QString text;
        friend bool operator==(const EmptyCell&, const EmptyCell&) = default;
    };
    struct Column {
        CompareEngineKey key;
        CompareColumnHeader* header = nullptr;
        QPushButton* useWhole = nullptr;
        QWidget* emptyCell = nullptr;
        BusySpinner* emptySpinner = nullptr;
        QLabel* emptyLabel = nullptr;
        EmptyCell emptyShown;
        QString text; // the text the rows show
        QStringList paragraphs;
        bool running = false;
    };

    QWidget* buildEmptyState();
    QWidget* buildAddEnginePrompt();
    QWidget* buildAddModelBar();
    void scheduleRefresh();
    void refresh();
    void rebuildColumns(const QList<CompareEngineKey>& keys);
    void showEmptyCell(Column& column, const CompareOutput& output);
    CompareRow* builtRow(qsizetype row);
    void orderFocus(qsizetype row);
    int estimateRowHeight(int row, int width) const;
    void showCell(qsizetype row, qsizetype column);
    void showFontSize(double points);
    void presentAddModelSheet();
    void alignWithScrolledRows();

    TranslatorViewModel* m_vm;
    Timings m_timings;
    CompareCell::Look m_cellLook;
    QTimer* m_refreshTimer;
    // Made by the builders of the prompt and the bar below, so declared before them.
    QPushButton* m_chooseModel = nullptr;
    QToolButton* m_addModel = nullptr;
    QWidget* m_emptyState;
    QWidget* m_content;
    QWidget* m_prompt;
    QWidget* m_addModelBar;
    CompareRow* m_headerRow;
    CompareRow* m_footerRow;
    CompareRow* m_emptyRow;
    Rows* m_rowsView;
    QList<Column> m_columns;
    QList<CompareRow*> m_rows;          // null until the row is made
    QList<QList<CompareCell*>> m_cells; // [row][column], empty until the row is made
    QPointer<AddMLXModelSheet> m_sheet;
};
