#include "ReviewView.h"

#include "AlternativesSheet.h"
#include "BoundTextEditor.h"
#include "ReviewModel.h"
#include "TranslatorViewModel.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>

ReviewView::ReviewView(TranslatorViewModel* vm, QWidget* parent)
    : QAbstractScrollArea(parent), m_vm(vm), m_model(new ReviewModel(vm, this)) {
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

    connect(m_model, &ReviewModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) { rowsChanged(first.row(), last.row()); });
    connect(m_model, &ReviewModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(m_model, &ReviewModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsRemoved(first, last); });
    connect(vm, &TranslatorViewModel::useAppleTranslationChanged, this, [this] {
        for (ReviewRow* row : std::as_const(m_bound))
            row->setAlternativesEnabled(alternativesEnabled());
    });
    connect(vm, &TranslatorViewModel::isTranslatingChanged, this, &ReviewView::showStreaming);
    AlternativesSheet::presentFrom(this, vm);
}

int ReviewView::rowCount() const { return m_model->rowCount(); }

QRect ReviewView::rowRect(int row) const {
    if (row < 0 || row >= m_heights.size())
        return {};
    return QRect(0, m_tops[row], viewport()->width(), m_heights[row]);
}

void ReviewView::scrollToRow(int row) {
    if (row >= 0 && row < m_heights.size())
        verticalScrollBar()->setValue(m_tops[row]);
}

void ReviewView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != m_measuredWidth)
        remeasureAll();
    placeRows();
}

void ReviewView::scrollContentsBy(int, int) { placeRows(); }

bool ReviewView::eventFilter(QObject* watched, QEvent* event) {
    // The rows' text views never scroll themselves: the wheel over them scrolls the review. (The
    // view also watches its own scroll bars, which must keep their wheel.)
    const bool rowText = watched->parent() && qobject_cast<ReviewRow*>(watched->parent()->parent());
    if (event->type() == QEvent::Wheel && rowText) {
        QCoreApplication::sendEvent(verticalScrollBar(), event);
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ReviewView::remeasureAll() {
    m_measuredWidth = viewport()->width();
    m_heights.resize(rowCount());
    measure(0, rowCount() - 1);
}

void ReviewView::measure(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const ReviewRow* widget = m_bound.value(row);
        // The row being typed in is as tall as what it holds, which the paragraph split may trim.
        const QString target = widget && widget->isEditing() ? widget->editorText() : m_model->target(row);
        m_heights[row] = ReviewRow::geometry(m_metrics, m_measuredWidth, m_model->source(row), target).height;
    }
    m_tops.resize(m_heights.size() + 1);
    m_tops[0] = 0;
    for (int row = std::max(first - 1, 0); row < m_heights.size(); ++row)
        m_tops[row + 1] = m_tops[row] + m_heights[row] + (row + 1 < m_heights.size() ? kRowSpacing : 0);
}

void ReviewView::rowsChanged(int first, int last) {
    measure(first, last);
    for (int row = first; row <= last; ++row) {
        if (ReviewRow* widget = m_bound.value(row))
            widget->bind(row, m_model->source(row), m_model->hasSource(row), m_model->target(row), alternativesEnabled());
    }
    placeRows();
}

void ReviewView::rowsInserted(int first, int last) {
    m_heights.insert(first, last - first + 1, 0);
    measure(first, int(m_heights.size()) - 1);
    placeRows();
}

void ReviewView::rowsRemoved(int first, int last) {
    for (int row = first; row <= last; ++row)
        release(row);
    m_heights.remove(first, last - first + 1);
    measure(first, int(m_heights.size()) - 1);
    placeRows();
}

void ReviewView::placeRows() {
    const int viewHeight = viewport()->height();
    const int contentHeight = m_tops.isEmpty() ? 0 : m_tops.last();
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewHeight));
    const int top = verticalScrollBar()->value();

    // The rows that reach into the view: from the last one starting at or above its top.
    const int rows = int(m_heights.size());
    int first = int(std::upper_bound(m_tops.begin(), m_tops.begin() + rows, top) - m_tops.begin()) - 1;
    first = std::max(first, 0);
    int last = first - 1;
    while (last + 1 < rows && m_tops[last + 1] < top + viewHeight)
        ++last;

    for (int row : m_bound.keys()) {
        if ((row < first || row > last) && !m_bound[row]->isEditing())
            release(row);
    }
    for (int row = first; row <= last; ++row) {
        if (!m_bound.contains(row)) {
            ReviewRow* widget = takeRow();
            widget->bind(row, m_model->source(row), m_model->hasSource(row), m_model->target(row), alternativesEnabled());
            m_bound.insert(row, widget);
        }
    }
    // A row being typed in keeps its place even out of view, so it keeps the keyboard.
    for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
        it.value()->setGeometry(0, m_tops[it.key()] - top, viewport()->width(), m_heights[it.key()]);
        it.value()->show();
    }
}

void ReviewView::release(int row) {
    ReviewRow* widget = m_bound.take(row);
    if (!widget)
        return;
    widget->hide();
    m_spare.append(widget);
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
    for (const QList<ReviewRow*>& rows : {m_bound.values(), m_spare}) {
        for (ReviewRow* row : rows)
            row->editor()->setStreaming(streaming);
    }
}

void ReviewView::startAlternatives(int row) {
    // The chosen take may replace the paragraph being typed in: its editor lets go first, so it
    // shows what the target then holds.
    for (ReviewRow* widget : std::as_const(m_bound)) {
        if (widget->isEditing())
            widget->editor()->clearFocus();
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
            if (m_bound.value(row) != widget || widget->isEditing())
                return;
            rowsChanged(row, row);
        },
        Qt::QueuedConnection);
}
