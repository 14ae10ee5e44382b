#include "ImportExport.h"

#include "DocumentConverter.h"
#include "LanguageRecognizer.h"
#include "Paragraphs.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ImportExport {

namespace {

QString text(const char* source) {
    return QCoreApplication::translate("ImportExport", source);
}

struct FormatName {
    ExportFormat format;
    const char* text;
};
constexpr FormatName kFormatNames[] = {
    {ExportFormat::txt, "txt"}, {ExportFormat::md, "md"},     {ExportFormat::docx, "docx"},
    {ExportFormat::rtf, "rtf"}, {ExportFormat::html, "html"}, {ExportFormat::pages, "pages"},
};

QString uuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A folder only this user can read, in the system's temporary directory, for the plain text that
// passes between a document and the converter. It goes, with its content, when the call ends.
class ConversionFolder {
public:
    ConversionFolder()
        : m_folder(QDir(QDir::tempPath()).filePath(QStringLiteral("tobrin-XXXXXX"))) {
        if (!m_folder.isValid())
            throw DescribedError(text("Could not create a temporary folder: %1").arg(m_folder.errorString()));
    }
    QString newTextFile() const {
        return QFileInfo(m_folder.filePath(uuidText() + QStringLiteral(".txt"))).absoluteFilePath();
    }

private:
    QTemporaryDir m_folder;
};

// Far above the longest novels, which run to a few MB of text.
constexpr qint64 kMaximumDocumentBytes = 64'000'000;

QString sizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeSIFormat);
}

DescribedError tooLarge(const QString& name, qint64 bytes) {
    return DescribedError(text("“%1” is %2: Tobrin opens documents of up to %3.")
                              .arg(name, sizeText(bytes), sizeText(kMaximumDocumentBytes)));
}

// Opens a document for reading, or fails naming it. Only a regular file of at most the cap is a
// document: a FIFO would hold the reader for good, a link to a device such as /dev/zero would
// never end. The open does not block, so a FIFO is refused instead of waited on.
void openDocument(const QString& path, QFile& file) {
    const QString name = QFileInfo(path).fileName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw DescribedError(
            text("Could not read “%1”: %2").arg(QDir::toNativeSeparators(path), qt_error_string(errno)));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw DescribedError(text("“%1” is not a regular file.").arg(name));
    }
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (status.st_size > kMaximumDocumentBytes)
        throw tooLarge(name, status.st_size);
}

struct TextRead {
    QString text;
    std::optional<QString> failure;
};

// A text document's whole content as UTF-8; runs on a worker thread, so a long text never holds
// up the window.
TextRead readText(const QString& path) {
    try {
        QFile file;
        openDocument(path, file);
        // No further than the cap: the file may have grown since it was measured.
        const QByteArray bytes = file.read(kMaximumDocumentBytes + 1);
        if (bytes.size() > kMaximumDocumentBytes)
            throw tooLarge(QFileInfo(path).fileName(), file.size());
        // A leading U+FEFF is the text's own first character, not a mark to drop.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString decoded = decoder.decode(bytes);
        if (decoder.hasError())
            throw DescribedError(text("“%1” is not UTF-8 text.").arg(QDir::toNativeSeparators(path)));
        return {std::move(decoded), std::nullopt};
    } catch (const DescribedError& error) {
        return {{}, error.description()};
    }
}

bool isPlainText(const QString& extension) {
    return extension == QLatin1String("txt") || extension == QLatin1String("md");
}

bool isConverted(const QString& extension) {
    static const QStringList converted = {"docx", "doc", "rtf", "html", "htm", "odt", "pages"};
    return converted.contains(extension);
}

// The converter gives a document as textutil does: one line per paragraph, U+2028 where a line
// breaks inside one. Tobrin separates paragraphs by a blank line and breaks a line with a line
// feed. An empty paragraph holds nothing to translate and goes, and so does a line break at either
// end of a paragraph.
QString tobrinParagraphs(QStringView documentText) {
    QStringList paragraphs;
    for (const QStringView line : documentText.split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QString paragraph = line.toString().replace(QChar::LineSeparator, u'\n');
        while (paragraph.endsWith(u'\n'))
            paragraph.chop(1);
        while (paragraph.startsWith(u'\n'))
            paragraph.remove(0, 1);
        paragraphs.append(paragraph);
    }
    return paragraphs.join(Paragraphs::kBreak);
}

// The way back: one line per paragraph, no empty ones between them.
QString documentText(const QString& text) {
    QStringList lines;
    for (QString paragraph : Paragraphs::split(text))
        lines.append(paragraph.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                         .replace(u'\n', QChar::LineSeparator));
    return lines.join(u'\n');
}

