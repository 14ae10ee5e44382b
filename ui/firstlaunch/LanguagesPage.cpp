/*
 * Places two language pickers in a row with an arrow between them and passes their choices on as
 * signals. The codes shown come from showChoice, so a pick reaches the other picker only once the
 * owner calls back with both codes.
 */
#include "LanguagesPage.h"

#include "LanguagePicker.h"
#include "Symbols.h"
#include "SystemColors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int kPickerWidth = 180;
}

LanguagesPage::LanguagesPage(QWidget* parent)
    : WizardPage(Symbols::characterBubble(SystemColors::blue()), 36, tr("Choose your languages"), TextStyle::Title2,
                 18, parent)
    , m_from(new LanguagePicker(tr("From"), this, LanguagePicker::LabelPosition::Above))
    , m_to(new LanguagePicker(tr("To"), this, LanguagePicker::LabelPosition::Above)) {
    addText(tr("These are the languages you'll translate most often. You can change them any time."),
            TextStyle::Callout, 460);
    // One fixed width keeps both boxes equal and stops the row from shifting when a longer
    // language name is picked.
    for (LanguagePicker* picker : {m_from, m_to})
        picker->comboBox()->setFixedWidth(kPickerWidth);
    auto* arrow = new QLabel(QStringLiteral("\u2192"), this);
    arrow->setForegroundRole(QPalette::PlaceholderText);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(16);
    // The stretches at both ends keep the row centred.
    row->addStretch(1);
    row->addWidget(m_from);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    row->addWidget(m_to);
    row->addStretch(1);
    addRow(row);

    connect(m_from, &LanguagePicker::codeChosen, this, &LanguagesPage::sourceChosen);
    connect(m_to, &LanguagePicker::codeChosen, this, &LanguagesPage::targetChosen);
}

// Each picker gets its own code first and the other side's second, hence the swapped arguments.
void LanguagesPage::showChoice(const QString& sourceCode, const QString& targetCode) {
    m_from->showChoice(sourceCode, targetCode);
    m_to->showChoice(targetCode, sourceCode);
}
