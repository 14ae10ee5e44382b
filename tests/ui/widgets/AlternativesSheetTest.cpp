/*
 * Checks the alternatives sheet and its cards against the state held in the view model. The tests
 * write the alternatives straight into the view model, so nothing has to be translated first, then
 * click buttons and read the outcome back from it. The paragraph index has a value while
 * alternatives are open and none once they are closed; a sheet arranged through presentFrom comes
 * and goes with that state. Other tests build a sheet themselves, after the alternatives have been
 * opened.
 */
#include "AlternativeCard.h"
#include "AlternativesSheet.h"
#include "WorkspaceFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

namespace {

class AlternativesSheetTest : public WorkspaceFixture {
protected:
    // Alternatives open on paragraph 1, as the view model leaves them once started.
    void open(QList<AlternativeOutput> alternatives) {
        vm.setSourceText("One.\n\nTwo.");
        vm.setTargetText("Bir.\n\nİki.");
        vm.setAlternativesSourceParagraph("Two.");
        vm.setAlternatives(alternatives);
        // Set last, so that whatever reacts to the index finds the texts and the alternatives
        // already in place.
        vm.setAlternativesParagraphIndex(1);
    }
    AlternativesSheet* shownSheet() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // A closed sheet can still exist until its deferred deletion, so only a visible one
            // counts.
            if (auto* sheet = qobject_cast<AlternativesSheet*>(widget); sheet && sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    QWidget host;
};

TEST_F(AlternativesSheetTest, EachCardShowsItsStateAndWhatItAllows) {
    // An alternative lists its temperature, the text so far, whether it is running, and its error.
    // Trying again is allowed whenever it is not running. Using it needs some text and no error,
    // but not a finished run. An error takes the place of the text that came before it.
    const struct {
        const char* what;
        AlternativeOutput alternative;
        bool spinner;
        QString body;
        bool tryAgain, useThis;
    } cases[] = {
        {"not started", {0.2f, "", false, {}}, false, "Waiting for the model\u2026", true, false},
        {"running, nothing yet", {0.2f, "", true, {}}, true, "Translating\u2026", false, false},
        {"running with text", {0.2f, "Tw", true, {}}, true, "Tw", false, true},
        {"finished", {0.2f, "Two.", false, {}}, false, "Two.", true, true},
        {"failed after some text", {0.2f, "Tw", false, QString("Engine is not ready")}, false, "Engine is not ready",
         true, false},
    };
    // One card goes through all the cases, so each state must undo what the one before it left,
    // such as the spinner.
    AlternativeCard card;
    for (const auto& c : cases) {
        card.setAlternative(c.alternative);
        // The card itself is not shown, which would make isVisible false in every case;
        // isVisibleTo asks whether the spinner would show along with the card.
        EXPECT_EQ(card.spinner()->isVisibleTo(&card), c.spinner) << c.what;
        EXPECT_EQ(card.body()->text(), c.body) << c.what;
        EXPECT_EQ(card.tryAgainButton()->isEnabled(), c.tryAgain) << c.what;
        EXPECT_EQ(card.useThisButton()->isEnabled(), c.useThis) << c.what;
        EXPECT_EQ(card.body()->styleSheet().contains("red"), c.alternative.error.has_value()) << c.what;
    }
}

TEST_F(AlternativesSheetTest, TemperaturesAreNamedAndShownWithADecimalPointInEveryLocale) {
    // A default-constructed QLocale holds the current default. That default applies to the whole
    // process, so it is put back at the end for the tests that follow.
    const QLocale previous;
    // German writes 0,5, so a label formatted by the locale would fail the check for "temperature
    // 0.5".
    QLocale::setDefault(QLocale(QLocale::German));
    open({{0.2f, "", false, {}}, {0.5f, "", false, {}}, {0.8f, "", false, {}}});
    AlternativesSheet sheet(&vm);
    ASSERT_EQ(sheet.cards().size(), 3);
    const QStringList names = {"Faithful", "Balanced", "Creative"};
    for (qsizetype k = 0; k < 3; ++k)
        EXPECT_EQ(sheet.cards()[k]->nameLabel()->text(), names[k]);
    EXPECT_EQ(sheet.cards()[1]->temperatureText()->text(), "temperature 0.5");
    EXPECT_EQ(sheet.sourceParagraph()->text(), "Two.");
    // The limits belong to the upper name: 0.35 is already "Balanced" and 0.65 already "Creative",
    // while 0.3499 is still "Faithful".
    EXPECT_EQ(AlternativeCard::temperatureLabel(0.35f), "Balanced");
    EXPECT_EQ(AlternativeCard::temperatureLabel(0.65f), "Creative");
    EXPECT_EQ(AlternativeCard::temperatureLabel(0.3499f), "Faithful");
    QLocale::setDefault(previous);
}

TEST_F(AlternativesSheetTest, UseThisPutsTheShownTextInPlaceOfItsParagraphAndCloses) {
    // This only arranges for a sheet to appear; none is there until alternatives open.
    AlternativesSheet::presentFrom(&host, &vm);
    EXPECT_EQ(shownSheet(), nullptr);
    // The first alternative is still running: its partial text can be taken without waiting for
    // the end.
    open({{0.2f, "İKİ", true, {}}, {0.5f, "", false, {}}, {0.8f, "", false, {}}});
    AlternativesSheet* sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal());

