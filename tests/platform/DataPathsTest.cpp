#include "DataPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A dialog opened on a folder that does not exist shows its name as the file name.
TEST(DataPaths, FileDialogsStartInTheDocumentsFolderOnlyWhereItExists) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_NE(documents, QDir::homePath());
    ASSERT_FALSE(QDir(documents).exists());
    EXPECT_EQ(DataPaths::documentsFolder(), QDir::homePath());

    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(DataPaths::documentsFolder(), documents);
    QDir(documents).removeRecursively();
}

} // namespace
