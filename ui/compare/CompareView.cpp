/*
 * Shows the view model's compare columns as a grid: fixed rows of headers and footers, and between
 * them a scrolling list with one row per paragraph index. Signals from the view model start a
 * timer, and refresh then compares the current outputs with the copy kept in m_columns and updates
 * only the rows that differ. Row widgets are made by builtRow when the list asks for them, so
 * m_rows holds null for the others. Clicks in cells and footers go straight to the view model,
 * whose changes come back through refresh.
 */
#include "CompareView.h"

#include "AddMLXModelSheet.h"
#include "AlternativesSheet.h"
#include "BusySpinner.h"
#include "Captions.h"
#include "CompareCell.h"
#include "CompareColumnHeader.h"
#include "CompareRow.h"
#include "EditorFontSize.h"
#include "LazyRowsView.h"
#include "Paragraphs.h"
#include "Shortcuts.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kInset = 12;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A row of column cells with the view's inset around it.
QWidget* insetRow(CompareRow* row, int vertical, QWidget* parent) {
    // The inset belongs to this wrapper and not to the row, whose own margins are used for the
    // scroll bar's width. Hiding the wrapper hides the inset with the row.
    auto* inset = new QWidget(parent);
    auto* layout = new QHBoxLayout(inset);
    layout->setContentsMargins(kInset, vertical, kInset, vertical);
    layout->addWidget(row);
    return inset;
}

// Where two lists of paragraphs first differ.
qsizetype firstDifference(const QStringList& before, const QStringList& after) {
    // Only the common length is compared, so the shorter list is never overrun. A, B against A, C,
    // D gives 1; A against A, B also gives 1, the index of the added paragraph; equal lists give
    // their length.
    const qsizetype common = std::min(before.size(), after.size());
    return std::mismatch(before.begin(), before.begin() + common, after.begin()).first - before.begin();
}

} // namespace

// The rows of paragraphs between the headers and the footers, made as they come into view and
// then kept: hidden out of view, unless the keyboard is in one.
class CompareView::Rows : public LazyRowsView {
public:
    explicit Rows(CompareView* view)
        : LazyRowsView(CompareRow::kSpacing, QMargins(kInset, kInset, kInset, kInset), view), m_view(view) {
        setFrameShape(QFrame::NoFrame);
        viewport()->setBackgroundRole(QPalette::Window);
        // With the bar always there, the width of the rows does not depend on their number, and
        // the fixed margin from alignWithScrolledRows stays right.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(20);
    }
    using LazyRowsView::changeRows;
    using LazyRowsView::placeRows;
    using LazyRowsView::setRowCount;

protected:
    int estimateHeight(int row, int width) const override { return m_view->estimateRowHeight(row, width); }
    int measureHeight(int row, int width) override {
        CompareRow* widget = m_view->builtRow(row);
        // A hidden row may have missed changes in its cells, so its remembered heights are dropped
        // before it is asked.
        if (widget->isHidden())
            widget->cellsChanged();
        return widget->heightForWidth(width);
    }
    QWidget* widgetInView(int row) override { return m_view->builtRow(row); }
    // Hiding a row would take the keyboard focus from the widget inside it. With no focus widget
    // the answer is false.
    bool keepsWidget(QWidget* widget) const override { return widget->isAncestorOf(QApplication::focusWidget()); }
    // Only hidden, not deleted: m_rows still points to the widget, and builtRow returns it when
    // the row comes back.
    void leftView(int, QWidget* widget) override { widget->hide(); }

private:
    CompareView* m_view;
};

CompareView::CompareView(TranslatorViewModel* vm, EditorFontSize* fontSize, QWidget* parent)
    : CompareView(vm, fontSize, Timings(), parent) {}

