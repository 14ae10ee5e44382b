// One sentence per language for the first-launch wizard to put into the source pane.
#include "TranslatorViewModel.h"

#include <QHash>

// The sentences are keyed by base code and built on the first call. A language added to the table
// without a sentence here is shown the English one.
QString TranslatorViewModel::sampleSentence(const QString& code) {
    static const QHash<QString, QString> sentences = {
        {"tr", "Akşam serinliğinde, kedimle birlikte denize bakıyorduk."},
        {"en", "In the cool of the evening, we watched the sea together with my cat."},
        {"es", "En la frescura de la tarde, mirábamos el mar con mi gato."},
        {"fr", "Dans la fraîcheur du soir, nous regardions la mer avec mon chat."},
        {"de", "In der kühlen Abendluft schauten wir mit meiner Katze aufs Meer."},
        {"it", "Nella frescura della sera, guardavamo il mare con il mio gatto."},
        {"pt", "Na frescura da noite, olhávamos o mar com o meu gato."},
        {"nl", "In de avondkoelte keken we samen met mijn kat naar de zee."},
        {"ru", "В вечерней прохладе мы вместе с моим котом смотрели на море."},
        {"pl", "W chłodzie wieczoru patrzyliśmy z moim kotem na morze."},
        {"el", "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου."},
        {"ar", "في برودة المساء، كنا نتأمل البحر مع قطتي."},
        {"he", "בקרירות הערב, צפינו בים יחד עם החתולה שלי."},
        {"ja", "夕暮れの涼しさの中で、私たちは猫と一緒に海を眺めていた。"},
        {"ko", "저녁의 서늘함 속에서 우리는 고양이와 함께 바다를 바라보았다."},
        {"zh", "在傍晚的清凉中，我和我的猫一起看着大海。"},
    };
    // Regional codes share their base sentence: "pt-BR" is looked up as "pt". A code that has no
    // entry, such as "sv", falls back to the "en" sentence, and so does an empty code, which has
    // no base piece. The "en" entry must therefore stay, or the fallback would be an empty string.
    return sentences.value(Languages::baseLanguageCode(code), sentences.value(QStringLiteral("en")));
}
