#pragma once

#include <QLoggingCategory>

// One category per component, named "to.morvik.tobrin.<Category>".
Q_DECLARE_LOGGING_CATEGORY(lcModelEngine)
Q_DECLARE_LOGGING_CATEGORY(lcModelDownloader)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcModelsFolder)
Q_DECLARE_LOGGING_CATEGORY(lcAppleTranslation)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
