#pragma once

#include "CompareLayout.h"
#include "ReviewView.h"

#include <QPointer>
#include <QWidget>

class EditorFontSize;
class QSplitter;
class ShortcutHints;
class QStackedLayout;
class TranslatorViewModel;

// The working area above the translate bar: the source and target panes side by side, the
// review, or in compare mode (whatever review says) the compare layout. Each switch shows the
// layout afresh: the panes' split is even again, a review starts at its top, the compare layout
// at its ideal sizes.
class WorkArea : public QWidget {
    Q_OBJECT
public:
    WorkArea(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints, QWidget* sourcePane,
             QWidget* targetPane, QWidget* parent = nullptr);

    void setShowReview(bool show);
    bool showReview() const { return m_showReview; }
    // The review while it is shown; null otherwise.
    ReviewView* review() const { return m_review; }
    QSplitter* panes() const { return m_panes; }
    // The compare layout while compare mode is on; null otherwise.
    CompareLayout* compareLayout() const { return m_compare; }

signals:
    // The compare view's "Choose a model…" and "Open Models…".
    void modelsWindowRequested();

private:
    void showLayout();

    TranslatorViewModel* m_vm;
    EditorFontSize* m_fontSize;
    ShortcutHints* m_hints;
    QWidget* m_sourcePane;
    QStackedLayout* m_stack;
    QSplitter* m_panes;
    QPointer<ReviewView> m_review;
    QPointer<CompareLayout> m_compare;
    bool m_showReview = false;
};
