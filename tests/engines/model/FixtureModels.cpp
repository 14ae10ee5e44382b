/*
 * Prepares model folders on disk for tests: one function copies a fixture in and can rewrite its
 * config, the other overwrites a tensor in place. The folder returned by the first is what the
 * second takes, so damage lands in the copy, and installing again under the same id undoes it.
 */
#include "model/FixtureModels.h"

#include "model/ModelsFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

QString installFixtureModel(const QString& fixture, const QString& id, std::optional<int> contextLength) {
    const QString folder = ModelsFolder::modelDirectory(id);
    QDir().mkpath(folder);
    const QDir source(QStringLiteral(LLM_FIXTURES_DIR "/") + fixture);
    for (const QString& name : source.entryList(QDir::Files)) {
        // QFile::copy refuses to overwrite, so a file left by an earlier install has to go first.
        QFile::remove(folder + '/' + name);
        EXPECT_TRUE(QFile::copy(source.filePath(name), folder + '/' + name)) << name.toStdString();
    }
    if (contextLength) {
        QFile config(folder + "/config.json");
        EXPECT_TRUE(config.open(QIODevice::ReadWrite));
        QJsonObject fields = QJsonDocument::fromJson(config.readAll()).object();
        fields["max_position_embeddings"] = *contextLength;
        // Without truncation, a shorter JSON text would leave the tail of the old one behind it.
        config.resize(0);
        config.write(QJsonDocument(fields).toJson());
    }
    return folder;
}

void fillTensorWithNaN(const QString& modelFolder, const QString& tensor) {
    QFile weights(modelFolder + "/model.safetensors");
    ASSERT_TRUE(weights.open(QIODevice::ReadWrite));
    const qint64 headerSize = qFromLittleEndian<qint64>(weights.read(8).constData());
    const QJsonObject entry = QJsonDocument::fromJson(weights.read(headerSize)).object().value(tensor).toObject();
    // An unknown tensor yields an empty dtype and stops here, before anything is written.
    ASSERT_EQ(entry.value("dtype").toString(), "F32") << tensor.toStdString();
    const QJsonArray offsets = entry.value("data_offsets").toArray();
    const qint64 begin = offsets.at(0).toInteger(), end = offsets.at(1).toInteger();
    const float nan = NAN;
    QByteArray values;
    for (qint64 at = begin; at < end; at += qint64(sizeof nan))
        values.append(reinterpret_cast<const char*>(&nan), sizeof nan);
    // Offsets count from the end of the header, which follows its 8-byte length: with a 1000-byte
    // header and offsets 16 to 32, four floats go to byte 1024.
    ASSERT_TRUE(weights.seek(8 + headerSize + begin));
    ASSERT_EQ(weights.write(values), values.size());
}
