#pragma once

#include "WizardPage.h"

class LanguagePicker;

// The wizard's languages page: "From" and "To" pickers, each leaving out the other side's
// language. It shows the wizard's codes and reports the user's choices.
class LanguagesPage : public WizardPage {
    Q_OBJECT
public:
    explicit LanguagesPage(QWidget* parent = nullptr);

    void showChoice(const QString& sourceCode, const QString& targetCode);
    LanguagePicker* from() const { return m_from; }
    LanguagePicker* to() const { return m_to; }

signals:
    void sourceChosen(const QString& code);
    void targetChosen(const QString& code);

private:
    LanguagePicker* m_from;
    LanguagePicker* m_to;
};