QCoro::Task<QString> readViaConverter(QString path) {
    QFile document;
    openDocument(path, document);
    document.close();
    const ConversionFolder folder;
    const QString textFile = folder.newTextFile();
    const std::optional<QString> failure = co_await DocumentConverter::run(
        {QStringLiteral("-convert"), QStringLiteral("txt"), QStringLiteral("-encoding"),
         QStringLiteral("UTF-8"), QStringLiteral("-output"), textFile, QFileInfo(path).absoluteFilePath()});
    if (failure)
        throw ImportExportError::textutilFailed(*failure);
    co_return tobrinParagraphs(StoreFiles::readUtf8(textFile));
}

void replaceFile(const QString& from, const QString& to) {
    if (QFileInfo::exists(to))
        QFile::setPermissions(from, QFile::permissions(to));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw DescribedError(
            text("Could not write “%1”: %2").arg(QDir::toNativeSeparators(to), qt_error_string(errno)));
}

QCoro::Task<> exportViaConverter(QString content, QString destination, ExportFormat format) {
    const QString target = QFileInfo(destination).absoluteFilePath();
    const ConversionFolder folder;
    const QString textFile = folder.newTextFile();
    StoreFiles::writeAtomically(textFile, documentText(content).toUtf8());

    // The converter writes beside the destination, and only its whole result replaces it. The name
    // leaves out the destination's, which may already be as long as the file system allows.
    const QString partial =
        QFileInfo(target).dir().filePath(QStringLiteral(".tobrin-%1.part").arg(uuidText()));
    QFile claim(partial);
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DescribedError(
            text("Could not write “%1”: %2").arg(QDir::toNativeSeparators(target), claim.errorString()));
    claim.close();
    const auto removePartial = qScopeGuard([&partial] { QFile::remove(partial); });

    const std::optional<QString> failure = co_await DocumentConverter::run(
        {QStringLiteral("-convert"), formatText(format), QStringLiteral("-inputencoding"),
         QStringLiteral("UTF-8"), QStringLiteral("-encoding"), QStringLiteral("UTF-8"),
         QStringLiteral("-output"), partial, textFile});
    if (failure)
        throw ImportExportError::textutilFailed(*failure);
    replaceFile(partial, target);
}

} // namespace

ImportExportError::ImportExportError(Kind kind, QString description)
    : DescribedError(std::move(description))
    , m_kind(kind) {}

ImportExportError ImportExportError::unsupported(const QString& extension) {
    return {Kind::unsupported, text("Unsupported file format: .%1").arg(extension)};
}

ImportExportError ImportExportError::textutilFailed(const QString& message) {
    return {Kind::textutilFailed, text("File conversion failed: %1").arg(message)};
}

ImportExportError ImportExportError::pagesMissing() {
    return {Kind::pagesMissing,
            text("Pages is not installed. Save as .docx instead — Pages opens .docx natively.")};
}

const QList<ExportFormat>& exportFormats() {
    static const QList<ExportFormat> formats = [] {
        QList<ExportFormat> list;
        for (const FormatName& row : kFormatNames)
            list.append(row.format);
        return list;
    }();
    return formats;
}

QString formatText(ExportFormat format) {
    for (const FormatName& row : kFormatNames) {
        if (row.format == format)
            return QLatin1String(row.text);
    }
    Q_UNREACHABLE();
}

std::optional<ExportFormat> exportFormat(const QString& text) {
    for (const ExportFormat format : exportFormats()) {
        if (formatText(format) == text)
            return format;
    }
    return std::nullopt;
}

QCoro::Task<Document> readFile(QString path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    Document document;
    if (isPlainText(extension)) {
        TextRead read = co_await QtConcurrent::run(readText, path);
        if (read.failure)
            throw DescribedError(*read.failure);
        document.text = std::move(read.text);
    } else if (isConverted(extension)) {
        document.text = co_await readViaConverter(path);
    } else {
        throw ImportExportError::unsupported(extension);
    }
    document.language = co_await LanguageRecognizer::recognize(document.text);
    co_return document;
}

QCoro::Task<> exportDocument(QString text, QString destination, ExportFormat format) {
    switch (format) {
    case ExportFormat::txt:
    case ExportFormat::md:
        StoreFiles::writeAtomically(destination, text.toUtf8());
        co_return;
    case ExportFormat::docx:
    case ExportFormat::rtf:
    case ExportFormat::html:
        co_await exportViaConverter(std::move(text), std::move(destination), format);
        co_return;
    case ExportFormat::pages:
        throw ImportExportError::pagesMissing();
    }
}

} // namespace ImportExport
