#include "TextBufferPool.h"

#include <QtConcurrent>

namespace {

// The version before an edit is still held by the owner, the counts and the detection; a worker
// may count another for a while: one more is then free.
constexpr qsizetype kBuffers = 2;
// Room to grow by typing and pasting before a buffer is too small.
constexpr qsizetype kSlack = 1 << 16;

} // namespace

void TextBufferPool::edit(QString& text, qsizetype position, qsizetype removed, QStringView added) {
    // Alone with the text, or a short one: changed where it is.
    if (text.isDetached() || text.size() < kLongText) {
        text.replace(position, removed, added.data(), added.size());
        prepareFor(text.size());
        return;
    }
    const qsizetype size = text.size() - removed + added.size();
    m_length = size;
    QString next;
    for (qsizetype i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers[i].isDetached() && m_buffers[i].capacity() >= size) {
            next = m_buffers.takeAt(i);
            break;
        }
    }
    next.resize(0);
    if (next.capacity() < size)
        next.reserve(size + kSlack);
    next.append(QStringView(text).first(position))
        .append(added)
        .append(QStringView(text).sliced(position + removed));
    keep(std::exchange(text, std::move(next)));
    prepareFor(size);
}

void TextBufferPool::keep(QString earlier) {
    // Only a buffer with room for the text to grow by typing saves an allocation.
    if (m_length < kLongText || earlier.capacity() < m_length + kSlack / 2)
        return;
    m_buffers.prepend(std::move(earlier));
    while (m_buffers.size() > kBuffers)
        m_buffers.removeLast();
}

void TextBufferPool::prepareFor(qsizetype length) {
    m_length = length;
    if (length < kLongText) {
        m_buffers.clear();
        return;
    }
    // All at once: the first keystrokes after a long text came in each need one.
    for (; m_buffers.size() + m_preparing < kBuffers; ++m_preparing) {
        // Written whole, so that its memory is faulted in there and not at a keystroke.
        QtConcurrent::run([length] { return QString(length + kSlack, QLatin1Char(' ')); })
            .then(this, [this](QString buffer) {
                --m_preparing;
                if (m_length < kLongText)
                    return;
                keep(std::move(buffer));
                prepareFor(m_length);
            });
    }
}
