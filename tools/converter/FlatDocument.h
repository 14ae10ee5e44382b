#pragma once

#include <QByteArray>
#include <QStringView>

// Plain text as textutil reads and writes it (one paragraph per line, U+2028 where a line breaks
// inside a paragraph) and LibreOffice's flat OpenDocument text, one XML file.
namespace FlatDocument {

// A flat document of one paragraph per line of the text, none added or dropped (a final line
// feed ends the last line and opens no paragraph), with its spaces, tabs and line breaks as they
// stand. Characters that XML cannot carry are left out.
QByteArray fromPlainText(QStringView text);

// The flat document with each line break written as U+2028, which LibreOffice's text export keeps
// where it writes the line break itself as a line end, as it ends a paragraph.
QByteArray withMarkedLineBreaks(const QByteArray& flat);

} // namespace FlatDocument
