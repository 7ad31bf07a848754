#pragma once

#include "CupsServer.h"
#include "FakePrintDialog.h"
#include "PdfReader.h"

#include <QList>
#include <QPrinter>
#include <QString>

// A private print server with one queue, for the tests that print through the window: the
// print dialog's stand-in chooses the queue, and the test reads back what the queue printed.
class PrintQueue {
public:
    static inline const QString kName = QStringLiteral("numbrel");

    // Starts the server with the queue; false, with the reason in error(), when it cannot.
    bool start() { return server_.start() && server_.addQueue(kName); }
    QString error() const { return server_.error(); }
    // The dialog's stand-in picks the queue.
    static void chooseIn(FakePrintDialog& dialog) {
        dialog.setUp = [](QPrinter& printer) { printer.setPrinterName(kName); };
    }
    QList<int> jobs() const { return server_.jobIds(kName); }
    // The text of the one job printed since `before`; empty when there is none.
    QString printedText(const QList<int>& before) const {
        const QByteArray document = server_.printedDocument(kName, before);
        return document.isEmpty() ? QString() : pdfText(document);
    }

private:
    CupsServer server_;
};
