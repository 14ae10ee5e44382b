#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A shell script in a temporary folder, named where a test expects a program; removed with it.
class ScriptedProgram {
public:
    explicit ScriptedProgram(const QByteArray& body) {
        QFile file(path());
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n" + body);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    QString path() const { return m_dir.filePath(QStringLiteral("program")); }
    // A file beside the script, for scripts that signal through files.
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
