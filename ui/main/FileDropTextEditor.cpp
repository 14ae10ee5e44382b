/*
 * Splits drags into those with a local file, which go to the owner's handler, and all others,
 * which the base editor treats as usual. Each drag event passes through answerFileDrag first, and
 * setTargeted keeps the outline and its signal in step.
 */
#include "FileDropTextEditor.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

FileDropTextEditor::FileDropTextEditor(QWidget* parent) : BoundTextEditor(parent) {}

std::optional<QUrl> FileDropTextEditor::firstFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url;
    }
    return std::nullopt;
}

bool FileDropTextEditor::answerFileDrag(QDropEvent* event) {
    if (!firstFile(event->mimeData()))
        return false;
    if (m_onFileDrop) {
        // Forces a copy, so that the drag's source does not treat the file as moved away.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    return true;
}

void FileDropTextEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (!answerFileDrag(event))
        BoundTextEditor::dragEnterEvent(event);
    else if (m_onFileDrop)
        setTargeted(true);
}

void FileDropTextEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (!answerFileDrag(event))
        BoundTextEditor::dragMoveEvent(event);
}

void FileDropTextEditor::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    BoundTextEditor::dragLeaveEvent(event);
}

void FileDropTextEditor::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the outline has to be removed here too.
    setTargeted(false);
    if (!answerFileDrag(event))
        BoundTextEditor::dropEvent(event);
    else if (m_onFileDrop)
        m_onFileDrop(*firstFile(event->mimeData()));
}

void FileDropTextEditor::paintEvent(QPaintEvent* event) {
    BoundTextEditor::paintEvent(event);
    if (!m_targeted)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The 2-pixel pen is centred on its path, so an inset of 1 keeps the whole stroke inside the
    // viewport.
    painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void FileDropTextEditor::setTargeted(bool targeted) {
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    viewport()->update();
    emit targetedChanged(targeted);
}
