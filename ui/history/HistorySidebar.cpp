/*
 * Shows the stored translations as a list and turns clicks, hovering and answered questions into
 * calls on the view model and its history store. The hovered entry's id ties drawing and input
 * together: mouse movement sets it, the delegate draws the button for it, and the event filter
 * accepts a delete press on that entry alone. A click goes through open, which may first ask about
 * typed text, and then openEntry, which starts a detached coroutine. Both ways of deleting end in
 * closeEntryIfDeleted, so the view model does not go on pointing at an entry the store no longer
 * has.
 */
#include "HistorySidebar.h"

#include "Captions.h"
#include "DescribedError.h"
#include "HistoryListModel.h"
#include "HistoryRowDelegate.h"
#include "HistoryStore.h"
#include "Logging.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* makeEmptyState(QWidget* parent) {
    auto* empty = new QWidget(parent);
    const QColor secondary = empty->palette().color(QPalette::PlaceholderText);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(Symbols::clock(secondary).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(HistorySidebar::tr("No translations yet"), empty);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(HistorySidebar::tr("Translations will appear here after you translate something."),
                                   empty);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(description, CaptionSize::Footnote);
    auto* layout = new QVBoxLayout(empty);
    layout->setSpacing(6);
    layout->addWidget(symbol);
    layout->addWidget(title);
    layout->addWidget(description);
    return empty;
}

// Asks before something is lost: the action's button, and Cancel as the default. The question
// is shown once: the title bar carries the application's name.
QMessageBox* makeConfirmation(QWidget* parent, const QString& question, const QString& action,
                              const std::function<void()>& onAction) {
    auto* box = new QMessageBox(parent);
    box->setText(question);
    box->setIcon(QMessageBox::Warning);
    QPushButton* confirm = box->addButton(action, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    // The lambda copies onAction, since the reference is gone by the time a button is clicked.
    // Cancel closes the box and runs nothing.
    QObject::connect(box, &QMessageBox::buttonClicked, parent, [confirm, onAction](QAbstractButton* button) {
        if (button == confirm)
            onAction();
    });
    return box;
}

// An entry that cannot be opened says why in the window's Error alert; nothing else changes.
QCoro::Task<> openOrExplain(QPointer<TranslatorViewModel> vm, QString id) {
    // The pointer and the id are taken by value because the coroutine can outlive the call that
    // started it. The view model may be destroyed while the opening is awaited, so the handler
    // checks the pointer before reporting.
    try {
        co_await vm->openHistoryEntry(id);
    } catch (...) {
        if (vm)
            vm->setLastError(HistorySidebar::tr("This translation cannot be opened. %1")
                                 .arg(describeError(std::current_exception())));
    }
}

} // namespace

// Members are initialised in the order the header declares them: m_list has to stay ahead of
// m_empty, which is built inside its viewport. The action of m_discard reads m_discardingFor only
// when its button is pressed, so that member may come later.
HistorySidebar::HistorySidebar(TranslatorViewModel* vm, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_model(new HistoryListModel(vm->history(), this))
    , m_delegate(new HistoryRowDelegate(this))
    , m_list(new QListView(this))
    , m_empty(makeEmptyState(m_list->viewport()))
    , m_clearAll(new QPushButton(tr("Clear all"), this))
    , m_confirm(makeConfirmation(this, tr("Delete all translations?"), tr("Delete All"), [this] { deleteAll(); }))
    , m_discard(makeConfirmation(this, tr("Discard the text you typed?"), tr("Discard and Open"),
                                 [this] { openEntry(m_discardingFor); })) {
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, the view would report entered rows only while a mouse button is held down.
    m_list->setMouseTracking(true);
    m_list->setAccessibleName(tr("History"));
    // Mouse events of a scroll area go to its viewport, so the filter sits there and not on the
    // list.
    m_list->viewport()->installEventFilter(this);
    auto* overlay = new QVBoxLayout(m_list->viewport());
    overlay->addStretch(1);
    overlay->addWidget(m_empty);
    overlay->addStretch(1);

    m_discard->setInformativeText(tr("It is in no saved translation. Opening this one replaces it."));

    auto* clearRow = new QHBoxLayout;
    clearRow->setContentsMargins(8, 8, 8, 8);
    clearRow->addStretch(1);
    clearRow->addWidget(m_clearAll);
    clearRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addLayout(clearRow);

    // open() returns at once; the answer arrives later through the box's buttonClicked signal.
    connect(m_clearAll, &QPushButton::clicked, m_confirm, [this] { m_confirm->open(); });
    connect(m_list, &QListView::clicked, this, &HistorySidebar::open);
    connect(m_list, &QListView::activated, this, &HistorySidebar::open);
    // No row becomes hovered while a translation runs. As a delete press needs a hovered row, this
    // also keeps single entries from being deleted during the run.
    connect(m_list, &QListView::entered, this, [this](const QModelIndex& index) {
        if (!m_vm->isTranslating())
            setHoveredId(index.data(HistoryListModel::IdRole).toString());
    });
    connect(vm, &TranslatorViewModel::isTranslatingChanged, this, &HistorySidebar::showOpenable);
    connect(m_list, &QListView::viewportEntered, this, [this] { setHoveredId(std::nullopt); });
    for (auto signal : {&HistoryListModel::rowsInserted, &HistoryListModel::rowsRemoved})
        connect(m_model, signal, this, &HistorySidebar::showEmptyState);
    // The signals announce later changes only, so the first state is set by hand.
    showEmptyState();
    showOpenable();
}

void HistorySidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing here waits for the reading to end; the list catches up through the model.
    launchDetached(m_vm->history()->reload(), lcApp());
}

