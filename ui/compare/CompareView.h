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
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class TranslatorViewModel;

// Compare mode's middle pane: one column per entry of the view model's compare results, side by
// side: a header each, their paragraphs row by row, and "Use whole column" under each. A prompt
// leads to the models while only one column exists, and "Add MLX model" adds installed models as
// columns. Rows and cells are kept and their texts changed in place; while the engines stream,
// the view takes the newest columns a few times a second rather than at every snapshot.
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
    // The cell of a column while no column has a paragraph: its spinner, error or prompt.
    QLabel* emptyColumnLabel(qsizetype column) const { return m_columns[column].emptyLabel; }
    qsizetype rowCount() const { return m_cells.size(); }
    CompareCell* cell(qsizetype row, qsizetype column) const { return m_cells[row][column]; }

signals:
    // "Choose a model…" or the add-model sheet's "Open Models…".
    void chooseModelRequested();

private:
    struct EmptyCell {
        enum class Kind { None, Running, Error, Idle };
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
    void addRow();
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
    QScrollArea* m_scroll;
    QVBoxLayout* m_grid;
    CompareRow* m_emptyRow;
    QList<Column> m_columns;
    QList<CompareRow*> m_rows;
    QList<QList<CompareCell*>> m_cells; // [row][column]
    QPointer<AddMLXModelSheet> m_sheet;
};
