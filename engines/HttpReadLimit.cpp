#include "HttpReadLimit.h"

#include "Logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QNetworkReply>

#include <utility>

// Qt runs each HTTP request through a private QHttpThreadDelegate, created on the reply's thread
// and then moved to the HTTP thread. Its slot readBufferSizeChanged(qint64) is what the reply's
// setReadBufferSize reaches, late; its signal downloadMetaData is emitted on the HTTP thread once
// the headers are read and before any of the body is.

namespace {

// On the HTTP thread, as a child of the request's delegate: hands it the limit with the headers.
class LimitOnHeaders : public QObject {
    Q_OBJECT
public:
    LimitOnHeaders(qint64 limit, QObject* delegate)
        : QObject(delegate)
        , m_limit(limit) {}

public slots:
    void apply() {
        QMetaObject::invokeMethod(parent(), "readBufferSizeChanged", Qt::DirectConnection,
                                  Q_ARG(qint64, m_limit));
    }

private:
    qint64 m_limit;
};

QMetaMethod headersSignal(const QMetaObject& delegate) {
    for (int i = delegate.methodOffset(); i < delegate.methodCount(); ++i) {
        const QMetaMethod method = delegate.method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == "downloadMetaData")
            return method;
    }
    return {};
}

void limitDelegate(QObject* delegate, qint64 limit) {
    const QMetaObject& type = *delegate->metaObject();
    const QMetaMethod headers = headersSignal(type);
    if (!headers.isValid() || type.indexOfSlot("readBufferSizeChanged(qint64)") < 0) {
        static bool warned = false;
        if (!std::exchange(warned, true))
            qCWarning(lcNetwork,
                      "This Qt's HTTP delegate is not the one known: read buffer limits take hold late.");
        return;
    }
    // Made before the delegate moves, so it moves with it.
    auto* onHeaders = new LimitOnHeaders(limit, delegate);
    QObject::connect(delegate, headers, onHeaders,
                     onHeaders->metaObject()->method(onHeaders->metaObject()->indexOfSlot("apply()")),
                     Qt::DirectConnection);
}

// While it lives, limits each request delegate that Qt moves to its HTTP thread: Qt sends the
// delegate its ThreadChange on this thread, after connecting it and before starting it.
class StartingRequest : public QObject {
public:
    explicit StartingRequest(qint64 limit)
        : m_limit(limit) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~StartingRequest() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ThreadChange && object->inherits("QHttpThreadDelegate"))
            limitDelegate(object, m_limit);
        return false;
    }

private:
    qint64 m_limit;
};

// Qt starts the request for a redirect from a call queued on the reply: each such call runs
// while a StartingRequest watches.
class RedirectWatch : public QObject {
public:
    RedirectWatch(qint64 limit, QNetworkReply* reply)
        : QObject(reply)
        , m_limit(limit) {
        reply->installEventFilter(this);
    }

    bool eventFilter(QObject* reply, QEvent* event) override {
        if (event->type() != QEvent::MetaCall)
            return false;
        const StartingRequest starting(m_limit);
        reply->event(event);
        return true;
    }

private:
    qint64 m_limit;
};

} // namespace

QNetworkReply* startWithReadLimit(qint64 limit, const std::function<QNetworkReply*()>& start) {
    QNetworkReply* reply = nullptr;
    {
        const StartingRequest starting(limit);
        reply = start();
    }
    // Qt counts what the reader took against the limit only when the reply knows it too.
    reply->setReadBufferSize(limit);
    new RedirectWatch(limit, reply);
    return reply;
}

#include "HttpReadLimit.moc"
