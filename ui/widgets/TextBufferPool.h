#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

// Where an editor builds each new version of a long text: in the memory of an earlier version
// that nobody holds any more. The owner, the counts and the language detection still hold the
// version before an edit, so the edit cannot change it in place, and new memory for a long text
// is faulted in page by page, which takes longer than a keystroke (0.4 s for 60 million
// characters on a virtual machine). A buffer is first made ready on a worker. Main thread only.
class TextBufferPool : public QObject {
    Q_OBJECT
public:
    // Shorter texts are edited as any string is.
    static constexpr qsizetype kLongText = 1 << 20;

    using QObject::QObject;

    // Replaces `removed` characters of `text` at `position` by `added`.
    void edit(QString& text, qsizetype position, qsizetype removed, QStringView added);
    // Has a buffer made ready for a text this long, or lets the buffers go for a short one.
    void prepareFor(qsizetype length);

private:
    void keep(QString earlier);

    QList<QString> m_buffers; // earlier versions, the latest first
    qsizetype m_length = 0;   // of the text, when last told
    qsizetype m_preparing = 0; // buffers being made ready
};