bool HistorySidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // viewportEntered reports the empty area below the rows, not the pointer leaving the list,
    // which has to be caught here.
    case QEvent::Leave:
        setHoveredId(std::nullopt);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // A press on the delete button is the button's alone: the row is not opened.
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The event's position, indexAt and visualRect all use viewport coordinates, so nothing
        // needs mapping.
        const QModelIndex index = m_list->indexAt(position);
        const QString id = index.data(HistoryListModel::IdRole).toString();
        // An empty m_hoveredId differs from every id, so with no row hovered the event goes on to
        // the list.
        if (!index.isValid() || m_hoveredId != id ||
            !m_delegate->deleteButtonRect(m_list->visualRect(index), m_list->font()).contains(position))
            break;
        // Press, release and double click on the button are all kept from the list, so it emits
        // neither clicked nor activated for them. Only the release deletes.
        if (event->type() == QEvent::MouseButtonRelease)
            deleteEntry(id);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void HistorySidebar::setHoveredId(const std::optional<QString>& id) {
    if (id == m_hoveredId)
        return;
    // The id is held twice, here for the event filter and in the delegate for drawing, and both
    // must change together. The delegate cannot repaint the list, hence the update.
    m_hoveredId = id;
    m_delegate->setHoveredId(id);
    m_list->viewport()->update();
}

void HistorySidebar::showEmptyState() {
    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    m_clearAll->setVisible(!empty);
}

void HistorySidebar::showOpenable() {
    // The run's words would land in the opened entry: the rows wait for its end.
    const bool running = m_vm->isTranslating();
    QWidget* viewport = m_list->viewport();
    // The start or end of a run brings no mouse movement, so the row under a resting pointer is
    // looked up from the cursor's position. Otherwise its button would not return until the
    // pointer entered a row again.
    const QModelIndex pointed = viewport->underMouse() ? m_list->indexAt(viewport->mapFromGlobal(QCursor::pos()))
                                                       : QModelIndex();
    setHoveredId(running || !pointed.isValid() ? std::nullopt
                                               : std::optional(pointed.data(HistoryListModel::IdRole).toString()));
    m_delegate->setDimmed(running);
    m_list->setToolTip(running ? tr("Finish or cancel the current translation first") : QString());
    // setHoveredId repaints only when the id changes, but the dimming changes every row, so the
    // update is needed here too.
    m_list->viewport()->update();
}

void HistorySidebar::open(const QModelIndex& index) {
    // Faded rows still send clicked and activated; this check is what keeps them closed.
    if (!index.isValid() || m_vm->isTranslating())
        return;
    const QString id = index.data(HistoryListModel::IdRole).toString();
    if (!m_vm->hasUnsavedText()) {
        openEntry(id);
        return;
    }
    // The id is kept rather than the index, because rows may come and go while the question is
    // open.
    m_discardingFor = id;
    m_discard->open();
}

void HistorySidebar::openEntry(const QString& id) { launchDetached(openOrExplain(m_vm, id), lcApp()); }

void HistorySidebar::deleteEntry(const QString& id) {
    try {
        m_vm->history()->deleteEntry(id);
    } catch (const DescribedError& error) {
        qCWarning(lcApp) << "Could not delete the history entry:" << error.description();
    }
    // Runs after a failed deletion as well: the store is asked what it still holds instead of
    // taking the outcome for granted.
    closeEntryIfDeleted();
}

void HistorySidebar::deleteAll() {
    try {
        m_vm->history()->deleteAll();
    } catch (const DescribedError& error) {
        qCWarning(lcApp) << "Could not delete every history entry:" << error.description();
    }
    closeEntryIfDeleted();
}

void HistorySidebar::closeEntryIfDeleted() {
    // Later edits would otherwise be "saved" into a folder that is gone.
    const std::optional<QString> open = m_vm->currentEntryId();
    // An open entry that still exists keeps its id, so deleting a different row does not detach
    // the text being edited.
    if (open && !m_vm->history()->hasEntry(*open))
        m_vm->setCurrentEntryId(std::nullopt);
}
