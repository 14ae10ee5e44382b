/*
 * Shows a window-modal dialog that offers models as clickable rows, or an empty page with a button
 * when there are none. The constructor builds both pages into one stacked widget, connects two
 * view model signals to showModels and then calls it once itself. showModels asks the view model
 * for the current list, compares it with the one last shown and rebuilds the rows only on a
 * difference. Results leave as signals: a click on a row emits picked and leaves the dialog open,
 * while the other two buttons close it.
 */
#include "AddMLXModelSheet.h"

#include "Captions.h"
#include "Languages.h"
#include "Symbols.h"
#include "TranslatorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* symbol(const QIcon& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size));
    return label;
}

// Short name over full id; the whole row is the button.
QPushButton* modelRow(const QString& id, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { background: palette(alternate-base); border-radius: 6px; }"));
    auto* name = new QLabel(Languages::modelShortName(id), row);
    // A model id is outside text: without this the label would guess the format and could render
    // part of a name as markup.
    name->setTextFormat(Qt::PlainText);
    auto* fullId = secondaryLabel(id, row);
    useCaptionFont(fullId, CaptionSize::Caption);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(name);
    texts->addWidget(fullId);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(symbol(Symbols::cpu(row->palette().color(QPalette::WindowText)), 16, row));
    layout->addLayout(texts, 1);
    layout->addWidget(symbol(QIcon::fromTheme(QStringLiteral("go-next")), 12, row));
    // A push button works out its size from its own text and icon, both empty here, and not from a
    // layout inside it. Without this minimum the row would be cut to the height of an empty
    // button.
    row->setMinimumHeight(layout->sizeHint().height());
    return row;
}

} // namespace

AddMLXModelSheet::AddMLXModelSheet(TranslatorViewModel* vm, QWidget* parent)
    : QDialog(parent)
    , m_vm(vm)
    , m_pages(new QStackedWidget(this))
    , m_list(new QVBoxLayout)
    , m_openModels(new QPushButton(tr("Open Models\u2026"), this))
    , m_cancel(new QPushButton(tr("Cancel"), this)) {
    setWindowTitle(tr("Add MLX model to Compare"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 360);

    auto* title = new QLabel(tr("Add MLX model to Compare"), this);
    useHeadingFont(title, HeadingStyle::Title3);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle = secondaryLabel(tr("MLX models load one at a time. Picking another one swaps the active model, but "
                                  "the previous column keeps its translation."),
                               this);
    subtitle->setWordWrap(true);
    useCaptionFont(subtitle, CaptionSize::Caption);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto* header = new QHBoxLayout;
    header->addWidget(symbol(QIcon::fromTheme(QStringLiteral("list-add")), 16, this), 0, Qt::AlignTop);
    header->addLayout(titles, 1);

    auto* listPage = new QWidget;
    m_list->setContentsMargins(0, 4, 0, 4);
    m_list->setSpacing(6);
    // Hands the layout to the page, which owns it from here on. showModels takes the rows' parent
    // from m_list->parentWidget(), so this must come before its first call.
    listPage->setLayout(m_list);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(listPage);

    auto* emptyPage = new QWidget;
    auto* empty = new QVBoxLayout(emptyPage);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto* tray = symbol(QIcon::fromTheme(QStringLiteral("folder-open")), 28, emptyPage);
    empty->addWidget(tray, 0, Qt::AlignHCenter);
    auto* none = secondaryLabel(tr("No other MLX models installed."), emptyPage);
    useHeadingFont(none, HeadingStyle::Callout);
    empty->addWidget(none, 0, Qt::AlignHCenter);
    empty->addWidget(m_openModels, 0, Qt::AlignHCenter);
    empty->addStretch(1);

    // The order sets the indexes that showModels and isEmptyStateShown use: 0 is the list, 1 the
    // empty page.
    m_pages->addWidget(scroll);
    m_pages->addWidget(emptyPage);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(m_pages, 1);
    layout->addLayout(footer);

    // Push buttons in a dialog are auto-default, which lets Return press them; these two opt out.
    m_cancel->setAutoDefault(false);
    m_openModels->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &AddMLXModelSheet::reject);
    connect(m_openModels, &QPushButton::clicked, this, [this] {
        // The request goes out first, while the sheet is still open, and then the sheet closes.
        emit openModelsRequested();
        reject();
    });
    connect(vm, &TranslatorViewModel::installedModelsChanged, this, &AddMLXModelSheet::showModels);
    connect(vm, &TranslatorViewModel::compareResultsChanged, this, &AddMLXModelSheet::showModels);
    // Comes last because it needs the filled stack and the page's layout. m_shownModels holds no
    // value yet, so even an empty list differs from it and the right page is chosen.
    showModels();
}

bool AddMLXModelSheet::isEmptyStateShown() const { return m_pages->currentIndex() == 1; }

void AddMLXModelSheet::showModels() {
    const QStringList models = m_vm->installedModelsNotInCompare();
    // A streaming column announces its every change: the list is rebuilt only when it differs.
    if (models == m_shownModels)
        return;
    m_shownModels = models;
    // Deleting a row also takes its item out of the layout, so what the loop below still finds is
    // the stretch from the last run. Leaving that in would push the new rows below it.
    qDeleteAll(m_rows);
    m_rows.clear();
    while (QLayoutItem* item = m_list->takeAt(0))
        delete item;
    for (const QString& id : models) {
        QPushButton* row = modelRow(id, m_list->parentWidget());
        // The id is captured by copy, since the list it comes from ends with this call.
        connect(row, &QPushButton::clicked, this, [this, id] { emit picked(id); });
        m_list->addWidget(row);
        m_rows.append(row);
    }
    // Takes the spare height, so that one or two rows stay at the top instead of spreading over
    // the page.
    m_list->addStretch(1);
    m_pages->setCurrentIndex(models.isEmpty() ? 1 : 0);
}
