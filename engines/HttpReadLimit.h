#pragma once

#include <QtGlobal>

#include <functional>

class QNetworkReply;

// Starts a request with `start` (a QNetworkAccessManager call) whose body Qt holds at most
// `limit` bytes of before the reader takes them; past that, Qt stops reading from the connection.
// The reply's own setReadBufferSize cannot promise this: Qt 6.4 hands the limit to its HTTP thread
// in a call queued behind the request, so a body that arrives first is read without one, and a
// fast body keeps that thread reading as long as data comes, taking neither the limit nor an
// abort. Here the limit takes hold on the HTTP thread as the headers arrive, before any of the
// body, for the request and for each redirect Qt follows.
//
// The reader must take the body until a read comes back empty: only such a read tells Qt there is
// room again. Main thread. A request started from inside the reply's signals would get the limit
// too, and stall unless it is read the same way: start it from the event loop instead.
QNetworkReply* startWithReadLimit(qint64 limit, const std::function<QNetworkReply*()>& start);
