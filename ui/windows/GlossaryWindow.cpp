/*
 * Edits the glossary of one language pair and draws itself from the store that holds it. Typing
 * goes through write into the store and schedules a save; the add and remove buttons call the
 * store directly. Its signals lead to showEntries, which fits the rows to the list. Rows know
 * their entry by position alone. A change of language in the view model selects the matching pair,
 * and closing the window first flushes the saves that still wait.
 */
#include "GlossaryWindow.h"

#include "Captions.h"
#include "ElidedLabel.h"
#include "EscapeCloses.h"
#include "GlossaryStore.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

GlossaryWindow::GlossaryWindow(TranslatorViewModel* vm, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_vm(vm)
    , m_store(vm->glossary())
    , m_pair(new QLabel)
    , m_count(new QLabel)
    , m_saveStatus(new ElidedLabel)
    , m_notice(new QLabel)
    , m_scroll(new QScrollArea)
    , m_rowsLayout(new QVBoxLayout)
    , m_add(new QPushButton(tr("+ Add entry"))) {
    setWindowTitle(tr("Glossary"));
    setMinimumSize(500, 300);
    resize(560, 400);
    new EscapeCloses(this);

    QFont headline = m_pair->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_pair->setFont(headline);
    m_pair->setTextFormat(Qt::PlainText);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    // A long reason (a path, then "Permission denied") is cut in its middle, whole in the tooltip.
    m_saveStatus->setElideMode(Qt::ElideMiddle);
    m_saveStatus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    useCaptionFont(m_saveStatus, CaptionSize::Caption);
    auto* header = new QHBoxLayout;
    header->addWidget(m_pair);
    header->addWidget(m_count);
    header->addStretch(1);
    header->addWidget(m_saveStatus);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    useCaptionFont(m_notice, CaptionSize::Caption);

    auto* explanation = new QLabel(
        tr("Each entry forces a source term to render a specific way in the translation. Useful for character "
           "names you want preserved verbatim (Nerima \u2192 Nerima) or rendered consistently (Tavrek \u2192 "
           "Trevan). Saved per language pair."));
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(explanation, CaptionSize::Caption);

    // Entries past the window's height stay within reach: all under the header scrolls.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_rowsLayout->setSpacing(8);
    column->addLayout(m_rowsLayout);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    column->addWidget(explanation);
    column->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(m_notice);
    layout->addWidget(m_scroll, 1);

    // No row is made here: the empty entry goes to the store, and the row follows when showEntries
    // runs on its signal.
    connect(m_add, &QPushButton::clicked, this, [this] { m_store->addEntry(QString(), QString()); });
    connect(m_store, &GlossaryStore::entriesByPairChanged, this, &GlossaryWindow::showEntries);
    connect(m_store, &GlossaryStore::currentPairChanged, this, &GlossaryWindow::showEntries);
    connect(m_store, &GlossaryStore::saveStatusChanged, this, &GlossaryWindow::showSaveStatus);
    connect(m_store, &GlossaryStore::noticesChanged, this, &GlossaryWindow::showNotices);
    // Either language is half of the pair's key, so a change of one redraws the heading and
    // selects another pair in the store.
    for (auto signal : {&TranslatorViewModel::sourceLangChanged, &TranslatorViewModel::targetLangChanged}) {
        connect(vm, signal, this, [this] {
            showPair();
            selectCurrentPair();
        });
    }
    // Signals report later changes only, so the first state is drawn by hand. The pair is selected
    // when the window is shown; until then the rows are those of the pair the store has current.
    showPair();
    showEntries();
    showSaveStatus();
    showNotices();
}

void GlossaryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised, and
    // need no new selection.
    if (!event->spontaneous())
        selectCurrentPair();
}

