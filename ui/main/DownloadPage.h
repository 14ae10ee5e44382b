#pragma once

#include "WizardPage.h"
#include "WorkspaceTypes.h"

#include <optional>

class QLabel;
class QProgressBar;

// The wizard's download page: the model's name, then a bar with the two byte counts once the total
// is known (until then a busy indicator and "Starting…"), and under it a failure's message.
class DownloadPage : public WizardPage {
    Q_OBJECT
public:
    explicit DownloadPage(QWidget* parent = nullptr);

    void showDownload(const QString& modelId, const DownloadProgress& progress, const std::optional<QString>& failure);
    QLabel* modelName() const { return m_modelName; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* bytes() const { return m_bytes; }
    QLabel* failure() const { return m_failure; }

private:
    QLabel* m_modelName;
    QProgressBar* m_bar;
    QLabel* m_bytes;
    QLabel* m_failure;
};
