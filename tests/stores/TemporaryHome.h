#pragma once

#include "QStringPrinter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

// A home of its own for each test: data, documents and preferences all live in a temporary
// folder, never in the user's.
class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            m_savedEnvironment.append({name, qgetenv(name)});
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        QCoreApplication::setOrganizationName(QStringLiteral("Brimlake"));
        QCoreApplication::setApplicationName(QStringLiteral("Tobrin"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("config"));
    }

    void TearDown() override {
        for (const auto& [name, value] : m_savedEnvironment)
            qputenv(name, value);
    }

    QString path(const QString& relative) const { return QDir(m_home.path()).filePath(relative); }

    void writeFile(const QString& relative, const QByteArray& bytes) const {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QByteArray readFile(const QString& relative) const {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    bool exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }

    // Puts the documents folder on another file system (a tmpfs), from which a rename fails as it
    // does across disks. False where the machine has no second file system to offer.
    bool moveDocumentsToAnotherFileSystem() {
        m_otherFileSystem = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tobrin-test-XXXXXX"));
        struct stat home {}, other {};
        if (!m_otherFileSystem->isValid() || ::stat(QFile::encodeName(m_home.path()).constData(), &home) != 0 ||
            ::stat(QFile::encodeName(m_otherFileSystem->path()).constData(), &other) != 0 || home.st_dev == other.st_dev)
            return false;
        return QFile::link(m_otherFileSystem->path(), path("Documents"));
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_otherFileSystem;
    QList<std::pair<const char*, QByteArray>> m_savedEnvironment;
};
