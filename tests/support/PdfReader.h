#pragma once

// PDF documents read back as text with poppler's pdftotext and pdfinfo. Each takes the
// document's bytes (a file's through fileBytes()) and gives an empty result when it cannot be
// read.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The whole text, laid out as printed, pages ended by form feeds.
QString pdfText(const QByteArray& pdf);

// The lines of each page that are not blank, in compatibility form with their spaces simplified.
QList<QStringList> pdfPages(const QByteArray& pdf);

// The same lines, all pages in one list.
QStringList pdfLines(const QByteArray& pdf);

// The document's information ("Title", "Pages", "Page size"...).
QMap<QString, QString> pdfInfo(const QByteArray& pdf);
