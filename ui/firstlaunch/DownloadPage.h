#pragma once

#include "WizardPage.h"
#include "WorkspaceTypes.h"

#include <optional>

class BusySpinner;
class QLabel;
class QProgressBar;

// The wizard's download page: the model's name, then a bar with the two byte counts once the total
// is known (until then a spinner and "Starting…"), and under it a failure's message.
class DownloadPage : public WizardPage {
    Q_OBJECT
public:
    explicit DownloadPage(QWidget* parent = nullptr);

    void showDownload(const QString& modelId, const DownloadProgress& progress, const std::optional<QString>& failure);
    WrappedLabel* modelName() const { return m_modelName; }
    BusySpinner* spinner() const { return m_spinner; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* bytes() const { return m_bytes; }
    WrappedLabel* failure() const { return m_failure; }

private:
    WrappedLabel* m_modelName;
    BusySpinner* m_spinner;
    QProgressBar* m_bar;
    QLabel* m_bytes;
    WrappedLabel* m_failure;
};
