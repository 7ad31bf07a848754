/*
 * Pipes the PDF bytes through a command-line tool and shapes what it prints: pdfLines() builds on
 * pdfPages(), which builds on pdfText(). A tool that does not start, times out or exits with an
 * error gives an empty string, which ends up as an empty list or map.
 */
#include "PdfReader.h"

#include <QProcess>

namespace {

// What `program` writes for the document given on its standard input.
QString toolOutput(const QString& program, QStringList arguments, const QByteArray& pdf) {
    QProcess process;
    // For pdfinfo this "-" is the input; for pdftotext it is the output, since the caller's own
    // "-" already names the input.
    arguments << QStringLiteral("-");
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) return {};
    process.write(pdf);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QString pdfText(const QByteArray& pdf) {
    return toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-")},
                      pdf);
}

QList<QStringList> pdfPages(const QByteArray& pdf) {
    QString text = pdfText(pdf);
    if (text.isEmpty()) return {};
    // Without this, "a\fb\f" would split into three pages, the last one empty.
    if (text.endsWith(QLatin1Char('\f'))) text.chop(1);
    QList<QStringList> pages;
    for (const QString& page : text.split(QLatin1Char('\f'))) {
        QStringList lines;
        for (const QString& line : page.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                lines << line.normalized(QString::NormalizationForm_KC).simplified();
        pages << lines;
    }
    return pages;
}

QStringList pdfLines(const QByteArray& pdf) {
    QStringList all;
    for (const QStringList& page : pdfPages(pdf))
        all += page;
    return all;
}

QMap<QString, QString> pdfInfo(const QByteArray& pdf) {
    QMap<QString, QString> info;
    const QString text = toolOutput(QStringLiteral("pdfinfo"), {}, pdf);
    // The first colon splits, so a value such as "10:30" stays whole; lines without a key are
    // skipped.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (const qsizetype colon = line.indexOf(QLatin1Char(':')); colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    return info;
}
