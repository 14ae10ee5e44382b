#pragma once

#include <QString>

// Whether a sorts before b by the Unicode scalar values of their composed (NFC) forms: no locale,
// no case folding, so upper case comes before lower case and canonically equivalent texts are equal.
bool codePointLess(const QString& a, const QString& b);
