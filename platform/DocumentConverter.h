#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The document converter: our own tool with textutil's arguments, LibreOffice behind it. Its path
// is the setting "documentConverterPath"; unset, the tool installed beside the application.
namespace DocumentConverter {

inline constexpr const char* kPathSetting = "documentConverterPath";

QString programPath();

// Runs the converter with the arguments as given, never through a shell. None when it exited
// with status 0; otherwise what it wrote to standard error, as it stands ("Unknown error" when
// that is not UTF-8), or how it ended when it wrote nothing. Throws a DescribedError when the
// converter cannot be started.
QCoro::Task<std::optional<QString>> run(QStringList arguments);

} // namespace DocumentConverter
