/*
 * Builds the about window once, in its constructor, as a centred column above a grid of credits.
 * The credits come from a static list, one grid row for each entry. Widgets are made without a
 * parent and get one when their layout is attached to the window, which then owns them. The window
 * takes its final size last, from the finished layout.
 */
#include "AboutWindow.h"

#include "Captions.h"
#include "EscapeCloses.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* secondaryCaption(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text keeps markup characters in a version or credit from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    useCaptionFont(label, CaptionSize::Caption);
    return label;
}

} // namespace

const QList<AboutWindow::Credit>& AboutWindow::openSourceCredits() {
    // Built at the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QList<Credit> credits = {
        {QStringLiteral("Qt"), QStringLiteral("The Qt Company"), QStringLiteral("LGPL 3.0")},
        {QStringLiteral("QCoro"), QStringLiteral("Daniel Vr\u00E1til"), QStringLiteral("MIT")},
        {QStringLiteral("Highway"), QStringLiteral("Google"), QStringLiteral("Apache 2.0")},
        {QStringLiteral("PCRE2"), QStringLiteral("University of Cambridge"), QStringLiteral("BSD")},
        {QStringLiteral("nlohmann-json"), QStringLiteral("Niels Lohmann"), QStringLiteral("MIT")},
        {QStringLiteral("ICU"), QStringLiteral("Unicode, Inc."), QStringLiteral("Unicode")},
        {QStringLiteral("CLD2"), QStringLiteral("Google"), QStringLiteral("Apache 2.0")},
        {QStringLiteral("Apertium"), QStringLiteral("Apertium project"), QStringLiteral("GPL 2.0")},
        {QStringLiteral("LibreOffice"), QStringLiteral("The Document Foundation"), QStringLiteral("MPL 2.0")},
        {QStringLiteral("Ollama"), QStringLiteral("Ollama"), QStringLiteral("MIT")},
    };
    return credits;
}

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("About Tobrin"));
    // No pointer is kept here: the filter makes itself a child of the window and goes with it.
    new EscapeCloses(this);

    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(80));
    auto* name = new QLabel(QStringLiteral("Tobrin"));
    QFont title = name->font();
    title.setBold(true);
    // Relative to the default font, so the name follows the user's font size: 10 pt becomes 16 pt.
    title.setPointSizeF(title.pointSizeF() * 1.6);
    name->setFont(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    // Without a version the line is left out and m_version stays null, which callers of
    // versionLabel() must expect.
    if (const QString version = QApplication::applicationVersion(); !version.isEmpty()) {
        m_version = secondaryCaption(tr("Version %1").arg(version));
        layout->addWidget(m_version, 0, Qt::AlignHCenter);
    }
    auto* maker = new QLabel(tr("Made by Brimlake for literary translators."));
    layout->addWidget(maker, 0, Qt::AlignHCenter);
    layout->addWidget(secondaryCaption(tr("Proprietary software. All rights reserved.")), 0,
                      Qt::AlignHCenter);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    // A layout of its own gives the divider 40 pixels of inset at either side without affecting
    // the other rows.
    auto* dividerRow = new QVBoxLayout;
    dividerRow->setContentsMargins(40, 0, 40, 0);
    dividerRow->addWidget(divider);
    layout->addLayout(dividerRow);

    auto* credits = new QGridLayout;
    credits->setContentsMargins(24, 0, 24, 0);
    credits->setVerticalSpacing(6);
    // Column 1 holds no widget of its own; it takes the spare width and so pushes names to the
    // left and authors with licences to the right.
    credits->setColumnStretch(1, 1);
    QLabel* heading = secondaryCaption(tr("Open Source"));
    // Starts from the caption font the label already has, so the heading turns bold but keeps its
    // small size.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    credits->addWidget(heading, 0, 0, 1, 3);
    // Row 0 is the heading, which spans all three columns.
    int row = 1;
    for (const Credit& credit : openSourceCredits()) {
        auto* creditName = new QLabel(credit.name);
        creditName->setTextFormat(Qt::PlainText);
        useCaptionFont(creditName, CaptionSize::Caption);
        credits->addWidget(creditName, row, 0);
        credits->addWidget(secondaryCaption(tr("%1 \u00B7 %2").arg(credit.author, credit.license)), row, 2,
                           Qt::AlignRight);
        ++row;
    }
    // Must be added before the size is fixed below, because sizeHint() covers only what the layout
    // holds by then.
    layout->addLayout(credits);
    // A fixed width; the height follows the content.
    setFixedSize(380, sizeHint().height());
}
