#include "ReviewView.h"

#include "AlternativesSheet.h"
#include "BoundTextEditor.h"
#include "ReviewModel.h"
#include "TranslatorViewModel.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

ReviewView::ReviewView(TranslatorViewModel* vm, QWidget* parent)
    : LazyRowsView(kRowSpacing, QMargins(), parent), m_vm(vm), m_model(new ReviewModel(vm, this)) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Window);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    ReviewRow* prototype = takeRow();
    prototype->ensurePolished();
    m_metrics = prototype->metrics();
    prototype->hide();
    m_spare.append(prototype);
    setRowCount(m_model->rowCount());

    connect(m_model, &ReviewModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) { rowsChanged(first.row(), last.row()); });
    connect(m_model, &ReviewModel::rowsInserted, this, &ReviewView::followRowCount);
    connect(m_model, &ReviewModel::rowsRemoved, this, &ReviewView::followRowCount);
    connect(vm, &TranslatorViewModel::useAppleTranslationChanged, this, [this] {
        for (QWidget* row : shownWidgets())
            static_cast<ReviewRow*>(row)->setAlternativesEnabled(alternativesEnabled());
    });
    connect(vm, &TranslatorViewModel::isTranslatingChanged, this, &ReviewView::showStreaming);
    AlternativesSheet::presentFrom(this, vm);
}

bool ReviewView::eventFilter(QObject* watched, QEvent* event) {
    // The rows' text views never scroll themselves: the wheel over them scrolls the review. (The
    // view also watches its own scroll bars, which must keep their wheel.)
    const bool rowText = watched->parent() && qobject_cast<ReviewRow*>(watched->parent()->parent());
    if (event->type() == QEvent::Wheel && rowText) {
        QCoreApplication::sendEvent(verticalScrollBar(), event);
        return true;
    }
    return LazyRowsView::eventFilter(watched, event);
}

int ReviewView::estimateHeight(int row, int width) const {
    return ReviewRow::geometry(m_metrics, width, m_model->source(row), m_model->target(row),
                               ReviewRow::Sizing::Estimated)
        .height;
}

int ReviewView::measureHeight(int row, int width) {
    const ReviewRow* widget = rowWidget(row);
    // The row being typed in is as tall as what it holds, which the paragraph split may trim.
    const QString target = widget && widget->isEditing() ? widget->editorText() : m_model->target(row);
    return ReviewRow::geometry(m_metrics, width, m_model->source(row), target).height;
}

QWidget* ReviewView::widgetInView(int row) {
    ReviewRow* widget = takeRow();
    widget->bind(row, m_model->source(row), m_model->hasSource(row), m_model->target(row), alternativesEnabled());
    return widget;
}

// A row being typed in keeps its place even out of view, so it keeps the keyboard.
bool ReviewView::keepsWidget(QWidget* widget) const { return static_cast<ReviewRow*>(widget)->isEditing(); }

void ReviewView::leftView(int, QWidget* widget) {
    widget->hide();
    m_spare.append(static_cast<ReviewRow*>(widget));
}

void ReviewView::rowsChanged(int first, int last) {
    changeRows(first, last);
    for (int row = first; row <= last; ++row) {
        if (ReviewRow* widget = rowWidget(row))
            widget->bind(row, m_model->source(row), m_model->hasSource(row), m_model->target(row), alternativesEnabled());
    }
    placeRows();
}

void ReviewView::followRowCount() {
    setRowCount(m_model->rowCount());
    placeRows();
}

ReviewRow* ReviewView::takeRow() {
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    auto* widget = new ReviewRow(viewport());
    widget->editor()->setStreaming(m_vm->isStreamingIntoTarget());
    for (QPlainTextEdit* view : {widget->sourceView(), static_cast<QPlainTextEdit*>(widget->editor())})
        view->viewport()->installEventFilter(this);
    connect(widget, &ReviewRow::targetEdited, m_model, &ReviewModel::editTarget);
    connect(widget, &ReviewRow::alternativesRequested, this, &ReviewView::startAlternatives);
    connect(widget, &ReviewRow::editingFinished, this, [this, widget] { finishEditing(widget); });
    return widget;
}

bool ReviewView::alternativesEnabled() const { return !m_vm->useAppleTranslation(); }

void ReviewView::showStreaming() {
    const bool streaming = m_vm->isStreamingIntoTarget();
    for (QWidget* row : shownWidgets())
        static_cast<ReviewRow*>(row)->editor()->setStreaming(streaming);
    for (ReviewRow* row : std::as_const(m_spare))
        row->editor()->setStreaming(streaming);
}

void ReviewView::startAlternatives(int row) {
    // The chosen take may replace the paragraph being typed in: its editor lets go first, so it
    // shows what the target then holds.
    for (QWidget* widget : shownWidgets()) {
        if (static_cast<ReviewRow*>(widget)->isEditing())
            static_cast<ReviewRow*>(widget)->editor()->clearFocus();
    }
    m_vm->startAlternatives(row, std::nullopt);
}

void ReviewView::finishEditing(ReviewRow* widget) {
    m_model->finishTargetEdit();
    // Focus has not settled while its event is delivered: show the paragraph once it has.
    QMetaObject::invokeMethod(
        this,
        [this, widget] {
            const int row = widget->row();
            if (rowWidget(row) != widget || widget->isEditing())
                return;
            rowsChanged(row, row);
        },
        Qt::QueuedConnection);
}
