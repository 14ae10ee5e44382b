#pragma once

#include "TextBufferPool.h"

#include <QPlainTextEdit>

// A plain-text editor whose text its owner keeps: the owner sets the text, the editor reports
// what the user changes. The text is read raw, so no-break spaces survive.
class BoundTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    enum class Design { Monospaced, Proportional };
    // A long text goes into the editor this many characters at a turn of the event loop.
    static constexpr qsizetype kFillStep = 64 * 1024;

    explicit BoundTextEditor(QWidget* parent = nullptr, Design design = Design::Monospaced);

    // The whole text set, also while its end is still going in.
    QString text() const;
    // An equal text is left alone, so the selection and the undo history stay. Otherwise only
    // what lies between the common beginning and the common end is replaced: a text that grows
    // at its end (a streamed translation) lays out its new end only, an edit in the middle of a
    // long text that one part only. Undo history starts again, as with a new text.
    // A long text shows its beginning at once and the rest follows over the next turns of the
    // event loop; whatever the user does in the editor meanwhile first puts the rest in.
    void setText(const QString& text);
    bool isFilling() const { return m_filled < m_text.size(); }
    // In the system's fixed-pitch or general font, by its design; an unchanged size restyles nothing.
    void setFontSize(double points);
    // While its owner streams text into it, typing would be replaced by the next words: the editor
    // then takes none and shows so, on the window's background instead of a field's.
    void setStreaming(bool streaming);

signals:
    // The user's edits only, never a text set by the owner.
    void textEdited(const QString& text);
    // A long text started or finished going in.
    void fillingChanged(bool filling);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fillStep();
    void finishFilling();
    void finishFillingBefore(const QEvent* event);

    Design m_design;
    bool m_settingText = false;
    // The whole text as it reads back, kept up to date with every edit; the document holds its
    // first m_filled characters, all of them once a long text is in.
    QString m_text;
    qsizetype m_filled = 0;
    bool m_fillScheduled = false;
    TextBufferPool m_buffers; // where each edit of a long m_text is built
};
