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
        {"Akşam serinliğinde, kedimle birlikte denize bakıyorduk.", "tr"},
        {"In the cool of the evening, we watched the sea together with my cat.", "en"},
        {"En la frescura de la tarde, mirábamos el mar con mi gato.", "es"},
        {"Dans la fraîcheur du soir, nous regardions la mer avec mon chat.", "fr"},
        {"In der kühlen Abendluft schauten wir mit meiner Katze aufs Meer.", "de"},
        {"Nella frescura della sera, guardavamo il mare con il mio gatto.", "it"},
        {"Na frescura da noite, olhávamos o mar com o meu gato.", "pt"},
        {"In de avondkoelte keken we samen met mijn kat naar de zee.", "nl"},
        {"В вечерней прохладе мы вместе с моим котом смотрели на море.", "ru"},
        {"W chłodzie wieczoru patrzyliśmy z moim kotem na morze.", "pl"},
        {"Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου.", "el"},
        {"في برودة المساء، كنا نتأمل البحر مع قطتي.", "ar"},
        {"בקרירות הערב, צפינו בים יחד עם החתולה שלי.", "he"}, // CLD2 says "iw"
        {"夕暮れの涼しさの中で、私たちは猫と一緒に海を眺めていた。", "ja"},
        {"저녁의 서늘함 속에서 우리는 고양이와 함께 바다를 바라보았다.", "ko"},
        {"在傍晚的清凉中，我和我的猫一起看着大海。", "zh"},
        {"在傍晚的清涼中，我和我的貓一起看著大海。", "zh-Hant"},
        {"Увечері ми разом із моїм котом дивилися на море і слухали хвилі.", "uk"},
        {"", std::nullopt},
        {"1234 5678 !!! ... ---", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(LanguageRecognizer::dominantLanguage(text), c.language) << c.text;
        EXPECT_EQ(awaitTask([](QString t) -> QCoro::Task<std::optional<QString>> {
                      co_return co_await LanguageRecognizer::recognize(t);
                  }(text)),
                  c.language)
            << c.text;
    }
}

} // namespace
