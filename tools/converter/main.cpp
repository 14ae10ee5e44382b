// tobrin-convert: converts one document as textutil does, with LibreOffice doing the work.
//
//   tobrin-convert -convert FORMAT [-inputencoding UTF-8] -encoding UTF-8 -output DEST SOURCE
//
// FORMAT is txt, docx, rtf or html. With -inputencoding, SOURCE is read as plain text in that
// encoding. Plain text, read or written, holds one paragraph per line and U+2028 where a line
// breaks inside a paragraph. Exits with status 0 only when DEST holds the whole result; otherwise
// DEST is left as it was and standard error says why. Nothing a document links to is ever fetched,
// and LibreOffice ends with this tool, however the tool ends.
#include "FlatDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A conversion costs seconds; one still running after this has hung.
constexpr auto kConversionTimeout = 5min;

struct OutputFormat {
    QString name;
    QString extension; // of the file LibreOffice writes
    QString filter;
};

const QList<OutputFormat>& outputFormats() {
    // Text without a byte-order mark, lines ending in LF.
    static const QList<OutputFormat> formats = {
        {"txt", "txt", "txt:Text (encoded):UTF8,LF,,,false"},
        {"docx", "docx", "docx:MS Word 2007 XML"},
        {"rtf", "rtf", "rtf:Rich Text Format"},
        {"html", "html", "html:HTML (StarWriter)"},
    };
    return formats;
}

const OutputFormat& textFormat() {
    return outputFormats().front();
}

// Flat OpenDocument text, one XML file: plain text becomes one to be converted, and a document
// becomes one on its way to plain text.
const QString kFlatFilter = QStringLiteral("OpenDocument Text Flat XML");

const OutputFormat& flatFormat() {
    static const OutputFormat format{"fodt", "fodt", "fodt:" + kFlatFilter};
    return format;
}

// The filter that must read a source of this extension: a damaged file then fails instead of
// being read as plain text. ".doc" is left to LibreOffice's detection, since Word opens RTF and
// HTML saved under that name and so do we.
QString importFilter(const QString& extension) {
    static const QHash<QString, QString> filters = {
        {"docx", "MS Word 2007 XML"},  {"odt", "writer8"},           {"rtf", "Rich Text Format"},
        {"html", "HTML (StarWriter)"}, {"htm", "HTML (StarWriter)"}, {"pages", "Apple Pages"},
    };
    return filters.value(extension);
}

struct Request {
    OutputFormat format;
    bool plainTextSource = false;
    QString output;
    QString source;
};

