/*
 * Lays out the toolbar around the Glossary action, which serves as the fixed mark that mode
 * toggles are inserted before. Titles come from the shortcut hints and are set again whenever
 * those are shown or hidden.
 */
#include "MainToolbar.h"

#include "ShortcutHints.h"
#include "Shortcuts.h"
#include "Symbols.h"

#include <QAction>

MainToolbar::MainToolbar(ShortcutHints* hints, QWidget* parent)
    : QToolBar(tr("Toolbar"), parent)
    , m_hints(hints)
    , m_glossary(new QAction(Symbols::book(palette().color(QPalette::WindowText)), QString(), this))
    , m_models(new QAction(Symbols::cpu(palette().color(QPalette::WindowText)), QString(), this)) {
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The buttons sit at the trailing end, the mode toggles just before them.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    addAction(m_glossary);
    addAction(m_models);
    connect(hints, &ShortcutHints::shownChanged, this, &MainToolbar::showTitles);
    // Both actions were created with empty texts, so they need titles before the first signal.
    showTitles();
}

void MainToolbar::addModeToggle(QAction* toggle) {
    // Adding A and then B gives A, B, Glossary, Models.
    insertAction(m_glossary, toggle);
}

void MainToolbar::showTitles() {
    m_glossary->setText(m_hints->title(tr("Glossary"), Shortcuts::openGlossary()));
    m_models->setText(m_hints->title(tr("Models"), Shortcuts::openModels()));
}
