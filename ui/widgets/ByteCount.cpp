/*
 * Formats the size with one decimal, following the default locale.
 */
#include "ByteCount.h"

#include <QLocale>

QString byteCount(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