class Failure {
public:
    explicit Failure(QString message)
        : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

QString quoted(const QString& path) {
    return QStringLiteral("“%1”").arg(QFileInfo(path).fileName());
}

Request parse(QStringList arguments) {
    const QString usage = QStringLiteral("usage: tobrin-convert -convert txt|docx|rtf|html [-inputencoding "
                                         "UTF-8] -encoding UTF-8 -output DEST SOURCE");
    Request request;
    std::optional<QString> format;
    bool encodingGiven = false;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (arguments.isEmpty()) {
            request.source = argument;
            break;
        }
        const QString value = arguments.takeFirst();
        if (argument == QLatin1String("-convert")) {
            format = value;
        } else if (argument == QLatin1String("-output")) {
            request.output = value;
        } else if (argument == QLatin1String("-encoding") || argument == QLatin1String("-inputencoding")) {
            if (value.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                throw Failure(QStringLiteral("Only UTF-8 is supported, not %1.").arg(value));
            encodingGiven |= argument == QLatin1String("-encoding");
            request.plainTextSource |= argument == QLatin1String("-inputencoding");
        } else {
            throw Failure(QStringLiteral("Unknown option %1.\n%2").arg(argument, usage));
        }
    }
    if (!format || !encodingGiven || request.output.isEmpty() || request.source.isEmpty())
        throw Failure(usage);
    const auto known = std::find_if(outputFormats().begin(), outputFormats().end(),
                                    [&](const OutputFormat& f) { return f.name == *format; });
    if (known == outputFormats().end())
        throw Failure(
            QStringLiteral("Cannot convert to %1: the formats are txt, docx, rtf and html.").arg(*format));
    request.format = *known;
    return request;
}

QString makeFolder(const QTemporaryDir& work, const QString& name) {
    const QString path = work.filePath(name);
    if (!QDir().mkpath(path))
        throw Failure(QStringLiteral("Could not create the temporary folder %1.").arg(path));
    return path;
}

// A document may link to a stylesheet, images or frames anywhere: LibreOffice must fetch none of
// them. The tool runs in a network namespace of its own (see leaveTheNetwork), and where the kernel
// allows none, these settings of the run's profile hold alone: linked images are refused and
// every remote address goes to a proxy on the loopback's discard port, which LibreOffice does not
// even try.
void writeProfileSettings(const QTemporaryDir& work) {
    const QString folder = makeFolder(work, QStringLiteral("profile/user"));
    QSaveFile settings(QDir(folder).filePath(QStringLiteral("registrymodifications.xcu")));
    QByteArray items;
    const auto item = [&items](const char* path, const char* name, const char* value) {
        items += QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name +
                 "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
    };
    item("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true");
    item("/org.openoffice.Inet/Settings", "ooInetProxyType", "2");
    item("/org.openoffice.Inet/Settings", "ooInetNoProxy", "");
    for (const char* scheme : {"HTTP", "HTTPS", "FTP"}) {
        item("/org.openoffice.Inet/Settings", (QByteArray("ooInet") + scheme + "ProxyName").constData(),
             "127.0.0.1");
        item("/org.openoffice.Inet/Settings", (QByteArray("ooInet") + scheme + "ProxyPort").constData(), "9");
    }
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
                           items + "</oor:items>\n";
    if (!settings.open(QIODevice::WriteOnly) || settings.write(xml) != xml.size() || !settings.commit())
        throw Failure(QStringLiteral("Could not prepare LibreOffice's settings: %1").arg(settings.errorString()));
}

// Starts the process group LibreOffice runs in, ended once this tool is gone, however it went:
// returned, failed or killed from outside, SIGKILL included. The group's first member is a guard
// that waits on a pipe whose writing end only this tool holds; it exists before LibreOffice starts,
// so no moment leaves LibreOffice unwatched, and it keeps the group's number from being reused.
pid_t startGuardedGroup() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Failure(QStringLiteral("Could not watch LibreOffice: %1").arg(qt_error_string(errno)));
    const pid_t guard = ::fork();
    if (guard == 0) {
        ::close(ends[1]);
        const int nothing = ::open("/dev/null", O_RDWR);
        for (int stream = 0; stream < 3; ++stream)
            ::dup2(nothing, stream);
        ::setpgid(0, 0);
        char byte;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::kill(0, SIGKILL);
        ::_exit(0);
    }
    ::close(ends[0]);
    if (guard < 0) {
        ::close(ends[1]);
        throw Failure(QStringLiteral("Could not watch LibreOffice: %1").arg(qt_error_string(errno)));
    }
    // Set from both sides, so that the group exists whichever of the two runs first.
    ::setpgid(guard, guard);
    // The writing end stays open until this process ends.
    return guard;
}

// Unbuffered, so that a full disk fails a write here rather than a flush inside commit(), which
// would still put the short file in place.
void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile output(path);
    int error = 0;
    bool written = output.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (written && output.write(bytes) != bytes.size()) {
        error = errno;
        written = false;
        output.cancelWriting();
    }
    if (written && !output.commit()) {
        error = errno;
        written = false;
    }
    if (!written)
        throw Failure(QStringLiteral("Could not write %1: %2")
                          .arg(quoted(path),
                               error == ENOSPC ? QStringLiteral("the disk is full") : output.errorString()));
}

// What LibreOffice reads: a link to the source under a plain name, so that neither the name nor
// the folder of the source can change what LibreOffice does or where it writes, and the filter
// that must read it (none: LibreOffice's detection). Plain text becomes a flat document first.
struct OfficeInput {
    QString path;
    QString filter;
};

OfficeInput prepareInput(const Request& request, const QTemporaryDir& work) {
    const QFileInfo source(request.source);
    const QDir folder(makeFolder(work, QStringLiteral("in")));
    if (request.plainTextSource) {
        QFile text(source.absoluteFilePath());
        if (!text.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("Could not read %1.").arg(quoted(request.source)));
        const QString flat = folder.filePath(QStringLiteral("document.fodt"));
        writeWhole(flat, FlatDocument::fromPlainText(QString::fromUtf8(text.readAll())));
        return {flat, kFlatFilter};
    }
    const QString extension = source.suffix().toLower();
    const QString input = folder.filePath(extension.isEmpty() ? QStringLiteral("document")
                                                              : QStringLiteral("document.") + extension);
    if (!QFile::link(source.absoluteFilePath(), input))
        throw Failure(QStringLiteral("Could not read %1.").arg(quoted(request.source)));
    return {input, importFilter(extension)};
}

