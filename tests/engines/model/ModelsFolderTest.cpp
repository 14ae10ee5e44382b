/*
 * Checks how ModelsFolder maps repository ids to folders, what it counts as installed, and what
 * its scan and removeModel() delete. Each test works on real files below a temporary data folder,
 * lays out a tree with touch(), links and download marks, and then looks at the disk as well as at
 * the returned list. Deletion is the main concern: a scan may clear what a download left
 * unfinished and organisation folders left empty, but not the user's files or anything behind a
 * link.
 */
#include "model/ModelsFolder.h"

#include "DescribedError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Points the data folder at a fresh temporary folder for each test.
class ModelsFolderTest : public ::testing::Test {
protected:
    // The variable has to be set before the first ModelsFolder call of a test. It holds for the
    // whole process, so each test overwrites the value of the one before.
    void SetUp() override {
        ASSERT_TRUE(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }

    // Joins the path without checking it, unlike modelDirectory(), so tests can also create names
    // that are no valid ids, such as "a-org/not a repository".
    QString models(const QString& relative = {}) const {
        return relative.isEmpty() ? ModelsFolder::modelsDirectory()
                                  : QDir(ModelsFolder::modelsDirectory()).filePath(relative);
    }

    // Creates the parent folders as well. The content is a single "x", so a config.json made here
    // is no JSON: its presence is all these tests need.
    static void touch(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    QTemporaryDir m_data;
};

TEST_F(ModelsFolderTest, PathsFollowTheDataFolder) {
    EXPECT_EQ(ModelsFolder::modelsDirectory(), m_data.path() + "/Brimlake/Models");
    EXPECT_EQ(ModelsFolder::modelDirectory("mlx-community/Qwen3-4B-4bit"),
              m_data.path() + "/Brimlake/Models/mlx-community/Qwen3-4B-4bit");
    EXPECT_FALSE(QFileInfo::exists(ModelsFolder::modelsDirectory())) << "building a path creates nothing";
}

TEST_F(ModelsFolderTest, RepositoryIdForm) {
    // The last entry is the longest name accepted, 96 characters; the list of invalid ids ends
    // with one of 97.
    const QString valid[] = {"mlx-community/translategemma-4b-it-4bit", "a/b", "Org_1/name.v2",
                             "x/" + QString(96, 'm')};
    for (const QString& id : valid)
        EXPECT_TRUE(ModelsFolder::isValidRepositoryId(id)) << id.toStdString();

    // clang-format off
    const QString invalid[] = {
        "", "name", "/name", "org/", "org/a/b", "./name", "../name", "org/..", "org/.", "org/a..b",
        ".org/name", "org/.hidden", "-org/name", "org\\name", "org/na\\me", "org/na me", "org/na\nme",
        "org/na\tme", QString("org/na") + QChar(0) + "me", "org/n\u00e4me", "org/a:b", "org/a%2e", "~/name",
        "x/" + QString(97, 'm')};
    // clang-format on
    for (const QString& id : invalid) {
        EXPECT_FALSE(ModelsFolder::isValidRepositoryId(id)) << id.toStdString();
        // The question whether an invalid id is installed gets a plain no, while asking for its
        // directory throws.
        EXPECT_FALSE(ModelsFolder::isInstalled(id));
        EXPECT_THROW(ModelsFolder::modelDirectory(id), DescribedError);
    }
}

TEST_F(ModelsFolderTest, InvalidIdIsAClearError) {
    try {
        ModelsFolder::modelDirectory("../etc");
        FAIL();
    } catch (const DescribedError& error) {
        EXPECT_EQ(error.description(),
                  "\"../etc\" is not a model repository id. Use the form organisation/name, "
                  "for example mlx-community/Qwen3-4B-4bit.");
    }
}

TEST_F(ModelsFolderTest, InstalledMeansConfigJsonIsThere) {
    // Weights alone don't make a model installed.
    touch(models("org/model/model.safetensors"));
    EXPECT_FALSE(ModelsFolder::isInstalled("org/model"));
    touch(models("org/model/config.json"));
    EXPECT_TRUE(ModelsFolder::isInstalled("org/model"));
    EXPECT_FALSE(ModelsFolder::isInstalled("org/other"));
}

TEST_F(ModelsFolderTest, ScanWithoutModelsFolderIsEmpty) {
    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    // The scan must not create the models folder just by looking for it.
    EXPECT_FALSE(QFileInfo::exists(models()));
}

// A download that did not finish left its mark: it is ours to clear.
void leaveUnfinishedDownload(const QString& id, const QString& file) {
    // The mark is destroyed without finish(), and that is what makes the folder count as
    // unfinished for a later scan.
    QDir().mkpath(ModelsFolder::modelDirectory(id));
    ModelsFolder::DownloadMark mark(id);
    QFile stored(QDir(ModelsFolder::modelDirectory(id)).filePath(file));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
}

TEST_F(ModelsFolderTest, ScanListsInstalledModelsAndClearsOnlyWhatDownloadsLeftUnfinished) {
    touch(models("b-org/complete/config.json"));
    touch(models("b-org/complete/sub/weights.bin"));
    touch(models("a-org/zeta/config.json"));
    touch(models("a-org/alpha/config.json"));
    // Three unfinished downloads in different company: b-org also holds a complete model, gone-org
    // only an empty folder, and kept-org a hidden file. All three downloads go, but only gone-org
    // disappears as a whole.
    leaveUnfinishedDownload("b-org/interrupted", "model.safetensors");
    leaveUnfinishedDownload("gone-org/interrupted", "model.safetensors");
    QDir().mkpath(models("gone-org/empty"));
    touch(models("kept-org/.DS_Store"));
    leaveUnfinishedDownload("kept-org/interrupted", "tokenizer.json");
    touch(models("files-org/stray.txt"));
    touch(models("loose-file.txt"));
    touch(models(".hidden-org/interrupted/a.bin"));
    touch(models("a-org/.hidden-model/a.bin"));
    // Has a config.json, but the spaces make the name an invalid id: it is neither listed nor
    // removed.
    touch(models("a-org/not a repository/config.json"));
    // Not ours: a model copied one level too deep, and a folder of the user's.
    touch(models("c-org/nested/Qwen3-0.6B/config.json"));
    touch(models("c-org/notes/readme.txt"));

    EXPECT_EQ(ModelsFolder::scanInstalledModels(),
              (QStringList{"a-org/alpha", "a-org/zeta", "b-org/complete"}));

    EXPECT_FALSE(QFileInfo::exists(models("b-org/interrupted")));
    EXPECT_FALSE(QFileInfo::exists(models("gone-org"))) << "an organisation folder left empty goes";
    EXPECT_FALSE(QFileInfo::exists(models("kept-org/interrupted")));
    EXPECT_TRUE(QFileInfo::exists(models("kept-org/.DS_Store"))) << "a hidden item keeps its organisation";
    EXPECT_TRUE(QFileInfo::exists(models("files-org/stray.txt")));
    EXPECT_TRUE(QFileInfo::exists(models("loose-file.txt")));
    EXPECT_TRUE(QFileInfo::exists(models(".hidden-org/interrupted/a.bin")));
    EXPECT_TRUE(QFileInfo::exists(models("a-org/.hidden-model/a.bin")));
    EXPECT_TRUE(QFileInfo::exists(models("b-org/complete/sub/weights.bin")));
    EXPECT_TRUE(QFileInfo::exists(models("a-org/not a repository/config.json")));
    EXPECT_TRUE(QFileInfo::exists(models("c-org/nested/Qwen3-0.6B/config.json")));
    EXPECT_TRUE(QFileInfo::exists(models("c-org/notes/readme.txt")));

    // A second scan finds the same models, so the clearing has not touched what the first one
    // listed.
    EXPECT_EQ(ModelsFolder::scanInstalledModels(),
              (QStringList{"a-org/alpha", "a-org/zeta", "b-org/complete"}));
}

TEST_F(ModelsFolderTest, ARunningDownloadIsNeitherListedNorRemovedUntilItFinishes) {
    touch(models("org/model/model.safetensors"));
    // Held by pointer so that the test can end the download midway, by finish() and then by
    // destroying the mark.
    auto mark = std::make_unique<ModelsFolder::DownloadMark>("org/model");
    // The folder has no config.json and carries a mark, yet the scan leaves it alone while the
    // mark's owner is alive.
    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(models("org/model/model.safetensors")));

    touch(models("org/model/config.json"));
    mark->finish();
    mark.reset();
    EXPECT_EQ(ModelsFolder::scanInstalledModels(), QStringList{"org/model"});
    // A later update that stops before its end is cleared at the next scan.
    leaveUnfinishedDownload("org/model", "model.safetensors");
    // With config.json gone the folder is no installed model any more, only an unfinished
    // download, so the scan clears it and the emptied organisation too.
    QFile::remove(models("org/model/config.json"));
    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(models("org")));
}

