#pragma once

#include <QPlainTextEdit>

// A plain-text editor whose text its owner keeps: the owner sets the text, the editor reports
// what the user changes. The text is read raw, so no-break spaces survive.
class BoundTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    enum class Design { Monospaced, Proportional };

    explicit BoundTextEditor(QWidget* parent = nullptr, Design design = Design::Monospaced);

    QString text() const;
    // An equal text is left alone, so the selection and the undo history stay. Otherwise only
    // what follows the common beginning is replaced: a text that grows at its end (a streamed
    // translation) lays out its new end only. Undo history starts again, as with a new text.
    void setText(const QString& text);
    // In the system's fixed-pitch or general font, by its design; an unchanged size restyles nothing.
    void setFontSize(double points);
    // While its owner streams text into it, typing would be replaced by the next words: the editor
    // then takes none and shows so, on the window's background instead of a field's.
    void setStreaming(bool streaming);

signals:
    // The user's edits only, never a text set by the owner.
    void textEdited(const QString& text);

private:
    Design m_design;
    bool m_settingText = false;
};