// One run of LibreOffice, converting the input into the format in a folder of its own. Returns
// the result's path. `source` names the user's document in messages.
QString runLibreOffice(const OfficeInput& input, const OutputFormat& format, const QString& source,
                       const QTemporaryDir& work) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        throw Failure(QStringLiteral("LibreOffice is not installed (the command soffice was not found). "
                                     "Install the package libreoffice-writer-nogui."));
    const QString outputFolder = makeFolder(work, QStringLiteral("out-") + format.extension);
    // Each conversion has a profile of its own: conversions may run side by side.
    QStringList arguments{
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath("profile")).toString(),
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo")};
    if (!input.filter.isEmpty())
        arguments << QStringLiteral("--infilter=") + input.filter;
    arguments << QStringLiteral("--convert-to") << format.filter << QStringLiteral("--outdir") << outputFolder
              << input.path;

    // A group apart from this tool, so that a hung conversion is ended with every process it started.
    const pid_t group = startGuardedGroup();
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.setChildProcessModifier([group] { ::setpgid(0, group); });
    office.start(soffice, arguments);
    if (!office.waitForStarted())
        throw Failure(QStringLiteral("Could not start LibreOffice: %1").arg(office.errorString()));
    if (!office.waitForFinished(std::chrono::milliseconds(kConversionTimeout).count())) {
        ::kill(-group, SIGKILL);
        office.waitForFinished();
        throw Failure(QStringLiteral("LibreOffice did not finish converting %1 within %2 minutes.")
                          .arg(quoted(source))
                          .arg(std::chrono::duration_cast<std::chrono::minutes>(kConversionTimeout).count()));
    }
    // LibreOffice exits with 0 also when it converted nothing: the output file is the answer.
    const QString result =
        QDir(outputFolder)
            .filePath(QFileInfo(input.path).completeBaseName() + QLatin1Char('.') + format.extension);
    if (!QFileInfo::exists(result))
        throw Failure(QStringLiteral("LibreOffice could not read %1.").arg(quoted(source)));
    return result;
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Could not read LibreOffice's output: %1").arg(file.errorString()));
    return file.readAll();
}

// LibreOffice's text export writes a line break inside a paragraph as a line end, as it ends the
// paragraph itself: a first pass to a flat document marks each line break as U+2028, which the
// text export then keeps, as textutil writes them.
QByteArray plainText(const OfficeInput& input, const QString& source, const QTemporaryDir& work) {
    const QString flat = runLibreOffice(input, flatFormat(), source, work);
    const QString marked =
        QDir(makeFolder(work, QStringLiteral("marked"))).filePath(QStringLiteral("document.fodt"));
    writeWhole(marked, FlatDocument::withMarkedLineBreaks(readWhole(flat)));
    QByteArray bytes = readWhole(runLibreOffice({marked, kFlatFilter}, textFormat(), source, work));
    // LibreOffice ends every paragraph with a line feed, the last one too, and closes a document
    // whose last block is a table or a rule with an empty paragraph.
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

void convert(const Request& request) {
    const QFileInfo source(request.source);
    if (!source.isFile())
        throw Failure(QStringLiteral("%1 does not exist or is not a file.").arg(quoted(request.source)));
    if (!source.isReadable())
        throw Failure(QStringLiteral("%1 cannot be read.").arg(quoted(request.source)));
    const QTemporaryDir work;
    if (!work.isValid())
        throw Failure(QStringLiteral("Could not create a temporary folder: %1").arg(work.errorString()));

    writeProfileSettings(work);
    const OfficeInput input = prepareInput(request, work);
    writeWhole(request.output, request.format.name == QLatin1String("txt")
                                   ? plainText(input, request.source, work)
                                   : readWhole(runLibreOffice(input, request.format, request.source, work)));
}

// Leaves the network for a namespace of its own whose only interface, the loopback, is down:
// nothing this tool starts can reach any address, 127.0.0.1 included. Without privileges this
// needs a user namespace too, in which the user stays who they are. Must run before any thread
// exists. Where the kernel refuses both, the profile's settings stand alone.
void leaveTheNetwork() {
    if (::unshare(CLONE_NEWNET) == 0)
        return;
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return;
    const auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            static_cast<void>(::write(fd, text.data(), text.size()));
            ::close(fd);
        }
    };
    put("/proc/self/setgroups", "deny");
    put("/proc/self/uid_map", uid + ' ' + uid + " 1");
    put("/proc/self/gid_map", gid + ' ' + gid + " 1");
}

} // namespace

int main(int argc, char* argv[]) {
    leaveTheNetwork();
    QCoreApplication application(argc, argv);
    try {
        convert(parse(application.arguments().mid(1)));
    } catch (const Failure& failure) {
        QTextStream(stderr) << failure.message() << '\n';
        return 1;
    }
    return 0;
}
