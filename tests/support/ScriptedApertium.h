#pragma once

#include "ScriptedProgram.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

// Apertium as the tests need it: English-Spanish installed; a chunk is "translated" into capitals,
// a chunk holding SLOW takes its time, one holding FAIL fails and one holding EMPTY comes back as
// nothing, with exit code 0.
inline const QByteArray kScriptedApertium = R"(if [ "$1" = -l ]; then printf ' eng-spa\n spa-eng\n'; exit 0; fi
input=$(cat)
case "$input" in *SLOW*) sleep 5;; esac
case "$input" in *FAIL*) echo 'Error: the mode broke' >&2; exit 1;; esac
case "$input" in *EMPTY*) exit 0;; esac
printf '%s' "$input" | tr a-z A-Z
)";

// The scripted Apertium first on PATH while it lives, for every session and availability check.
class ScriptedApertium {
public:
    ScriptedApertium() : m_path(qgetenv("PATH")) {
        QFile::link(m_program.path(), m_program.filePath("apertium"));
        qputenv("PATH", QFileInfo(m_program.path()).absolutePath().toUtf8() + ':' + m_path);
    }
    ScriptedApertium(const ScriptedApertium&) = delete;
    ~ScriptedApertium() { qputenv("PATH", m_path); }

private:
    ScriptedProgram m_program{kScriptedApertium};
    QByteArray m_path;
};
