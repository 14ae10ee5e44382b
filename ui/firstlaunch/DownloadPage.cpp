/*
 * Shows one download's state on a wizard page. The constructor creates every widget once, and
 * showDownload then derives all texts and visibilities from its arguments alone, so calls may come
 * in any order and a retry needs no reset.
 */
#include "DownloadPage.h"

#include "BusySpinner.h"
#include "ByteCount.h"
#include "Captions.h"
#include "Languages.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "WrappedLabel.h"

#include <QLabel>
#include <QProgressBar>

namespace {
constexpr int kBarWidth = 280;
constexpr int kBarSteps = 1000; // the downloaded fraction as a bar value
} // namespace

DownloadPage::DownloadPage(QWidget* parent)
    : WizardPage(Symbols::cloudDownload(SystemColors::blue()), 36, tr("Downloading model"), TextStyle::Title2, 14,
                 parent)
    , m_modelName(addText(QString(), TextStyle::Callout, 0))
    , m_spinner(new BusySpinner(BusySpinner::Size::Large, this))
    , m_bar(new QProgressBar(this))
    , m_bytes(new QLabel(this)) {
    addItem(m_spinner);
    m_bar->setFixedWidth(kBarWidth);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, kBarSteps);
    addItem(m_bar);
    useCaptionFont(m_bytes, CaptionSize::Caption);
    m_bytes->setForegroundRole(QPalette::PlaceholderText);
    addItem(m_bytes);
    m_failure = addText(QString(), TextStyle::Callout, 460, false);
    useCaptionFont(m_failure, CaptionSize::Caption);
    QPalette red = m_failure->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_failure->setPalette(red);
}

void DownloadPage::showDownload(const QString& modelId, const DownloadProgress& progress,
                                const std::optional<QString>& failure) {
    m_modelName->setText(Languages::modelShortName(modelId));
    // Bytes may arrive before the total does: the bar needs a total above zero. A failed download
    // keeps the bar where it stopped; nothing spins on for it.
    const bool known = progress.total.value_or(0) > 0;
    // With no total yet, the spinner stands in for the bar. If the download fails at that stage,
    // spinner, bar and byte text are all hidden and only the name and the message remain.
    m_spinner->setVisible(!known && !failure);
    m_bar->setVisible(known);
    m_bytes->setVisible(known || !failure);
    if (known) {
        // The bar takes int values, which large byte counts would overflow, so it gets a fraction:
        // 1.5 GB of 6 GB is 0.25, giving 250 of 1000. Dividing as doubles keeps the fraction from
        // being cut to 0.
        m_bar->setValue(int(double(progress.downloaded) / double(*progress.total) * kBarSteps));
        m_bytes->setText(tr("%1 / %2").arg(byteCount(progress.downloaded), byteCount(*progress.total)));
    } else {
        m_bytes->setText(tr("Starting\u2026"));
    }
    m_failure->setVisible(failure.has_value());
    // No failure empties the label, so an earlier message doesn't linger.
    m_failure->setText(failure.value_or(QString()));
}
