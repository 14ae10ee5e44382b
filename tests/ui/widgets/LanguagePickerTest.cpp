/*
 * Checks which languages a picker offers beside the language of the other side, and that it
 * reports a choice only when its combo box is changed from outside showChoice. The expected counts
 * all follow from a table of twenty languages, five of them forms of English.
 */
#include "LanguagePicker.h"
#include "QStringPrinter.h"

#include <QComboBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QStringList codes(const QList<Language>& languages) {
    QStringList result;
    for (const Language& language : languages)
        result.append(language.code);
    return result;
}

TEST(LanguagePicker, OptionsLeaveOutTheOtherSidesBaseLanguage) {
    const QStringList english{"en", "en-US", "en-GB", "en-AU", "en-CA"};
    // Any form of English on the other side removes all five, which leaves 20 - 5 = 15.
    for (const QString& other : {QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("en")}) {
        const QStringList offered = codes(languageOptions(other));
        EXPECT_EQ(offered.size(), 15) << other.toStdString();
        for (const QString& code : english)
            EXPECT_FALSE(offered.contains(code)) << other.toStdString();
    }
    const QStringList withoutTurkish = codes(languageOptions("tr"));
    EXPECT_EQ(withoutTurkish.size(), 19);
    EXPECT_EQ(withoutTurkish.first(), "en"); // table order kept
}

TEST(LanguagePicker, ReportsOnlyTheUsersChoice) {
    LanguagePicker picker("Source");
    QSignalSpy chosen(&picker, &LanguagePicker::codeChosen);

    picker.showChoice("tr", "en");
    EXPECT_EQ(picker.currentCode(), "tr");
    EXPECT_EQ(picker.comboBox()->count(), 15);
    // Refilling changes the combo box's current entry, but that must not be reported as a choice.
    picker.showChoice("de", "es"); // refilled for another target
    EXPECT_EQ(picker.currentCode(), "de");
    EXPECT_EQ(picker.comboBox()->count(), 19);
    EXPECT_EQ(chosen.count(), 0);

    // Changing the index directly stands for the user picking an entry.
    picker.comboBox()->setCurrentIndex(picker.comboBox()->findData("fr"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "fr");

    // A choice of the other side's language stays offered: a picker never shows blank.
    picker.showChoice("es", "es");
    EXPECT_EQ(picker.currentCode(), "es");
    // Leaving out Spanish gives 19, and the picker's own choice brings it back.
    EXPECT_EQ(picker.comboBox()->count(), 20);
    picker.showChoice("en-GB", "en");
    EXPECT_EQ(picker.currentCode(), "en-GB");
    // Only the chosen form returns, not all of English: 15 + 1.
    EXPECT_EQ(picker.comboBox()->count(), 16);
    picker.showChoice("fr", "en"); // and leaves again with the next choice
    EXPECT_EQ(picker.comboBox()->count(), 15);
    EXPECT_EQ(chosen.count(), 1);
}

} // namespace
