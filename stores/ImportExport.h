#pragma once

#include "DescribedError.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Documents in and out: plain text and Markdown directly, Word, RTF, HTML, OpenDocument and Pages
// through the document converter. Main thread; conversions run as child processes, reading text
// and recognising its language on worker threads, so the window keeps responding while they work.
namespace ImportExport {

// A failure the user can act on; its description is what callers show.
class ImportExportError : public DescribedError {
public:
    enum class Kind { unsupported, textutilFailed, pagesMissing };

    // The lowercased extension of a file we cannot read; it may be empty.
    static ImportExportError unsupported(const QString& extension);
    // The converter's own explanation.
    static ImportExportError textutilFailed(const QString& message);
    // Pages documents cannot be written on this computer.
    static ImportExportError pagesMissing();

    Kind kind() const { return m_kind; }

private:
    ImportExportError(Kind kind, QString description);
    Kind m_kind;
};

enum class ExportFormat { txt, md, docx, rtf, html, pages };

// Declaration order.
const QList<ExportFormat>& exportFormats();
// The format's text, which is also its file-name extension.
QString formatText(ExportFormat format);
// Only exactly one of the six texts makes a format.
std::optional<ExportFormat> exportFormat(const QString& text);

struct Document {
    QString text;
    std::optional<QString> language; // the recogniser's code of its dominant language
};

// Reads a document by its extension (compared lowercased): txt and md as UTF-8 text, as they are;
// docx, doc, rtf, html, htm, odt and pages through the converter, each document paragraph a
// paragraph of the text (Paragraphs), one blank line between two, and a line break inside one a
// line feed. Fails with ImportExportError, or a DescribedError for a file that cannot be read, is
// not a regular file, is larger than 64 MB, is not UTF-8 text, or a converter that cannot start.
// No temporary file outlives the call.
QCoro::Task<Document> readFile(QString path);

// Writes the text at the destination: txt and md as UTF-8 bytes, docx, rtf and html through the
// converter, one document paragraph for each paragraph of the text (Paragraphs), with its line
// feeds as line breaks; pages fails with pagesMissing and writes nothing. The destination is
// replaced only by a whole new file: a failure leaves whatever was there untouched, and no
// temporary file.
QCoro::Task<> exportDocument(QString text, QString destination, ExportFormat format);

} // namespace ImportExport
