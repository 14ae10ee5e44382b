/*
 * Turns the view model's byte counts into a spinner or a bar, for one kind of fetch chosen at
 * construction. The kind decides which cancel slot and progress signal are wired, and later which
 * counts are read. The signal's only part is to trigger showProgress, which reads the numbers from
 * the view model afresh. A hidden view is skipped, so showEvent has to run it again to catch up on
 * what was missed.
 */
#include "FetchProgressView.h"

#include "ByteCount.h"
#include "Captions.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kBarSteps = 1000; // byte counts overflow a bar's int range
}

FetchProgressView::FetchProgressView(TranslatorViewModel* vm, Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_kind(kind)
    , m_spinner(new QProgressBar(this))
    , m_bar(new QProgressBar)
    , m_counts(new QLabel)
    , m_cancel(new QToolButton(this)) {
    // Equal minimum and maximum turn a QProgressBar into a busy indicator, for the time when no
    // share can be worked out.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(32, 8);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(80, 6);
    m_counts->setForegroundRole(QPalette::PlaceholderText);
    m_counts->setAlignment(Qt::AlignCenter);
    useCaptionFont(m_counts, CaptionSize::Caption);
    m_cancel->setAutoRaise(true);
    m_cancel->setIcon(Symbols::xmarkCircle(palette().color(QPalette::PlaceholderText)));
    m_cancel->setAccessibleName(tr("Cancel download"));
    m_cancel->setToolTip(m_cancel->accessibleName());

    // The bar and its counts sit in one container so that one call shows or hides both.
    // showProgress reaches it as the bar's parent widget, so the bar must stay its direct child.
    auto* determinate = new QWidget(this);
    auto* column = new QVBoxLayout(determinate);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addWidget(m_counts);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_spinner);
    layout->addWidget(determinate);
    layout->addWidget(m_cancel);

    if (kind == Kind::Download) {
        connect(m_cancel, &QToolButton::clicked, vm, &TranslatorViewModel::cancelDownload);
        connect(vm, &TranslatorViewModel::downloadProgressChanged, this, &FetchProgressView::showProgress);
    } else {
        connect(m_cancel, &QToolButton::clicked, vm, &TranslatorViewModel::cancelOllamaPull);
        connect(vm, &TranslatorViewModel::ollamaPullProgressChanged, this, &FetchProgressView::showProgress);
    }
    showProgress();
}

void FetchProgressView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showProgress();
}

void FetchProgressView::showProgress() {
    // Hidden views wait for their showEvent: a progress report costs only the one shown.
    if (isHidden())
        return;
    qint64 done = 0;
    qint64 total = 0;
    if (m_kind == Kind::Download) {
        done = m_vm->downloadProgress().downloaded;
        total = m_vm->downloadProgress().total.value_or(0);
    } else {
        done = m_vm->ollamaPullProgress().completed;
        total = m_vm->ollamaPullProgress().total;
    }
    // A missing or zero total counts as unknown, which also keeps the division below from dividing
    // by zero.
    const bool known = total > 0;
    m_spinner->setVisible(!known);
    m_bar->parentWidget()->setVisible(known);
    if (!known)
        return;
    // 300 of 1200 bytes gives 0.25, so step 250 of 1000. The clamp keeps the bar at its end if
    // more bytes arrive than the total promised.
    m_bar->setValue(int(std::clamp<double>(double(done) / double(total), 0, 1) * kBarSteps));
    m_counts->setText(tr("%1 / %2").arg(byteCount(done), byteCount(total)));
}
