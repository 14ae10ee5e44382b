/*
 * Runs short sample texts through two ways of asking for the main language, a direct call and an
 * awaited one, and expects the same tag, or the same absence of one, from both.
 */
#include "LanguageRecognizer.h"

#include "AwaitTask.h"

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

namespace {

TEST(LanguageRecognizer, NamesTheDominantLanguageOrNothing) {
    const struct {
        const char* text;
        std::optional<QString> language;
    } cases[] = {
        {"The waves whispered softly along the long sandy beach all night.", "en"},
        {"הגלים לחשו בשקט לאורך החוף החולי הארוך כל הלילה.", "he"}, // CLD2 says "iw"
        {"在傍晚的清涼中，我和我的貓一起看著大海。", "zh-Hant"},
        {"Увечері ми разом із моїм котом дивилися на море і слухали хвилі.", "uk"},
        {"", std::nullopt},
        {"1234 5678 !!! ... ---", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(LanguageRecognizer::dominantLanguage(text), c.language) << c.text;
        // The text goes in as a parameter, because a coroutine keeps its parameters in its own
        // frame, while a capture would depend on the lambda object.
        EXPECT_EQ(awaitTask([](QString t) -> QCoro::Task<std::optional<QString>> {
                      co_return co_await LanguageRecognizer::recognize(t);
                  }(text)),
                  c.language)
            << c.text;
    }
}

} // namespace
