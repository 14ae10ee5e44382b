/*
 * Shows one installed model and derives its look from the view model. The constructor sets the
 * fixed texts, and showState reads the rest anew on each call; the row connects to no view model
 * signal, so its owner has to call it. The delete button only emits deleteRequested with the id,
 * leaving the question and the deletion to the receiver.
 */
#include "InstalledModelRow.h"

#include "ModelRowParts.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

InstalledModelRow::InstalledModelRow(TranslatorViewModel* vm, const QString& id, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_id(id)
    , m_status(new QLabel)
    , m_loading(new QProgressBar)
    , m_delete(new QToolButton)
    , m_error(ModelRowParts::errorLabel()) {
    const QString name = Languages::modelShortName(id);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(ModelRowParts::plainLabel(name));
    text->addWidget(ModelRowParts::captionLabel(id));
    if (const auto languages = TranslatorViewModel::supportedLanguagesSummary(id))
        text->addWidget(ModelRowParts::captionLabel(tr("Languages: %1").arg(*languages), true));

    // Both start hidden to match the initial Status::None: showState touches them only when the
    // status differs from the one shown, so a mismatch here would stay.
    m_status->hide();
    m_loading->hide();
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(24, 8);
    m_delete->setAutoRaise(true);
    QColor red(Qt::red);
    red.setAlphaF(0.7);
    m_delete->setIcon(Symbols::trash(red));
    m_delete->setAccessibleName(tr("Delete %1").arg(name));
    m_delete->setToolTip(m_delete->accessibleName());
    connect(m_delete, &QToolButton::clicked, this, [this] { emit deleteRequested(m_id); });

    auto* row = new QHBoxLayout;
    row->addLayout(text, 1);
    row->addWidget(m_status);
    row->addWidget(m_loading);
    row->addWidget(m_delete);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(row);
    layout->addWidget(m_error);
    showState();
}

void InstalledModelRow::showState() {
    const EngineState state = m_vm->engineState();
    // Tells a model without a recorded error from one whose error text is empty.
    const std::optional<QString> error =
        m_vm->modelErrors().contains(m_id) ? std::optional(m_vm->modelErrors().value(m_id)) : std::nullopt;
    // First match wins: the model in use, then one loading, then one whose last load failed.
    Status status = Status::None;
    // A loaded model does not count as active while an Ollama model is chosen, even if the engine
    // is ready with it.
    if (state == EngineState::ready(m_id) && !m_vm->activeOllamaModel())
        status = Status::Active;
    else if (state.is(EngineState::Kind::Loading) && state.modelName() == m_id)
        status = Status::Loading;
    else if (error)
        status = Status::Failed;
    if (status != m_shownStatus) {
        m_shownStatus = status;
        m_status->setVisible(status == Status::Active || status == Status::Failed);
        m_loading->setVisible(status == Status::Loading);
        if (status == Status::Active)
            m_status->setPixmap(Symbols::checkmarkCircle(SystemColors::green()).pixmap(16));
        else if (status == Status::Failed)
            m_status->setPixmap(Symbols::exclamationTriangle(SystemColors::orange()).pixmap(16));
    }
    // The text follows the error, not the status: a model that loads again with an old error still
    // recorded shows the busy bar and the message together.
    m_error->setVisible(error.has_value());
    if (error && m_error->text() != *error)
        m_error->setText(*error);
    // Never from under a download, a load or a translation; a model in use says why.
    const bool inUse = m_vm->isModelInUse(m_id);
    // isDownloading is not tied to this id, so a download of another model blocks deletion here
    // too; the tooltip then stays the plain one.
    m_delete->setEnabled(!m_vm->isDownloading() && !inUse);
    m_delete->setToolTip(inUse ? tr("In use until the current translation or load ends") : m_delete->accessibleName());
}
