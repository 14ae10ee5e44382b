/*
 * Checks the language table by calling the static `Languages` functions directly: the default pair
 * for a list of preferred languages, names and base codes, and the code read back from settings.
 * The first two tests pass values in and compare results, while the last goes through the
 * application's QSettings, so it removes its key again.
 */
#include "Languages.h"
#include "QStringPrinter.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(Languages, DefaultPairFollowsTheFirstPreferredLanguage) {
    const struct {
        QStringList preferred;
        QString source, target;
    } cases[] = {
        {{"en-US"}, "en-US", "tr"}, {{"en-NZ"}, "en", "tr"},   {{"tr-TR"}, "tr", "en"},
        {{"pt-BR"}, "pt", "en"},    {{"zh-Hans-CN"}, "zh", "en"}, {{"sv-SE"}, "en", "tr"},
        {{}, "en", "tr"},
    };
    for (const auto& c : cases) {
        const auto [source, target] = Languages::defaultLanguagePair(c.preferred);
        // `value(0)` yields an empty string for the empty list, where indexing would be out of
        // range.
        EXPECT_EQ(source, c.source) << c.preferred.value(0).toStdString();
        EXPECT_EQ(target, c.target) << c.preferred.value(0).toStdString();
    }
}

TEST(Languages, TableFunctions) {
    EXPECT_EQ(Languages::all().size(), 20);
    EXPECT_EQ(Languages::englishLanguageName("en-AU"), "Australian English");
    EXPECT_EQ(Languages::englishLanguageName("sv"), "sv");
    EXPECT_EQ(Languages::baseLanguageCode("zh"), "zh");
    EXPECT_EQ(Languages::baseLanguageCode("en-US"), "en");
    // A leading hyphen does not produce an empty base: the part after it is returned.
    EXPECT_EQ(Languages::baseLanguageCode("-x"), "x");
    EXPECT_EQ(Languages::modelShortName("aya-expanse:8b"), "aya-expanse:8b");
    EXPECT_EQ(Languages::modelShortName("mlx-community/translategemma-4b-it-4bit"), "translategemma-4b-it-4bit");
}

TEST(Languages, StoredCodeMustBeExactlyATableCode) {
    QSettings settings;
    // One code is not in the table, one differs in case and one in its separator.
    for (const char* stored : {"sv", "EN", "en_US"}) {
        settings.setValue("lastUsedSourceLang", stored);
        EXPECT_EQ(Languages::storedLanguageCode("lastUsedSourceLang"), std::nullopt) << stored;
    }
    settings.setValue("lastUsedSourceLang", "en-GB");
    EXPECT_EQ(Languages::storedLanguageCode("lastUsedSourceLang"), QString("en-GB"));
    settings.remove("lastUsedSourceLang");
    EXPECT_EQ(Languages::storedLanguageCode("lastUsedSourceLang"), std::nullopt);
}

} // namespace
