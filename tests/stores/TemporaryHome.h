#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

private:
    QTemporaryDir m_home;
    QList<std::pair<const char*, QByteArray>> m_savedEnvironment;
};

// Readable failure messages for the strings the stores deal in.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
