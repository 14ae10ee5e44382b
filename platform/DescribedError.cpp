/*
 * Reduces an exception, caught or stored, to one text for the user; the stored form is rethrown to
 * learn its type and then handed to the other overload.
 */
#include "DescribedError.h"

#include <QUnhandledException>

QString describeError(const std::exception& error) {
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr& error) {
    try {
        // The pointer must not be null. The wrapper is caught first because it is itself a
        // std::exception, and its own text would hide the worker's.
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // QtConcurrent wraps what a worker threw.
        if (wrapped.exception())
            return describeError(wrapped.exception());
        return QStringLiteral("Unknown error");
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
