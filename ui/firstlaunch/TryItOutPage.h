#pragma once

#include "WizardPage.h"

// The wizard's last page: set up (or, with no engine ready, where to choose one), and the sample
// sentence that "Open Tobrin" puts into the source.
class TryItOutPage : public WizardPage {
    Q_OBJECT
public:
    explicit TryItOutPage(QWidget* parent = nullptr);

    void showSample(const QString& sentence, bool engineReady);
    WrappedLabel* explanation() const { return m_explanation; }
    WrappedLabel* sample() const { return m_sample; }

private:
    WrappedLabel* m_explanation;
    WrappedLabel* m_sample;
};
