#pragma once

#include "BoundTextEditor.h"

#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;

// The source editor: typed, pasted and dropped text go in as in any editor, while a dropped file
// goes to the owner's handler instead of into the text. Without a handler file drags are refused.
class FileDropTextEditor : public BoundTextEditor {
    Q_OBJECT
public:
    using FileDropHandler = std::function<void(const QUrl& file)>;

    explicit FileDropTextEditor(QWidget* parent = nullptr);

    void setFileDropHandler(FileDropHandler handler) { m_onFileDrop = std::move(handler); }
    // True while a file drag hovers over the editor; the editor is then outlined.
    bool isTargeted() const { return m_targeted; }

    // The first local file a drag carries; web addresses and text are not files.
    static std::optional<QUrl> firstFile(const QMimeData* data);

signals:
    void targetedChanged(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Takes a drag that carries a file (or refuses it when there is no handler); false for any
    // other drag, which the editor handles as text.
    bool answerFileDrag(QDropEvent* event);
    void setTargeted(bool targeted);

    FileDropHandler m_onFileDrop;
    bool m_targeted = false;
};
