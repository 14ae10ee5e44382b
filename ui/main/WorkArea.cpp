/*
 * Switches a stacked layout between the two panes, a review and a compare layout. setShowReview()
 * and the view model's compareModeChanged both lead to showLayout(), which works out the wanted
 * page and creates or deletes the others to match. The source pane is shared with the compare
 * layout, so it has to be taken back before that is deleted.
 */
#include "WorkArea.h"

#include "CompareView.h"
#include "ReviewView.h"
#include "TranslatorViewModel.h"

#include <QSplitter>
#include <QStackedLayout>

WorkArea::WorkArea(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints, QWidget* sourcePane,
                   QWidget* targetPane, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_fontSize(fontSize)
    , m_hints(hints)
    , m_sourcePane(sourcePane)
    , m_stack(new QStackedLayout(this))
    , m_panes(new QSplitter(Qt::Horizontal)) {
    m_panes->setChildrenCollapsible(false);
    for (QWidget* pane : {sourcePane, targetPane}) {
        pane->setMinimumWidth(200);
        m_panes->addWidget(pane);
    }
    m_stack->addWidget(m_panes);
    connect(vm, &TranslatorViewModel::compareModeChanged, this, &WorkArea::showLayout);
}

void WorkArea::setShowReview(bool show) {
    if (show == m_showReview)
        return;
    m_showReview = show;
    showLayout();
}

void WorkArea::showLayout() {
    const bool compare = m_vm->compareMode();
    // m_showReview is left as it is, so a review hidden by compare mode returns when that mode
    // ends.
    const bool review = m_showReview && !compare;
    // The QPointers double as the record of what is shown, since they turn null on deletion.
    // Returning early keeps an unchanged page from being rebuilt, as when the review is toggled
    // during compare mode.
    if (review == bool(m_review) && compare == bool(m_compare))
        return;
    if (m_compare) {
        m_panes->insertWidget(0, m_sourcePane); // back from the compare layout, before it goes
        delete m_compare;
    }
    if (compare) {
        delete m_review;
        m_compare = new CompareLayout(m_vm, m_fontSize, m_hints, m_sourcePane);
        connect(m_compare->compareView(), &CompareView::chooseModelRequested, this, &WorkArea::modelsWindowRequested);
        m_stack->addWidget(m_compare);
        m_stack->setCurrentWidget(m_compare);
        return;
    }
    if (review) {
        m_review = new ReviewView(m_vm);
        m_stack->addWidget(m_review);
        m_stack->setCurrentWidget(m_review);
        return;
    }
    m_stack->setCurrentWidget(m_panes);
    delete m_review;
    // Half each, as a fresh layout has it.
    const int half = m_panes->width() / 2;
    // The second pane takes the odd pixel: a width of 801 splits into 400 and 401.
    m_panes->setSizes({half, m_panes->width() - half});
}
