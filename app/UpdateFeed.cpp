/*
 * Reads the feed in one pass, gathering a version and an address for each item and keeping the
 * highest version met so far, whatever the order of the items.
 */
#include "UpdateFeed.h"

#include "DescribedError.h"

#include <QXmlStreamReader>

namespace {

QVersionNumber versionOf(const QXmlStreamAttributes& attributes) {
    for (const char* name : {"sparkle:shortVersionString", "sparkle:version"}) {
        const QString value = attributes.value(QLatin1String(name)).toString();
        if (!value.isEmpty())
            return QVersionNumber::fromString(value);
    }
    return {};
}

} // namespace

std::optional<Release> newestRelease(const QByteArray& appcast) {
    QXmlStreamReader xml(appcast);
    std::optional<Release> newest;
    Release item;
    // A link outside the items, such as the channel's own, must not be taken for a release's.
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.qualifiedName();
        if (xml.isStartElement()) {
            if (name == QLatin1String("item")) {
                inItem = true;
                item = {};
            } else if (inItem && name == QLatin1String("enclosure")) {
                item.version = versionOf(xml.attributes());
                // Only a fallback: an address already taken from a link stays, and a link that
                // comes later replaces this one.
                if (item.url.isEmpty())
                    item.url = QUrl(xml.attributes().value(QLatin1String("url")).toString());
            } else if (inItem && (name == QLatin1String("sparkle:shortVersionString") ||
                                  (name == QLatin1String("sparkle:version") && item.version.isNull()))) {
                item.version = QVersionNumber::fromString(xml.readElementText());
            } else if (inItem && name == QLatin1String("link")) {
                item.url = QUrl(xml.readElementText().trimmed());
            }
        } else if (xml.isEndElement() && name == QLatin1String("item")) {
            inItem = false;
            // Versions compare number by number, so 1.10 beats 1.9. Between equal versions the
            // earlier item stays, and an item without a version is passed over.
            if (!item.version.isNull() && (!newest || item.version > newest->version))
                newest = item;
        }
    }
    // Broken XML also ends the loop, so this comes before the result: a feed cut off halfway
    // throws even when complete items were read.
    if (xml.hasError())
        throw DescribedError(QStringLiteral("The update feed could not be read: %1 (line %2).")
                                 .arg(xml.errorString())
                                 .arg(xml.lineNumber()));
    return newest;
}
