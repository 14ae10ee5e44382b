#pragma once

#include "WizardPage.h"

class EngineCard;
class QPushButton;

// The wizard's engine page: the system translation card, the on-device model card, and a link to
// skip. It shows which card is selected and which model the on-device card offers; clicks are
// reported, never applied here.
class EnginePage : public WizardPage {
    Q_OBJECT
public:
    explicit EnginePage(QWidget* parent = nullptr);

    // modelId: the model the on-device card offers; memoryGB: the machine's, named in its subtitle.
    void showChoice(bool appleSelected, bool modelSelected, const QString& modelId, quint64 memoryGB);
    EngineCard* appleCard() const { return m_apple; }
    EngineCard* modelCard() const { return m_model; }
    QPushButton* skipLink() const { return m_skip; }

    // The one on-device model offered, by the machine's memory alone, and its card's subtitle.
    static QString recommendedModelId(quint64 memoryGB);
    static QString recommendedModelSubtitle(quint64 memoryGB);

signals:
    void appleChosen();
    void modelChosen();
    void skipChosen();

private:
    EngineCard* m_apple;
    EngineCard* m_model;
    QPushButton* m_skip;
};
