#pragma once

#include "Languages.h"

#include <QWidget>

class QComboBox;

// The rows a picker offers: the language table in its order, without the rows that share the
// base language of the code chosen on the other side, so both sides never offer one language.
// The picker's own chosen code always stays, so a picker never shows blank.
QList<Language> languageOptions(const QString& otherSideCode, const QString& chosenCode = {});

// A labelled language picker. Its owner shows the chosen code and the other side's; the picker
// reports only the user's choices.
class LanguagePicker : public QWidget {
    Q_OBJECT
public:
    // Beside: the label on the left, as in the panes' headers. Above: a small secondary caption
    // over the picker, as in the first-launch wizard.
    enum class LabelPosition { Beside, Above };

    explicit LanguagePicker(const QString& label, QWidget* parent = nullptr,
                            LabelPosition labelPosition = LabelPosition::Beside);

    // Offers languageOptions(otherSideCode, code) and selects code; a code outside the table
    // selects no row.
    void showChoice(const QString& code, const QString& otherSideCode);
    QString currentCode() const;
    QComboBox* comboBox() const { return m_combo; }

signals:
    void codeChosen(const QString& code);

private:
    QComboBox* m_combo;
    QString m_otherSideCode;
    QString m_keptCode;
    bool m_filling = false;
};
