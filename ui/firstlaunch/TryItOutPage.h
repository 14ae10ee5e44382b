#pragma once

#include "WizardPage.h"


// The wizard's last page: ready, and the sample sentence that "Open Tobrin" puts into the source.
class TryItOutPage : public WizardPage {
    Q_OBJECT
public:
    explicit TryItOutPage(QWidget* parent = nullptr);

    void showSample(const QString& sentence);
    WrappedLabel* sample() const { return m_sample; }

private:
    WrappedLabel* m_sample;
};
