/*
 * Pins the model catalogue that `TranslatorViewModel` offers (order, sizes, languages, memory
 * advice) and the way `PhysicalMemory` measures the machine. The catalogue tests compare static
 * results with literal values, so a change to the tables has to be made here too. The memory test
 * builds imitation kernel folders with `writeBlocks`, then passes the folder and a reported total
 * to `installedBytes`.
 */
#include "TranslatorViewModel.h"

#include "PhysicalMemory.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ModelCatalogue, ListsFollowTheTablesInOrder) {
    const QList<ModelListing> mlx = TranslatorViewModel::recommendedMLXModelList();
    ASSERT_EQ(mlx.size(), 6);
    EXPECT_EQ(mlx.first(), (ModelListing{"mlx-community/translategemma-4b-it-4bit", "~2.5 GB",
                                         "Translation-tuned \u2014 best for this app"}));
    EXPECT_EQ(mlx.last().name, "mlx-community/Mistral-Nemo-Instruct-2407-4bit");
    EXPECT_EQ(mlx.first().name, TranslatorViewModel::kDefaultMLXModel);
    EXPECT_EQ(TranslatorViewModel::recommendedOllamaModelList(),
              (QList<ModelListing>{{"aya-expanse:8b", "~4.9 GB", "Excellent multilingual translation"}}));
}

TEST(ModelCatalogue, LanguagesLineInTableOrder) {
    const QString all = "All supported languages";
    const struct {
        const char* id;
        std::optional<QString> summary;
    } cases[] = {
        {"mlx-community/translategemma-4b-it-4bit", all},
        {"mlx-community/translategemma-12b-it-4bit", all},
        {"mlx-community/Qwen3-4B-4bit", all},
        {"mlx-community/Llama-3.2-3B-Instruct-4bit", "English, Spanish, French, German, Italian, Portuguese"},
        {"mlx-community/Qwen2.5-7B-Instruct-4bit",
         "Turkish, English, Spanish, French, German, Italian, Portuguese, Dutch, Russian, Polish, Arabic, "
         "Japanese, Korean, Chinese"},
        {"mlx-community/Mistral-Nemo-Instruct-2407-4bit",
         "English, Spanish, French, German, Italian, Portuguese, Arabic, Japanese, Korean, Chinese"},
        {"aya-expanse:8b", std::nullopt},
        {"someone/custom-model", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslatorViewModel::supportedLanguagesSummary(c.id), c.summary) << c.id;
    // Sixteen codes are fewer than the 20 entries of `Languages::all()`, yet this model's summary
    // says all languages, so the summary cannot rest on those two counts being equal.
    EXPECT_EQ(TranslatorViewModel::modelLanguageSupport().value("mlx-community/Qwen3-4B-4bit").size(), 16);
}

TEST(ModelCatalogue, RecommendedMemoryByExactName) {
    EXPECT_EQ(TranslatorViewModel::recommendedMemoryGB("mlx-community/Qwen2.5-7B-Instruct-4bit"), 16u);
    EXPECT_EQ(TranslatorViewModel::recommendedMemoryGB("mlx-community/Qwen3-4B-4bit"), 8u);
    EXPECT_EQ(TranslatorViewModel::recommendedMemoryGB("aya-expanse:8b"), 8u);
    // The whole name has to match: leaving out the tag finds nothing, and neither does a change of
    // case.
    EXPECT_EQ(TranslatorViewModel::recommendedMemoryGB("aya-expanse"), std::nullopt);
    EXPECT_EQ(TranslatorViewModel::recommendedMemoryGB("MLX-community/Qwen3-4B-4bit"), std::nullopt);
}

// A memory folder as the kernel lays it out: the block size in hex, one folder per block.
void writeBlocks(const QString& folder, const char* blockSizeHex, int online, int offline) {
    QDir().mkpath(folder);
    // ASSERT_TRUE returns from the lambda alone, so a file that cannot be opened fails the test
    // while `writeBlocks` carries on with the next one.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(folder + "/block_size_bytes", QByteArray(blockSizeHex) + "\n");
    for (int i = 0; i < online + offline; ++i) {
        // The online blocks come first: with 128 online and 4 offline, memory0 to memory127 are
        // online and memory128 to memory131 are not.
        const QString block = folder + QString("/memory%1").arg(i);
        QDir().mkpath(block);
        write(block + "/state", i < online ? "online\n" : "offline\n");
    }
}

TEST(PhysicalMemory, CountsOnlineBlocksElseRoundsTheReportedTotal) {
    constexpr quint64 GiB = quint64(1) << 30;
    QTemporaryDir root;
    // 128 MiB blocks: 128 of them make 16 GiB, whatever Linux's own total says.
    writeBlocks(root.filePath("sixteen"), "8000000", 128, 4);
    EXPECT_EQ(PhysicalMemory::installedBytes(root.filePath("sixteen"), 15 * GiB + GiB / 2) >> 30, 16u);
    writeBlocks(root.filePath("odd"), "8000000", 127, 0);
    // 127 blocks of 128 MiB are 15.875 GiB, which the shift cuts to 15. The reported total is 0,
    // so the answer can come from the blocks alone.
    EXPECT_EQ(PhysicalMemory::installedBytes(root.filePath("odd"), 0) >> 30, 15u)
        << "whole GiB, the rest dropped";
    // "zz" is not a hex number, so the eight online blocks have no usable size and the reported
    // total has to serve.
    writeBlocks(root.filePath("unreadable"), "zz", 8, 0);

    // A total just short of a whole GiB comes back as that GiB: 15.6 gives 16, one byte under 16
    // GiB gives 16, and about 7.67 gives 8. Zero stays zero.
    const struct {
        quint64 reported, expectedGiB;
    } fallbacks[] = {{15 * GiB + GiB * 6 / 10, 16}, {17'179'869'183, 16}, {8 * GiB - GiB / 3, 8}, {0, 0}};
    for (const auto& f : fallbacks) {
        EXPECT_EQ(PhysicalMemory::installedBytes(root.filePath("missing"), f.reported), f.expectedGiB * GiB)
            << f.reported;
        EXPECT_EQ(PhysicalMemory::installedBytes(root.filePath("unreadable"), f.reported),
                  f.expectedGiB * GiB);
    }
    // This one reads the real machine, so no exact figure can be expected.
    EXPECT_GT(TranslatorViewModel::physicalMemoryGB(), 0u);
}

} // namespace
