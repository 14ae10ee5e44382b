/*
 * Fills a combo box with the languages the other side leaves free and passes on what the user
 * picks. The owner drives it through showChoice, and m_filling silences the combo box meanwhile,
 * so the owner never hears its own choice back as the user's.
 */
#include "LanguagePicker.h"

#include "Captions.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QList<Language> languageOptions(const QString& otherSideCode, const QString& chosenCode) {
    const QString excluded = Languages::baseLanguageCode(otherSideCode);
    QList<Language> options;
    for (const Language& language : Languages::all()) {
        // The exception compares full codes: of the rows sharing the excluded base language, only
        // the chosen one stays.
        if (Languages::baseLanguageCode(language.code) != excluded || language.code == chosenCode)
            options.append(language);
    }
    return options;
}

LanguagePicker::LanguagePicker(const QString& label, QWidget* parent, LabelPosition labelPosition)
    : QWidget(parent), m_combo(new QComboBox(this)) {
    auto* caption = new QLabel(label, this);
    caption->setBuddy(m_combo);
    QBoxLayout* layout = nullptr;
    if (labelPosition == LabelPosition::Above) {
        layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        useCaptionFont(caption, CaptionSize::Caption);
        caption->setForegroundRole(QPalette::PlaceholderText);
    } else {
        layout = new QHBoxLayout(this);
        setMinimumWidth(160);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption);
    layout->addWidget(m_combo, 1);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when no row is selected, which is no choice to report.
        if (!m_filling && index >= 0)
            emit codeChosen(m_combo->itemData(index).toString());
    });
}

void LanguagePicker::showChoice(const QString& code, const QString& otherSideCode) {
    // Clearing, adding the first row and selecting can each emit currentIndexChanged.
    m_filling = true;
    // The chosen code changes the rows only where the other side's filter would leave it out.
    const QString kept =
        Languages::baseLanguageCode(code) == Languages::baseLanguageCode(otherSideCode) ? code : QString();
    // The rows are rebuilt only when the filter's input changes; otherwise just the selection
    // moves. The count check covers the first call, where empty codes would equal the initial
    // members and leave the list empty.
    if (otherSideCode != m_otherSideCode || kept != m_keptCode || m_combo->count() == 0) {
        m_otherSideCode = otherSideCode;
        m_keptCode = kept;
        m_combo->clear();
        for (const Language& language : languageOptions(otherSideCode, kept))
            m_combo->addItem(language.native, language.code);
    }
    // For an unknown code findData gives -1, which clears the selection; currentCode() is then
    // empty.
    m_combo->setCurrentIndex(m_combo->findData(code));
    m_filling = false;
}

QString LanguagePicker::currentCode() const { return m_combo->currentData().toString(); }
