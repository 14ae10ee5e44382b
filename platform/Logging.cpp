#include "Logging.h"

// Debug lines carry generated text: off unless QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcModelEngine, "to.morvik.tobrin.ModelEngine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModelDownloader, "to.morvik.tobrin.ModelDownloader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetwork, "to.morvik.tobrin.Network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModelsFolder, "to.morvik.tobrin.ModelsFolder", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAppleTranslation, "to.morvik.tobrin.AppleTranslation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "to.morvik.tobrin.App", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHistory, "to.morvik.tobrin.History", QtInfoMsg)