void GlossaryWindow::closeEvent(QCloseEvent* event) {
    // Taken before the flush, because only an error the flush brings up may hold the window open.
    // If the same error still stands at the next attempt, before and after are equal and the
    // window closes, so a save that keeps failing does not trap the user.
    const SaveStatus before = m_store->saveStatus();
    m_store->flushPendingSaves();
    // A last save that fails as the window goes would go unseen: the window stays to show it.
    if (m_store->saveStatus().is(SaveStatus::Kind::Error) && m_store->saveStatus() != before) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void GlossaryWindow::selectCurrentPair() {
    // The store's key joins both codes with a hyphen: "ja" and "en" give "ja-en".
    m_store->selectPair(m_vm->sourceLang() + QLatin1Char('-') + m_vm->targetLang());
}

void GlossaryWindow::showPair() {
    m_pair->setText(tr("%1 \u2192 %2").arg(m_vm->sourceLang(), m_vm->targetLang()));
}

void GlossaryWindow::showEntries() {
    const Glossary entries = m_store->entries(m_store->currentPair());
    m_count->setText(tr("\u00B7 %n entries", nullptr, int(entries.size())));
    while (m_rows.size() < entries.size())
        addRow();
    // Rows go from the end whichever entry was removed. With the first of three entries removed,
    // rows 0 and 1 take over the texts of the old entries 1 and 2, and row 2 is deleted with its
    // fields.
    while (m_rows.size() > entries.size())
        delete m_rows.takeLast().widget;
    // Only a field whose text differs is set, so the one being typed in keeps its caret.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (m_rows[i].source->text() != entries[i].source)
            m_rows[i].source->setText(entries[i].source);
        if (m_rows[i].target->text() != entries[i].target)
            m_rows[i].target->setText(entries[i].target);
    }
}

void GlossaryWindow::addRow() {
    // The position is fixed for the life of the row and captured by its handlers. It stays right
    // because showEntries adds and deletes rows at the end alone; dropping one from the middle
    // would leave the later rows writing to the wrong entry.
    const qsizetype index = m_rows.size();
    auto* widget = new QWidget;
    auto* source = new QLineEdit;
    source->setPlaceholderText(tr("Source term"));
    auto* target = new QLineEdit;
    target->setPlaceholderText(tr("Target term"));
    auto* arrow = new QLabel(QStringLiteral("\u2192"));
    arrow->setForegroundRole(QPalette::PlaceholderText);
    auto* remove = new QToolButton;
    remove->setAutoRaise(true);
    remove->setIcon(Symbols::xmarkCircle(palette().color(QPalette::PlaceholderText)));
    remove->setAccessibleName(tr("Remove entry"));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(source, 1);
    layout->addWidget(arrow);
    layout->addWidget(target, 1);
    layout->addWidget(remove);
    m_rowsLayout->addWidget(widget);
    m_rows.append({widget, source, target, remove});

    // textEdited reports typing but not setText, so filling the fields in showEntries does not
    // write back to the store.
    connect(source, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { write(index, true, text); });
    connect(target, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { write(index, false, text); });
    connect(remove, &QToolButton::clicked, this, [this, index] { m_store->removeEntry(index); });
}

void GlossaryWindow::write(qsizetype row, bool source, const QString& text) {
    // The pair is read at the time of the edit, so the text goes to the one the store has current.
    // The list is then changed in one place and handed back whole.
    const QString pair = m_store->currentPair();
    Glossary entries = m_store->entries(pair);
    // The list changed under the row: the edit has no entry to go to.
    if (row >= entries.size())
        return;
    (source ? entries[row].source : entries[row].target) = text;
    // The new list goes in before the save is scheduled. When the store's signal leads back to
    // showEntries, the field being typed in already equals its entry and is left alone.
    m_store->setEntries(pair, entries);
    m_store->scheduleSave(pair);
}

void GlossaryWindow::showSaveStatus() {
    const SaveStatus status = m_store->saveStatus();
    // A style sheet stays on the label until replaced, so each shown state sets its own; Saving
    // clears it, or the green pill or red text of an earlier state would remain. Idle leaves it,
    // since the label is then hidden.
    switch (status.kind()) {
    case SaveStatus::Kind::Saved:
        m_saveStatus->setFullText(tr("Saved"));
        m_saveStatus->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(52, 168, 83, 38); border-radius: 8px; "
                           "padding: 3px 8px; }"));
        break;
    case SaveStatus::Kind::Saving:
        m_saveStatus->setFullText(tr("Saving\u2026"));
        m_saveStatus->setStyleSheet(QString());
        m_saveStatus->setForegroundRole(QPalette::PlaceholderText);
        break;
    case SaveStatus::Kind::Error:
        m_saveStatus->setFullText(status.message());
        m_saveStatus->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        break;
    case SaveStatus::Kind::Idle:
        m_saveStatus->setFullText(QString());
        break;
    }
    // A notice stands whole under the header; the header does not repeat it.
    m_saveStatus->setVisible(!status.is(SaveStatus::Kind::Idle) && !m_store->notices().contains(status.message()));
}

void GlossaryWindow::showNotices() {
    m_notice->setText(m_store->notices().join(QLatin1Char('\n')));
    m_notice->setVisible(!m_store->notices().isEmpty());
}
