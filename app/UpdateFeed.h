#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

// The newest release an update feed (an appcast: RSS items whose enclosure carries
// sparkle:shortVersionString or sparkle:version) announces.
struct Release {
    QVersionNumber version;
    QUrl url; // the item's link, else its enclosure
};

// Absent when the feed names no release; throws DescribedError when it is not a readable feed.
std::optional<Release> newestRelease(const QByteArray& appcast);