CompareView::CompareView(TranslatorViewModel* vm, EditorFontSize* fontSize, Timings timings, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_timings(timings)
    , m_cellLook(CompareCell::defaultLook(QFontDatabase::systemFont(QFontDatabase::GeneralFont)))
    , m_refreshTimer(new QTimer(this))
    , m_emptyState(buildEmptyState())
    , m_content(new QWidget(this))
    , m_prompt(buildAddEnginePrompt())
    , m_addModelBar(buildAddModelBar())
    , m_headerRow(new CompareRow)
    , m_footerRow(new CompareRow)
    , m_emptyRow(new CompareRow)
    , m_rowsView(new Rows(this)) {
    // Cells take their font from the shared look when they are made, so the size must be set
    // before the first refresh.
    m_cellLook.textFont.setPointSizeF(fontSize->value());
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(m_timings.refresh);

    alignWithScrolledRows();

    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_prompt);
    content->addWidget(m_addModelBar);
    // The rows were made without a parent; adding them to the wrapper's layout gives them one.
    content->addWidget(insetRow(m_headerRow, 10, m_content));
    content->addWidget(divider(m_content));
    content->addWidget(insetRow(m_emptyRow, kInset, m_content));
    // The only stretch in this column: the rows take the height that headers and footers leave.
    content->addWidget(m_rowsView, 1);
    content->addWidget(divider(m_content));
    content->addWidget(insetRow(m_footerRow, 8, m_content));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_emptyState);
    layout->addWidget(m_content);

    connect(m_refreshTimer, &QTimer::timeout, this, &CompareView::refresh);
    connect(vm, &TranslatorViewModel::compareResultsChanged, this, &CompareView::scheduleRefresh);
    connect(vm, &TranslatorViewModel::installedModelsChanged, this, &CompareView::scheduleRefresh);
    // The Ollama column's title names the selected model.
    connect(vm, &TranslatorViewModel::activeOllamaModelChanged, this, &CompareView::scheduleRefresh);
    connect(fontSize, &EditorFontSize::changed, this, &CompareView::showFontSize);
    AlternativesSheet::presentFrom(this, vm);
    // Called directly, so the view is filled at once and does not wait for a signal or the timer.
    refresh();
}

QWidget* CompareView::buildEmptyState() {
    auto* state = new QWidget(this);
    auto* layout = new QVBoxLayout(state);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* symbol = new QLabel(state);
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("view-split-left-right")).pixmap(40));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("Compare mode is empty"), state);
    useHeadingFont(title, HeadingStyle::Headline);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* note = secondaryLabel(tr("Press Translate to run two or three engines side by side. Compare needs at least "
                                  "two engines available \u2014 load an MLX model, start Ollama, or install the "
                                  "Apertium language pair for System Translation."),
                               state);
    useHeadingFont(note, HeadingStyle::Callout);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    note->setMaximumWidth(480);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return state;
}

QWidget* CompareView::buildAddEnginePrompt() {
    auto* outer = new QWidget(this);
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(kInset, 10, kInset, 0);
    auto* prompt = new QFrame(outer);
    prompt->setObjectName(QStringLiteral("addEnginePrompt"));
    // The selector names this one frame, so the background and the radius do not spread to the
    // labels and the button in it.
    prompt->setStyleSheet(QStringLiteral("#addEnginePrompt { background: rgba(0, 122, 255, 20); border-radius: 8px; }"));
    margins->addWidget(prompt);

    auto* symbol = new QLabel(prompt);
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("list-add")).pixmap(20));
    auto* title = new QLabel(tr("Add another engine to compare with"), prompt);
    useHeadingFont(title, HeadingStyle::Subheadline);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    auto* note = secondaryLabel(tr("Pick an installed model, download a recommended one, or set up Ollama."), prompt);
    useCaptionFont(note, CaptionSize::Caption);
    m_chooseModel = new QPushButton(Symbols::cpu(prompt->palette().color(QPalette::ButtonText)),
                                    tr("Choose a model\u2026"), prompt);
    m_chooseModel->setDefault(true);
    m_chooseModel->setAutoDefault(false);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(title);
    texts->addWidget(note);
    auto* layout = new QHBoxLayout(prompt);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(symbol);
    layout->addLayout(texts, 1);
    layout->addWidget(m_chooseModel);
    connect(m_chooseModel, &QPushButton::clicked, this, &CompareView::chooseModelRequested);
    return outer;
}

QWidget* CompareView::buildAddModelBar() {
    auto* bar = new QWidget(this);
    m_addModel = new QToolButton(bar);
    m_addModel->setText(tr("Add MLX model"));
    m_addModel->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    m_addModel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addModel->setToolTip(tr("Compare against another installed MLX model (loaded sequentially)"));
    useCaptionFont(m_addModel, CaptionSize::Caption);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(kInset, 8, kInset, 0);
    layout->addStretch(1);
    layout->addWidget(m_addModel);
    connect(m_addModel, &QToolButton::clicked, this, &CompareView::presentAddModelSheet);
    return bar;
}

void CompareView::alignWithScrolledRows() {
    // The rows lose the scroll bar's width: the header and footer rows give it up too, so the
    // columns line up.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_rowsView->verticalScrollBar());
    for (CompareRow* row : {m_headerRow, m_footerRow, m_emptyRow})
        row->setContentsMargins(0, 0, scrollBar, 0);
}

