#include "Logging.h"

Q_LOGGING_CATEGORY(lcModelEngine, "to.morvik.tobrin.ModelEngine")
Q_LOGGING_CATEGORY(lcModelDownloader, "to.morvik.tobrin.ModelDownloader")
Q_LOGGING_CATEGORY(lcModelsFolder, "to.morvik.tobrin.ModelsFolder")
Q_LOGGING_CATEGORY(lcAppleTranslation, "to.morvik.tobrin.AppleTranslation")
Q_LOGGING_CATEGORY(lcApp, "to.morvik.tobrin.App")
