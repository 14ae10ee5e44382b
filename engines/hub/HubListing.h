#pragma once

#include "hub/ModelDownloader.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of one answer of the Hub's tree listing, as listed (paths not yet checked).
// Throws DescribedError when the answer cannot be read.
QList<ModelDownloader::HFFileEntry> entriesOf(const QByteArray& body, const QString& repositoryId);
