/*
 * Makes the small widgets that the model rows are put together from, and holds the test of a model
 * against the memory. The caption and error labels build on plainLabel, so their text is not read
 * as markup. Widgets come back without a parent, so the caller has to place them in a layout or
 * delete them.
 */
#include "ModelRowParts.h"

#include "Captions.h"
#include "Symbols.h"
#include "SystemColors.h"
#include "TranslatorViewModel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

namespace ModelRowParts {

QLabel* plainLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* captionLabel(const QString& text, bool wrapTwoLines) {
    QLabel* label = plainLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(label, CaptionSize::Caption);
    if (wrapTwoLines) {
        label->setWordWrap(true);
        // Measured after the caption font is set, since the height depends on it. A line spacing
        // of 15 gives 32 pixels; text beyond that is cut off.
        label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 2);
    }
    return label;
}

QLabel* errorLabel() {
    QLabel* label = plainLabel(QString());
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    useCaptionFont(label, CaptionSize::Caption);
    label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 2);
    label->hide();
    return label;
}

QToolButton* downloadButton(const QString& accessibleName) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(Symbols::cloudDownload(SystemColors::blue()));
    button->setIconSize(QSize(22, 22));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

QLabel* recommendedBadge() {
    // Free functions have no tr() of their own, so the translation context is named by hand.
    auto* badge = new QLabel(QCoreApplication::translate("ModelsWindow", "recommended"));
    useCaptionFont(badge, CaptionSize::Caption);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 122, 255, 38); border-radius: 7px; "
                                        "padding: 1px 5px; }"));
    return badge;
}

bool fitsInMemory(const QString& name, quint64 memoryGB) {
    const std::optional<quint64> minimum = TranslatorViewModel::recommendedMemoryGB(name);
    // With a minimum of 16, a memory of 16 fits and 8 does not.
    return !minimum || memoryGB >= *minimum;
}

QLabel* ramWarningIcon(const QString& name, quint64 memoryGB) {
    if (fitsInMemory(name, memoryGB))
        return nullptr;
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::exclamationTriangle(SystemColors::orange()).pixmap(12));
    icon->setToolTip(QCoreApplication::translate("ModelsWindow", "Needs more RAM than this computer has"));
    return icon;
}

} // namespace ModelRowParts
