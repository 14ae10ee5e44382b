/*
 * Shows a running model download as a small button with an icon, a progress indicator and a title.
 * Each related signal of the view model leads to showState, which reads the whole state afresh, so
 * the order in which the signals arrive does not matter. An Ollama pull is looked at before the
 * other download, both for the fraction and for the title.
 */
#include "DownloadPill.h"

#include "Captions.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {
// QProgressBar counts in whole numbers, so the fraction is shown in thousandths: 0.256 becomes
// 256.
constexpr int kBarSteps = 1000;
}

DownloadPill::DownloadPill(TranslatorViewModel* vm, QWidget* parent)
    : QPushButton(parent)
    , m_vm(vm)
    , m_spinner(new QProgressBar)
    , m_bar(new QProgressBar)
    , m_title(new QLabel) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Show download in Models window"));
    setStyleSheet(QStringLiteral("DownloadPill { background: rgba(128, 128, 128, 26); border: none; "
                                 "border-radius: 9px; padding: 3px 8px; }"));
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::cloudDownload(secondary).pixmap(12));
    // An equal minimum and maximum of 0 make the bar a busy indicator, used while no fraction is
    // known.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(24, 6);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(60, 6);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(m_title, CaptionSize::Caption);
    // The pieces do not take the mouse: a press anywhere on the capsule presses it.
    for (QWidget* piece : std::initializer_list<QWidget*>{icon, m_spinner, m_bar, m_title})
        piece->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(6);
    layout->addWidget(icon);
    layout->addWidget(m_spinner);
    layout->addWidget(m_bar);
    layout->addWidget(m_title);

    for (auto signal :
         {&TranslatorViewModel::isDownloadingChanged, &TranslatorViewModel::downloadingModelIdChanged,
          &TranslatorViewModel::downloadProgressChanged, &TranslatorViewModel::isPullingOllamaChanged,
          &TranslatorViewModel::pullingOllamaModelChanged, &TranslatorViewModel::ollamaPullProgressChanged}) {
        connect(vm, signal, this, &DownloadPill::showState);
    }
    showState();
}

// The button has no text or icon of its own, and its default hint would ignore the labels and bars
// in the layout.
QSize DownloadPill::sizeHint() const { return layout()->sizeHint(); }

QSize DownloadPill::minimumSizeHint() const { return layout()->minimumSize(); }

std::optional<double> DownloadPill::progressFraction(const TranslatorViewModel& vm) {
    if (vm.isPullingOllama() && vm.ollamaPullProgress().total > 0)
        return double(vm.ollamaPullProgress().completed) / double(vm.ollamaPullProgress().total);
    const DownloadProgress& download = vm.downloadProgress();
    // An unknown total counts as 0 here, which leaves the fraction empty and also rules out a
    // division by zero.
    if (vm.isDownloading() && download.total.value_or(0) > 0)
        return double(download.downloaded) / double(*download.total);
    return std::nullopt;
}

QString DownloadPill::title(const TranslatorViewModel& vm) {
    if (vm.isPullingOllama() && vm.pullingOllamaModel())
        return *vm.pullingOllamaModel();
    if (vm.isDownloading() && vm.downloadingModelId()) {
        // Keeps what follows the last slash: "group/model" gives "model", and an id without a
        // slash stays whole.
        return vm.downloadingModelId()->section(QLatin1Char('/'), -1);
    }
    return QStringLiteral("Downloading\u2026");
}

void DownloadPill::showState() {
    setVisible(m_vm->isDownloading() || m_vm->isPullingOllama());
    // isHidden tells only whether the pill itself was hidden. isVisible would also be false inside
    // a window not yet shown, and the contents would then be left out of date.
    if (isHidden())
        return;
    const std::optional<double> fraction = progressFraction(*m_vm);
    m_spinner->setVisible(!fraction);
    m_bar->setVisible(fraction.has_value());
    // Clamped so that a count beyond the announced total still gives a full bar: QProgressBar
    // ignores values outside its range.
    if (fraction)
        m_bar->setValue(int(std::clamp(*fraction, 0.0, 1.0) * kBarSteps));
    const QString text = title(*m_vm);
    if (m_title->text() != text)
        m_title->setText(text);
}