void CompareView::scheduleRefresh() {
    // A running timer is not started again, so a steady stream of signals cannot keep putting the
    // refresh off. With an interval of 100 ms, signals at 0, 40 and 80 ms lead to one refresh at
    // 100 ms, which reads the state as it is then.
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void CompareView::flush() {
    // Does a waiting refresh now; when none is waiting, the view is left as it is.
    if (m_refreshTimer->isActive())
        refresh();
}

// These three ask about visibility relative to the view, so they answer correctly even while the
// view itself is not on screen.
bool CompareView::isEmptyStateShown() const { return m_emptyState->isVisibleTo(this); }
bool CompareView::isAddEnginePromptShown() const { return m_prompt->isVisibleTo(this); }
bool CompareView::isAddModelBarShown() const { return m_addModelBar->isVisibleTo(this); }

void CompareView::refresh() {
    // A direct call, as from flush, also does the work of a waiting timer, which would otherwise
    // repeat it.
    m_refreshTimer->stop();
    const QList<CompareEngineKey> keys = m_vm->compareColumns();
    QList<CompareEngineKey> shown;
    for (const Column& column : std::as_const(m_columns))
        shown.append(column.key);
    // The lists are compared in order, so columns that only changed places are rebuilt too.
    if (keys != shown)
        rebuildColumns(keys);

    m_emptyState->setVisible(keys.isEmpty());
    m_content->setVisible(!keys.isEmpty());
    // With no column the whole content is hidden, so the prompt is really seen with exactly one.
    m_prompt->setVisible(keys.size() <= 1);
    m_addModelBar->setVisible(!m_vm->installedModelsNotInCompare().isEmpty());

    const CompareResults& results = m_vm->compareResults();
    qsizetype rows = 0;
    // The rows [firstChanged, endChanged) show something else.
    qsizetype firstChanged = std::numeric_limits<qsizetype>::max();
    // Starts as an empty range, with the first row beyond the end: if no column changes it, no row
    // is touched below.
    qsizetype endChanged = 0;
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        Column& column = m_columns[c];
        const CompareOutput output = results.value(column.key);
        column.header->showColumn(m_vm->compareDisplayName(column.key), output);
        column.useWhole->setEnabled(!output.text.isEmpty());
        showEmptyCell(column, output);
        // The text is split again only when it differs, which spares the columns that stand still
        // while another one streams.
        if (output.text != column.text) {
            column.text = output.text;
            QStringList paragraphs = Paragraphs::split(output.text);
            firstChanged = std::min(firstChanged, firstDifference(column.paragraphs, paragraphs));
            // The end covers the longer of the old and the new list, so rows that a column no
            // longer reaches are redone too. Going from 3 to 5 paragraphs with the first
            // difference at 2 marks rows 2 to 4.
            endChanged = std::max({endChanged, column.paragraphs.size(), paragraphs.size()});
            column.paragraphs = std::move(paragraphs);
        }
        // Comes after the paragraphs are updated, because the rows past the end are counted from
        // the new list.
        if (output.isRunning != column.running) {
            column.running = output.isRunning;
            // Its rows past its paragraphs turn from "…" to blank or back.
            firstChanged = std::min(firstChanged, column.paragraphs.size());
            endChanged = std::numeric_limits<qsizetype>::max();
        }
        // The longest column decides the number of rows: 3 and 5 paragraphs make 5 rows.
        rows = std::max(rows, column.paragraphs.size());
    }

    // The rows there were show what changed; new rows are made with it when they come into view.
    endChanged = std::min({endChanged, m_rows.size(), rows});
    // The list learns the new count before any widget is deleted, so its count never covers a row
    // that is gone.
    m_rowsView->setRowCount(int(rows));
    // Rows go from the end, so the remaining ones keep their index. A row that was never made is
    // null, which delete accepts. The cells are children of their row and go with it; m_cells only
    // drops its pointers.
    while (m_rows.size() > rows)
        delete m_rows.takeLast();
    // Null marks a new row as not made yet.
    m_rows.resize(rows, nullptr);
    m_cells.resize(rows);
    m_emptyRow->parentWidget()->setVisible(rows == 0);
    for (qsizetype r = firstChanged; r < endChanged; ++r) {
        if (m_rows[r]) {
            for (qsizetype c = 0; c < m_columns.size(); ++c)
                showCell(r, c);
        }
    }
    // The range here excludes its end, while changeRows takes the last row itself, hence the minus
    // one.
    if (firstChanged < endChanged)
        m_rowsView->changeRows(int(firstChanged), int(endChanged) - 1);
    m_rowsView->placeRows();
}