TEST_F(ModelsFolderTest, IdWithoutOrganisationIsTreatedAsAnOrganisationFolder) {
    // "solo" is read as an organisation, so its own config.json does not count. "sub" looks like a
    // model folder without config.json, but has no download mark and therefore stays.
    touch(models("solo/config.json"));
    touch(models("solo/sub/a.bin"));
    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(models("solo/config.json")));
    EXPECT_TRUE(QFileInfo::exists(models("solo/sub/a.bin")));
}

// What a link points to lies outside the models folder: the scan neither lists nor empties it,
// and the installed test agrees.
TEST_F(ModelsFolderTest, ScanNeverActsThroughSymbolicLinks) {
    QTemporaryDir outside;
    touch(outside.filePath("org/incomplete/weights.bin"));
    touch(outside.filePath("model/weights.bin"));
    touch(outside.filePath("tree/precious.txt"));
    touch(outside.filePath("installed/config.json"));
    touch(outside.filePath("installed-org/model/config.json"));
    QDir().mkpath(models("org"));
    // Links stand in both places, as organisation and as model folder, and lead to complete as
    // well as incomplete models.
    ASSERT_TRUE(QFile::link(outside.filePath("org"), models("linked-org")));
    ASSERT_TRUE(QFile::link(outside.filePath("model"), models("org/linked-model")));
    ASSERT_TRUE(QFile::link(outside.filePath("installed"), models("org/linked-installed")));
    ASSERT_TRUE(QFile::link(outside.filePath("installed-org"), models("linked-installed-org")));
    leaveUnfinishedDownload("org2/incomplete", "a.bin");
    // This link lies inside a folder the scan does clear: the link has to go with the folder,
    // while precious.txt behind it stays.
    ASSERT_TRUE(QFile::link(outside.filePath("tree"), models("org2/incomplete/link")));

    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    EXPECT_FALSE(ModelsFolder::isInstalled("org/linked-installed"));
    EXPECT_FALSE(ModelsFolder::isInstalled("linked-installed-org/model"));

    EXPECT_TRUE(QFileInfo::exists(outside.filePath("org/incomplete/weights.bin")));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("model/weights.bin")));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("tree/precious.txt")));
    // isSymLink() asks about the link itself, whereas QFileInfo::exists() follows it to the
    // target.
    EXPECT_TRUE(QFileInfo(models("linked-org")).isSymLink());
    EXPECT_TRUE(QFileInfo(models("org/linked-model")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(models("org2")));
}

