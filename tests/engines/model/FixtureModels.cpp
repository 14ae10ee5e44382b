#include "model/FixtureModels.h"

#include "model/ModelsFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

QString installFixtureModel(const QString& fixture, const QString& id, std::optional<int> contextLength) {
    const QString folder = ModelsFolder::modelDirectory(id);
    QDir().mkpath(folder);
    const QDir source(QStringLiteral(LLM_FIXTURES_DIR "/") + fixture);
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile::remove(folder + '/' + name);
        EXPECT_TRUE(QFile::copy(source.filePath(name), folder + '/' + name)) << name.toStdString();
    }
    if (contextLength) {
        QFile config(folder + "/config.json");
        EXPECT_TRUE(config.open(QIODevice::ReadWrite));
        QJsonObject fields = QJsonDocument::fromJson(config.readAll()).object();
        fields["max_position_embeddings"] = *contextLength;
        config.resize(0);
        config.write(QJsonDocument(fields).toJson());
    }
    return folder;
}
