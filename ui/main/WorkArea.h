#pragma once

#include "ReviewView.h"

#include <QPointer>
#include <QWidget>

class QSplitter;
class QStackedLayout;
class TranslatorViewModel;

// The working area above the translate bar: the source and target panes side by side, or the
// review. Each switch shows the layout afresh: the panes' split is even again and a review starts
// at its top.
class WorkArea : public QWidget {
    Q_OBJECT
public:
    WorkArea(TranslatorViewModel* vm, QWidget* sourcePane, QWidget* targetPane, QWidget* parent = nullptr);

    void setShowReview(bool show);
    bool showReview() const { return m_showReview; }
    // The review while it is shown; null otherwise.
    ReviewView* review() const { return m_review; }
    QSplitter* panes() const { return m_panes; }

private:
    void showLayout();

    TranslatorViewModel* m_vm;
    QStackedLayout* m_stack;
    QSplitter* m_panes;
    QPointer<ReviewView> m_review;
    bool m_showReview = false;
};