void CompareView::rebuildColumns(const QList<CompareEngineKey>& keys) {
    // The rows go first: their cells were made for the old set of columns, one for each. As in
    // refresh, the list is told before the widgets are deleted.
    m_rowsView->setRowCount(0);
    qDeleteAll(m_rows);
    m_rows.clear();
    m_cells.clear();
    for (const Column& column : std::as_const(m_columns)) {
        delete column.header;
        // The cell in the footer row is the button's parent; deleting it takes the button along.
        // The compare rows drop deleted cells by themselves.
        delete column.useWhole->parentWidget();
        delete column.emptyCell;
    }
    m_columns.clear();

    for (const CompareEngineKey& key : keys) {
        Column column;
        column.key = key;
        column.header = new CompareColumnHeader(key.kind);
        m_headerRow->addCell(column.header);

        auto* footer = new QWidget;
        column.useWhole = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save")), tr("Use whole column"), footer);
        column.useWhole->setAutoDefault(false);
        useCaptionFont(column.useWhole, CaptionSize::Caption);
        auto* footerLayout = new QHBoxLayout(footer);
        footerLayout->setContentsMargins(0, 0, 0, 0);
        footerLayout->addStretch(1);
        footerLayout->addWidget(column.useWhole);
        m_footerRow->addCell(footer);
        // Key and view model are captured by value, because the local column and the list of keys
        // do not outlive this call.
        connect(column.useWhole, &QPushButton::clicked, this, [vm = m_vm, key] { vm->useCompareResult(key); });

        column.emptyCell = new QWidget;
        column.emptySpinner = new BusySpinner(BusySpinner::Size::Small, column.emptyCell);
        column.emptyLabel = new QLabel(column.emptyCell);
        column.emptyLabel->setTextFormat(Qt::PlainText);
        column.emptyLabel->setWordWrap(true);
        column.emptyLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        useHeadingFont(column.emptyLabel, HeadingStyle::Callout);
        column.emptyLabel->setForegroundRole(QPalette::PlaceholderText);
        auto* emptyLayout = new QHBoxLayout(column.emptyCell);
        emptyLayout->setContentsMargins(0, 0, 0, 0);
        emptyLayout->setSpacing(6);
        emptyLayout->addWidget(column.emptySpinner, 0, Qt::AlignTop);
        emptyLayout->addWidget(column.emptyLabel, 1);
        m_emptyRow->addCell(column.emptyCell);
        // Appended only when all its pointers are set, since the list stores a copy. The new
        // column has no text yet, so refresh, which goes on after this call, splits any output it
        // finds for it.
        m_columns.append(column);
    }
}

void CompareView::showEmptyCell(Column& column, const CompareOutput& output) {
    EmptyCell shown;
    // The order decides: a running column shows the spinner even if it carries an error, and the
    // hint to start a translation is left for a column that neither runs nor failed.
    if (output.isRunning)
        shown = {EmptyCell::Kind::Running, tr("Translating\u2026")};
    else if (output.error)
        shown = {EmptyCell::Kind::Failed, {}}; // its header says why
    else
        shown = {EmptyCell::Kind::Idle, tr("Press Translate %1 to fill this column.")
                                            .arg(Shortcuts::translate().toString(QKeySequence::NativeText))};
    // refresh comes here for each column every time, so an unchanged state leaves the widgets
    // alone.
    if (shown == column.emptyShown)
        return;
    column.emptyShown = shown;
    column.emptySpinner->setVisible(shown.kind == EmptyCell::Kind::Running);
    column.emptyLabel->setText(shown.text);
}

// Returns the widget of row r and makes it on the first request. r must be below the current row
// count, as m_rows and m_cells are indexed directly.
CompareRow* CompareView::builtRow(qsizetype r) {
    if (m_rows[r])
        return m_rows[r];
    auto* row = new CompareRow(m_rowsView->viewport());
    QList<CompareCell*> cells;
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        const CompareEngineKey key = m_columns[c].key;
        auto* cell = new CompareCell(key.kind != CompareEngineKey::Kind::Apple, m_cellLook);
        row->addCell(cell);
        // The row index can be captured for good: rows are added and removed only at the end, so a
        // row never gets another index while it lives.
        connect(cell, &CompareCell::useClicked, this, [vm = m_vm, key, r] { vm->useCompareParagraph(key, r); });
        connect(cell, &CompareCell::alternativesClicked, this, [vm = m_vm, key, r] { vm->startAlternatives(r, key); });
        cells.append(cell);
    }
    // Stored before the next steps, because showCell finds the cell through m_cells and orderFocus
    // finds the row's widgets through m_rows.
    m_rows[r] = row;
    m_cells[r] = cells;
    for (qsizetype c = 0; c < m_columns.size(); ++c)
        showCell(r, c);
    orderFocus(r);
    return row;
}

