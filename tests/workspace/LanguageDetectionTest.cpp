/*
 * Checks how the source language is recognised from typed text and how the view model reacts.
 * Setting the source text starts a delayed detection, whose result is mapped to a supported code,
 * may switch source and target, and shows a pill naming the new language for a while. The tests
 * wait on that pill or sit out the delay, then check the languages. The last two tests call the
 * code mapping, sample sentences and recogniser directly, with no waiting.
 */
#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "LanguageRecognizer.h"
#include "WorkspaceFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Long enough for any pending detection to have run.
constexpr int kSettleMs = 10 * WorkspaceFixture::kDetectionDelay.count();

class LanguageDetectionTest : public WorkspaceFixture {
protected:
    // Types the text, then waits for the pill to show the name, or, without one, for any
    // detection the text started to have run.
    void type(const QString& text, const std::optional<QString>& pill = std::nullopt) {
        // A detection that changes nothing gives no sign to wait for, so that case has to sleep
        // for the full settle time. If an expected pill doesn't come, the failure is recorded and
        // the caller's own checks still run.
        vm->setSourceText(text);
        if (pill)
            EXPECT_TRUE(QTest::qWaitFor([&] { return vm->detectedSourceLangPill() == pill; }, 5000));
        else
            QTest::qWait(kSettleMs);
    }
};

TEST_F(LanguageDetectionTest, TwentyCharactersAreNeededAndCountedAsTheUserSeesThem) {
    // Nineteen Greek letters with their accents written apart: more than 20 UTF-16 units.
    const QString nineteen =
        QString::fromUtf8("Καλημέρα σε όλους").normalized(QString::NormalizationForm_D) + "!!";
    // The text shows 17 characters of Greek and spaces plus two exclamation marks, 19 in all.
    // Decomposing έ and ό adds one unit for each accent, giving 21, so a limit based on size()
    // would wrongly let it through.
    ASSERT_GT(nineteen.size(), 20);
    type(nineteen);
    EXPECT_EQ(vm->sourceLang(), "en");
    EXPECT_EQ(vm->detectedSourceLangPill(), std::nullopt);

    // One more mark brings the visible count to exactly 20, which is enough.
    type(nineteen + "!", "Ελληνικά");
    EXPECT_EQ(vm->sourceLang(), "el");
}

TEST_F(LanguageDetectionTest, OnlyTheTextPresentAfterThePauseIsExamined) {
    QSignalSpy switches(vm.get(), &TranslatorViewModel::sourceLangChanged);
    // Replaced at once by the Italian text, before the detection delay can pass. If the German
    // were examined as well, the source would go through "de" and the spy would count two
    // switches.
    vm->setSourceText("In der kühlen Abendluft schauten wir mit meiner Katze aufs Meer.");
    type("Nella frescura della sera, guardavamo il mare con il mio gatto.", "Italiano");
    // The pill appears with the first switch, so a further wait gives a stray second detection
    // time to show up in the count.
    QTest::qWait(kSettleMs);
    EXPECT_EQ(vm->sourceLang(), "it");
    EXPECT_EQ(switches.count(), 1);
}

