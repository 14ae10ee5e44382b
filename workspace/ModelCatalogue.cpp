// The recommended models, the languages each covers, and the machine's memory to compare them with.
#include "TranslatorViewModel.h"

#include "PhysicalMemory.h"

#include <QCoreApplication>

namespace {

// Copies name, size and note in catalogue order and leaves minRAM behind, so the windows' lists
// carry no memory figure; that is looked up by name through recommendedMemoryGB.
QList<ModelListing> listingsOf(const QList<RecommendedModel>& models) {
    QList<ModelListing> listings;
    for (const RecommendedModel& model : models)
        listings.append({model.name, model.size, model.note});
    return listings;
}

// Being a set, this folds regional rows into their base: "pt-BR" would add just "pt", and a second
// Portuguese row would add nothing.
QSet<QString> allBaseCodes() {
    QSet<QString> codes;
    for (const Language& language : Languages::all())
        codes.insert(Languages::baseLanguageCode(language.code));
    return codes;
}

} // namespace

const QList<RecommendedModel>& TranslatorViewModel::recommendedMLXModels() {
    // Built on the first call and kept until the program ends, so references to it stay valid. The
    // notes pass through tr() just that once and keep the wording of that moment. The last number
    // of each row is the recommended memory in GiB.
    static const QList<RecommendedModel> models = {
        {QStringLiteral("mlx-community/translategemma-4b-it-4bit"), QStringLiteral("~2.5 GB"),
         tr("Translation-tuned \u2014 best for this app"), 8},
        {QStringLiteral("mlx-community/translategemma-12b-it-4bit"), QStringLiteral("~7 GB"),
         tr("Translation-tuned \u2014 highest quality"), 16},
        {QStringLiteral("mlx-community/Qwen3-4B-4bit"), QStringLiteral("~2.5 GB"),
         tr("Strong multilingual general-purpose"), 8},
        {QStringLiteral("mlx-community/Llama-3.2-3B-Instruct-4bit"), QStringLiteral("~2 GB"),
         tr("Meta's compact general-purpose model"), 8},
        {QStringLiteral("mlx-community/Qwen2.5-7B-Instruct-4bit"), QStringLiteral("~4.5 GB"),
         tr("General-purpose"), 16},
        {QStringLiteral("mlx-community/Mistral-Nemo-Instruct-2407-4bit"), QStringLiteral("~7 GB"),
         tr("Mistral's multilingual flagship"), 16},
    };
    return models;
}

const QList<RecommendedModel>& TranslatorViewModel::recommendedOllamaModels() {
    static const QList<RecommendedModel> models = {
        {QStringLiteral("aya-expanse:8b"), QStringLiteral("~4.9 GB"),
         tr("Excellent multilingual translation"), 8},
    };
    return models;
}

const QList<ModelListing>& TranslatorViewModel::recommendedMLXModelList() {
    static const QList<ModelListing> listings = listingsOf(recommendedMLXModels());
    return listings;
}

const QList<ModelListing>& TranslatorViewModel::recommendedOllamaModelList() {
    static const QList<ModelListing> listings = listingsOf(recommendedOllamaModels());
    return listings;
}

const QHash<QString, QSet<QString>>& TranslatorViewModel::modelLanguageSupport() {
    // The lambda is called on the spot and its result kept, so the table is put together once, on
    // first use.
    static const QHash<QString, QSet<QString>> support = [] {
        const QSet<QString> all = allBaseCodes();
        const auto codes = [](std::initializer_list<const char*> list) {
            QSet<QString> set;
            for (const char* code : list)
                set.insert(QString::fromLatin1(code));
            return set;
        };
        // The keys must equal the names in recommendedMLXModels character for character, since
        // lookups are exact. The codes must be base codes, because they are compared with
        // allBaseCodes.
        return QHash<QString, QSet<QString>>{
            {QStringLiteral("mlx-community/translategemma-4b-it-4bit"), all},
            {QStringLiteral("mlx-community/translategemma-12b-it-4bit"), all},
            {QStringLiteral("mlx-community/Qwen3-4B-4bit"), all},
            {QStringLiteral("mlx-community/Qwen2.5-7B-Instruct-4bit"),
             codes({"tr", "en", "es", "fr", "de", "it", "pt", "nl", "ru", "pl", "ar", "ja", "ko", "zh"})},
            {QStringLiteral("mlx-community/Llama-3.2-3B-Instruct-4bit"),
             codes({"en", "de", "fr", "it", "pt", "es"})},
            {QStringLiteral("mlx-community/Mistral-Nemo-Instruct-2407-4bit"),
             codes({"en", "fr", "de", "es", "it", "pt", "zh", "ja", "ko", "ar"})},
        };
    }();
    return support;
}

std::optional<QString> TranslatorViewModel::supportedLanguagesSummary(const QString& repoId) {
    const auto found = modelLanguageSupport().constFind(repoId);
    // A model without a row gives no summary at all, which is different from the empty string that
    // a row matching no language would give.
    if (found == modelLanguageSupport().cend())
        return std::nullopt;
    // Sets are compared by content, so a row that spells out every base code counts as full too.
    if (*found == allBaseCodes())
        return tr("All supported languages");
    // Table order; regional rows never match, the set holds base codes only.
    QStringList names;
    for (const Language& language : Languages::all()) {
        if (found->contains(language.code))
            names.append(language.english);
    }
    return names.join(QStringLiteral(", "));
}

std::optional<quint64> TranslatorViewModel::recommendedMemoryGB(const QString& name) {
    // Both catalogues are searched, MLX first, and the first exact name wins. The pointers refer
    // to static lists, so they outlive the loop.
    for (const QList<RecommendedModel>* catalogue : {&recommendedMLXModels(), &recommendedOllamaModels()}) {
        for (const RecommendedModel& model : *catalogue) {
            if (model.name == name)
                return model.minRAM;
        }
    }
    return std::nullopt;
}

quint64 TranslatorViewModel::physicalMemoryGB() {
    // The shift divides by 2^30 and drops the remainder: 17179869184 bytes give 16, while
    // 16500000000 give 15. The memory is read once and the figure reused.
    static const quint64 gib = PhysicalMemory::installedBytes() >> 30;
    return gib;
}
