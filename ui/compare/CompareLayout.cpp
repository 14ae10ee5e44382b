/*
 * Stacks three panes in a vertical splitter, with minimum heights and starting sizes.
 */
#include "CompareLayout.h"

#include "CompareView.h"
#include "DraftEditor.h"

CompareLayout::CompareLayout(TranslatorViewModel* vm, EditorFontSize* fontSize, ShortcutHints* hints,
                             QWidget* sourcePane, QWidget* parent)
    : QSplitter(Qt::Vertical, parent)
    , m_compareView(new CompareView(vm, fontSize))
    , m_draft(new DraftEditor(vm, fontSize, hints)) {
    setChildrenCollapsible(false);
    sourcePane->setMinimumHeight(100);
    m_compareView->setMinimumHeight(200);
    m_draft->setMinimumHeight(120);
    addWidget(sourcePane);
    addWidget(m_compareView);
    addWidget(m_draft);
    // The columns take what the window gives beyond the ideal sizes.
    setStretchFactor(1, 1);
    // The sizes follow the order of the addWidget calls: source pane 170, compare view 320, draft
    // 200, as does the stretch index 1 above.
    setSizes({170, 320, 200});
}
