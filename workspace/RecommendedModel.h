#pragma once

#include <QString>

// A model of the catalogue: its Hub repository id or Ollama name, the download size as shown,
// a short description, and the memory in GiB it is recommended for.
struct RecommendedModel {
    QString name;
    QString size;
    QString note;
    quint64 minRAM = 0;
};

// What the windows list of a catalogue model.
struct ModelListing {
    QString name;
    QString size;
    QString note;
    friend bool operator==(const ModelListing&, const ModelListing&) = default;
};