// Typing compares base codes, so English text leaves en-GB in place. Chinese in either script
// gives "zh", and Ukrainian, which is recognised but not supported, changes nothing.
TEST_F(LanguageDetectionTest, TheSwitchFollowsBaseCodesAndNeverLeavesBothSidesOneLanguage) {
    const char* english = "In the cool of the evening, we watched the sea together with my cat.";
    const struct {
        const char* sourceLang;
        const char* targetLang;
        const char* text;
        const char* sourceAfter;
        const char* targetAfter;
        std::optional<QString> pill;
        std::optional<QString> targetPill;
    } cases[] = {
        {"en-GB", "tr", english, "en-GB", "tr", std::nullopt, std::nullopt},
        {"en-GB", "tr", "In der kühlen Abendluft schauten wir mit meiner Katze aufs Meer.", "de", "tr",
         "Deutsch", std::nullopt},
        // The target's own language: the target takes the previous source, as Swap would.
        {"tr", "en", english, "en", "tr", "English", "Türkçe"},
        {"en-GB", "es", "En la frescura de la tarde, mirábamos el mar con mi gato y el perro.", "es", "en-GB",
         "Español", "English (UK)"},
        {"tr", "en", "Увечері ми разом із моїм котом дивилися на море і слухали хвилі.", "tr", "en",
         std::nullopt, std::nullopt},
        {"tr", "en", "在傍晚的清涼中，我和我的貓一起看著大海，聽著海浪的聲音。", "zh", "en", "中文",
         std::nullopt},
        {"tr", "en", "在傍晚的清凉中，我和我的猫一起看着大海，听着海浪的声音。", "zh", "en", "中文",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        vm->setSourceLang(c.sourceLang);
        vm->setTargetLang(c.targetLang);
        // Read after the languages are set, as the glossary pair must stay put when detection
        // switches them. Importing a document, by contrast, does move it.
        const QString pairBefore = glossary.currentPair();
        type(QString::fromUtf8(c.text), c.pill);
        EXPECT_EQ(vm->sourceLang(), c.sourceAfter);
        EXPECT_EQ(vm->targetLang(), c.targetAfter);
        // A target changed by the swap must be remembered like one chosen by hand: Spanish text
        // under en-GB to es stores "en-GB" as the last target.
        EXPECT_EQ(QSettings().value("lastUsedTargetLang").toString(), c.targetAfter);
        EXPECT_EQ(vm->detectedSourceLangPill(), c.pill);
        EXPECT_EQ(vm->detectedTargetLangPill(), c.targetPill);
        EXPECT_EQ(glossary.currentPair(), pairBefore);
    }
}

TEST_F(LanguageDetectionTest, AnOpenHistoryEntryKeepsItsLanguages) {
    // The entry is stored as Turkish although its text is German, so a detection that ran would
    // visibly switch the source to "de".
    const QString german = QStringLiteral("In der kühlen Abendluft schauten wir mit meiner Katze aufs Meer.");
    const QString entry =
        history.createEntry(german, "Akşam", "Turkish", "tr", "English", "en", "m", std::nullopt, {});
    // Opening it, with no entry open before, and then editing its source.
    awaitTask(vm->openHistoryEntry(entry));
    QTest::qWait(kSettleMs);
    type(german + " Und dann gingen wir nach Hause.");
    EXPECT_EQ(vm->sourceLang(), "tr");
    EXPECT_EQ(vm->detectedSourceLangPill(), std::nullopt);

    // A detection still pending when the entry opens is dropped too.
    vm->setCurrentEntryId(std::nullopt);
    vm->setSourceLang("en");
    // With no entry open, this starts a detection that would end in "de". Opening the entry
    // straight away must cancel it, or it would later overwrite the entry's "tr".
    vm->setSourceText(german);
    awaitTask(vm->openHistoryEntry(entry));
    QTest::qWait(kSettleMs);
    EXPECT_EQ(vm->sourceLang(), "tr");
}

// The two waits add up to 120% of the pill's duration, but just 60% has passed since the second
// call. A timer still counting from the first call would have removed "Deutsch" before it is
// checked.
TEST_F(LanguageDetectionTest, ThePillLeavesAfterItsPauseCountedFromTheLastCall) {
    vm->showDetectedLanguagePill("Español", "English");
    QTest::qWait(kPillDuration.count() * 6 / 10);
    vm->showDetectedLanguagePill("Deutsch"); // a newer note names no target
    EXPECT_EQ(vm->detectedTargetLangPill(), std::nullopt);
    QTest::qWait(kPillDuration.count() * 6 / 10);
    EXPECT_EQ(vm->detectedSourceLangPill(), "Deutsch");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm->detectedSourceLangPill(); }, 5000));

    vm->showDetectedLanguagePill("Español", "English");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm->detectedSourceLangPill(); }, 5000));
    EXPECT_EQ(vm->detectedTargetLangPill(), std::nullopt); // the two names leave together
}

// The part before the hyphen decides, so region and script are dropped. It must match a supported
// code in full: "e" is not taken for "en", and "und", the code for an undetermined language, gives
// nothing.
TEST_F(LanguageDetectionTest, RecogniserCodesMapToTableCodes) {
    const struct {
        const char* code;
        std::optional<QString> mapped;
    } cases[] = {
        {"en", "en"},          {"en-GB", "en"},      {"zh", "zh"},        {"zh-Hant", "zh"},
        {"zh-Hans", "zh"},     {"pt", "pt"},         {"pt-BR", "pt"},     {"nb", std::nullopt},
        {"und", std::nullopt}, {"uk", std::nullopt}, {"e", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslatorViewModel::supportedDetectedCode(c.code), c.mapped) << c.code;
}

TEST_F(LanguageDetectionTest, EachSampleSentenceIsRecognisedAsItsOwnLanguage) {
    QStringList bases;
    for (const Language& language : Languages::all()) {
        const QString base = Languages::baseLanguageCode(language.code);
        // Regional variants share a base code, and recognition can't tell them apart, so one
        // sentence per base is tested.
        if (bases.contains(base))
            continue;
        bases.append(base);
        const QString sentence = TranslatorViewModel::sampleSentence(language.code);
        const std::optional<QString> recognized = LanguageRecognizer::dominantLanguage(sentence);
        // Stops the test here when nothing is recognised, because the next check dereferences the
        // optional.
        ASSERT_TRUE(recognized) << sentence.toStdString();
        EXPECT_EQ(TranslatorViewModel::supportedDetectedCode(*recognized), base) << sentence.toStdString();
    }
    // Pins the number of base languages, so the loop can't pass on a shortened table. Adding a
    // language with a new base means raising this number.
    EXPECT_EQ(bases.size(), 16);
    const QString english = "In the cool of the evening, we watched the sea together with my cat.";
    EXPECT_EQ(TranslatorViewModel::sampleSentence("en-AU"), english);
    // A code with no sentence of its own, like this one or the empty string, falls back to
    // English.
    EXPECT_EQ(TranslatorViewModel::sampleSentence("sv"), english);
    EXPECT_EQ(TranslatorViewModel::sampleSentence(""), english);
    EXPECT_EQ(TranslatorViewModel::sampleSentence("tr"),
              "Akşam serinliğinde, kedimle birlikte denize bakıyorduk.");
}

} // namespace