    QTest::mouseClick(sheet->cards()[0]->useThisButton(), Qt::LeftButton);
    // The card chooses the text and the paragraph index chooses the place, so card 0 replaces
    // paragraph 1.
    EXPECT_EQ(vm.targetText(), "Bir.\n\nİKİ");
    EXPECT_EQ(vm.alternativesParagraphIndex(), std::nullopt);
    EXPECT_EQ(shownSheet(), nullptr);
    // Objects given to deleteLater go only when this event is delivered. Sending it by hand clears
    // away the closed sheet before the next one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    open({{0.2f, "again", false, {}}}); // opening again brings a new sheet
    ASSERT_NE(shownSheet(), nullptr);
    vm.closeAlternatives(); // closed elsewhere: the sheet goes too
    EXPECT_EQ(shownSheet(), nullptr);
}

TEST_F(AlternativesSheetTest, EscapeAndCancelCloseTheAlternativesAndLeaveTheTarget) {
    AlternativesSheet::presentFrom(&host, &vm);
    // Both ways out run under a single presentFrom, so the second round also shows that a
    // cancelled sheet can be followed by another.
    for (bool escape : {true, false}) {
        open({{0.2f, "İKİ", false, {}}, {0.5f, "", false, {}}, {0.8f, "", false, {}}});
        AlternativesSheet* sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(vm.alternativesParagraphIndex(), std::nullopt) << escape;
        EXPECT_TRUE(vm.alternatives().isEmpty()) << escape;
        EXPECT_EQ(vm.targetText(), "Bir.\n\nİki.") << escape;
        EXPECT_EQ(shownSheet(), nullptr) << escape;
    }
}

TEST_F(AlternativesSheetTest, TheSheetGrowsUntilTheLastUseThisShowsAsFarAsTheScreenAllows) {
    const QString take = "Mi abuela vivió allí cuarenta años. Cuidaba un pequeño huerto de rosas y tomates, y nos "
                         "contaba historias de las tormentas de su infancia, cuando las olas llegaban hasta la "
                         "iglesia y los pescadores dormían en el puerto.";
    open({{0.2f, "Corta.", false, {}}, {0.5f, "", true, {}}, {0.8f, "", false, {}}});
    vm.setAlternativesSourceParagraph("My grandmother lived there for forty years. She kept a small garden of "
                                      "roses and tomatoes, and she told us stories about the storms of her childhood.");
    AlternativesSheet sheet(&vm);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const int before = sheet.height();
    EXPECT_EQ(sheet.width(), 720);

    // The takes stream in, each a few lines long.
    vm.setAlternatives({{0.2f, take, false, {}}, {0.5f, take, false, {}}, {0.8f, take, false, {}}});
    // The new height may come only after a later layout pass, so it is awaited instead of read at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.height() > before; }, 1000));
    QWidget* viewport = sheet.scrollArea()->viewport();
    const QPushButton* last = sheet.cards()[2]->useThisButton();
    // The bottom edge of the last button in the viewport's coordinates; if it is no greater than
    // the viewport's height, the button shows without scrolling.
    const int lastBottom = last->mapTo(viewport, QPoint(0, last->height())).y();
    // On a screen too low for the whole content the sheet has to stop growing, and the next check
    // would not hold.
    ASSERT_LT(sheet.height(), sheet.screen()->availableGeometry().height()); // room for all of it
    EXPECT_LE(lastBottom, viewport->height());

    // Shorter takes give the room back, down to the sheet's own size.
    vm.setAlternatives({{0.2f, "Corta.", false, {}}, {0.5f, "", false, {}}, {0.8f, "", false, {}}});
    // The source paragraph takes up height too, so it must be short again before the sheet can
    // shrink fully.
    vm.setAlternativesSourceParagraph("Two.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.height() == 580; }, 1000)) << sheet.height();
}

TEST_F(AlternativesSheetTest, TryAgainRegeneratesThatCardOnly) {
    open({{0.2f, "Two.", false, {}}, {0.5f, "Deux.", false, {}}, {0.8f, "", false, {}}});
    AlternativesSheet sheet(&vm);
    QTest::mouseClick(sheet.cards()[1]->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(vm.alternatives()[0], (AlternativeOutput{0.2f, "Two.", false, {}}));
    // The click itself empties the text and marks the alternative as running, while its
    // temperature stays. The card follows at once, with its spinner on and no second try allowed.
    EXPECT_EQ(vm.alternatives()[1], (AlternativeOutput{0.5f, "", true, {}}));
    EXPECT_TRUE(sheet.cards()[1]->spinner()->isVisibleTo(sheet.cards()[1]));
    EXPECT_FALSE(sheet.cards()[1]->tryAgainButton()->isEnabled());
    vm.closeAlternatives();
    // This sheet belongs to the test and outlives the closing, so its cards must go with the
    // alternatives.
    EXPECT_TRUE(sheet.cards().isEmpty());
}

} // namespace
