/*
 * Formats a fraction with ICU's percent style for the locale, and falls back to Qt's own digits
 * and sign when ICU fails.
 */
#include "PercentFormat.h"

#include <unicode/unum.h>

#include <memory>

QString formatPercent(double fraction, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.name().toLatin1();
    const std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_PERCENT, nullptr, 0, name.constData(), nullptr, &status), &unum_close);
    UChar text[64];
    const int32_t length =
        U_SUCCESS(status) ? unum_formatDouble(format.get(), fraction, text, std::size(text), nullptr, &status) : 0;
    // The fallback puts the sign last whatever the locale: 0.256 becomes 25.6, rounded to 26.
    if (U_FAILURE(status) || length > int32_t(std::size(text)))
        return locale.toString(qRound(fraction * 100)) + locale.percent();
    return QString(reinterpret_cast<const QChar*>(text), length);
}
