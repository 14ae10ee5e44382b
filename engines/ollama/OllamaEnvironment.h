#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>

// The environment of the local Ollama server: flash attention on, an 8-bit key-value cache. The
// one table of it, in order: written for future logins, set for the running session, and given
// to an `ollama serve` that the application starts.
struct OllamaEnvironmentVariable {
    const char* name;
    const char* value;
};
inline constexpr std::array kOllamaEnvironment{
    OllamaEnvironmentVariable{"OLLAMA_FLASH_ATTENTION", "1"},
    OllamaEnvironmentVariable{"OLLAMA_KV_CACHE_TYPE", "q8_0"},
};

// The systemd user environment file read at every login:
// $XDG_CONFIG_HOME/environment.d/com.brimlake.ollama-env.conf.
QString ollamaEnvironmentFilePath();

// Writes the file (one VAR=value line per variable, atomically), making its folder. Throws
// DescribedError naming the path when that fails.
void installOllamaEnvironmentFile();

// A session without a user service manager could leave systemctl waiting: it is given this long.
inline constexpr std::chrono::milliseconds kSystemctlWait{10'000};

// The launch step: writes the file when it is missing (never rewriting one that exists, and
// ignoring a failure), then sets the variables for the running session, one
// `systemctl --user set-environment VAR=value` per variable in table order, each awaited on the
// event loop and given up after `systemctlWait`; failures are ignored. Shows and reports nothing.
QCoro::Task<> setUpOllamaEnvironment(std::chrono::milliseconds systemctlWait = kSystemctlWait);