// Rows are made in the order they come into view: Tab still goes through them from the top.
void CompareView::orderFocus(qsizetype r) {
    // Collects the widgets of a row that Tab can reach; a row not made yet gives none.
    const auto focusable = [this](qsizetype row) {
        QWidgetList widgets;
        if (m_rows[row]) {
            for (QWidget* widget : m_rows[row]->findChildren<QWidget*>()) {
                if (widget->focusPolicy() & Qt::TabFocus)
                    widgets.append(widget);
            }
        }
        return widgets;
    };
    const QWidgetList own = focusable(r);
    if (own.isEmpty())
        return;
    QWidget* previous = nullptr;
    // Looks upwards for the nearest made row and continues after its last widget.
    for (qsizetype p = r - 1; p >= 0 && !previous; --p) {
        if (const QWidgetList widgets = focusable(p); !widgets.isEmpty())
            previous = widgets.last();
    }
    // With nothing above, the new row goes in front of the nearest made row below. If only row 5
    // exists and row 3 is made, row 3 follows whatever came before row 5's first widget in the
    // focus chain.
    for (qsizetype n = r + 1; n < m_rows.size() && !previous; ++n) {
        if (const QWidgetList widgets = focusable(n); !widgets.isEmpty())
            previous = widgets.first()->previousInFocusChain();
    }
    // No other row offers a place to attach to, so the order in which the widgets were made stays.
    if (!previous)
        return;
    // Each widget is put behind the one before it, so the row's own order is kept.
    for (QWidget* widget : own) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

int CompareView::estimateRowHeight(int row, int width) const {
    // Uses the same split of the width as the real row, and like it takes the highest cell, so the
    // estimate differs only by how the cells' heights are guessed. No widget is made for it.
    const QList<int> widths = CompareRow::cellWidths(width, m_columns.size());
    int height = 0;
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        const QStringList& paragraphs = m_columns[c].paragraphs;
        // A column that ends above this row counts as one line, which fits both the waiting and
        // the blank cell.
        const QString* paragraph = row < paragraphs.size() ? &paragraphs.at(row) : nullptr;
        height = std::max(height, CompareCell::estimatedHeight(m_cellLook, widths[c], paragraph));
    }
    return height;
}

void CompareView::showCell(qsizetype row, qsizetype column) {
    // Needs a row that is already made. The paragraph comes first, so a running column keeps
    // showing what it has and waits only in the rows past its end.
    const Column& shown = m_columns[column];
    CompareCell* cell = m_cells[row][column];
    if (row < shown.paragraphs.size())
        cell->showParagraph(shown.paragraphs[row]);
    else if (shown.running)
        cell->showPending();
    else
        cell->showBlank();
}

void CompareView::showFontSize(double points) {
    // The look is changed first, since estimates and cells made later take the size from it; the
    // loop then reaches the cells that exist already.
    m_cellLook.textFont.setPointSizeF(points);
    for (const QList<CompareCell*>& cells : std::as_const(m_cells)) {
        for (CompareCell* cell : cells)
            cell->setTextFont(m_cellLook.textFont);
    }
    // The size affects the height of each row, made or not, so the whole range is reported.
    m_rowsView->changeRows(0, int(m_rows.size()) - 1);
    m_rowsView->placeRows();
}

void CompareView::presentAddModelSheet() {
    // A sheet that is still there is kept, and a further click opens no second one.
    if (m_sheet)
        return;
    m_sheet = new AddMLXModelSheet(m_vm, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The handler closes the very sheet it was connected to, whatever the member holds by then.
    AddMLXModelSheet* sheet = m_sheet;
    connect(sheet, &AddMLXModelSheet::picked, this, [this, sheet](const QString& id) {
        // The sheet only reports the choice; the model is added here, and then the sheet is
        // closed.
        m_vm->addModelToCompare(id);
        sheet->accept();
    });
    connect(sheet, &AddMLXModelSheet::openModelsRequested, this, &CompareView::chooseModelRequested);
    // open shows the sheet and returns at once, so the view keeps refreshing under it while
    // signals arrive.
    sheet->open();
}