TEST_F(ModelsFolderTest, RemoveModelThenScanLeavesNoEmptyOrganisation) {
    touch(models("org/one/config.json"));
    touch(models("org/one/sub/w.bin"));
    touch(models("org/two/config.json"));
    ModelsFolder::removeModel("org/one");
    // "org" stays as long as "two" is in it.
    EXPECT_EQ(ModelsFolder::scanInstalledModels(), QStringList{"org/two"});
    ModelsFolder::removeModel("org/two");
    // Removing a model that isn't there is no error; only an invalid id throws, as the last line
    // shows.
    ModelsFolder::removeModel("org/never-installed");
    EXPECT_TRUE(ModelsFolder::scanInstalledModels().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(models("org")));
    EXPECT_THROW(ModelsFolder::removeModel("../x"), DescribedError);
}

TEST_F(ModelsFolderTest, RemoveModelRemovesLinksNotTheirTargets) {
    QTemporaryDir outside;
    touch(outside.filePath("model/config.json"));
    QDir().mkpath(models("org"));
    ASSERT_TRUE(QFile::link(outside.filePath("model"), models("org/linked")));
    // Links the whole outside folder, so that "linked-org/model" leads to the real model folder
    // through its organisation.
    ASSERT_TRUE(QFile::link(outside.path(), models("linked-org")));

    ModelsFolder::removeModel("org/linked");
    // The model folder is reached only through a link here, so nothing of it may be deleted.
    ModelsFolder::removeModel("linked-org/model");

    // Asks for the link itself, since exists() would report on the target behind it.
    EXPECT_FALSE(QFileInfo(models("org/linked")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("model/config.json")));
}

} // namespace
