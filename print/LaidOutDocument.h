#pragma once

#include "AnonymousFile.h"
#include "FileHandle.h"

#include <QByteArray>
#include <QString>

#include <thread>

namespace numbrel {

// The PDF document the print engine lays the listing out into for a queue of the print server,
// kept in an AnonymousFile until it is handed over, and checked before that.
//
// The engine writes to a file it opens by name and drops every write error, so a temporary
// folder that fills up would leave a cut-off document that looks like any other. So the engine
// writes into a pipe here, and a thread copies what comes out of it into the file with writes
// that are checked, counting what the engine wrote and keeping the end of it.
class LaidOutDocument {
public:
    // Failures are thrown as NumbrelError.
    LaidOutDocument();
    ~LaidOutDocument();
    LaidOutDocument(const LaidOutDocument&) = delete;
    LaidOutDocument& operator=(const LaidOutDocument&) = delete;

    // The name the engine writes the document to.
    QString path() const;
    // Once the engine has ended its job: takes in the rest of what it wrote and checks the
    // document, throwing NumbrelError when it is not whole: when a write into the file failed
    // (with that failure's own text, "I/O error 28" for a full disk), when the file holds less
    // than the engine wrote, or when the document lacks its end marker.
    void finish();
    // The document, to be read back from its start; whole only once finish() has returned.
    int descriptor() const { return file_.descriptor(); }

private:
    void copy(); // the thread's work
    void take(const char* data, std::size_t size);
    void stopCopying();

    AnonymousFile file_;
    FileHandle engineEnd_; // kept open until the engine is done, so that it can open the pipe
    FileHandle copierEnd_;
    FileHandle stop_; // an event that tells the copier the engine is done
    std::thread copier_;
    // The copier's own until it has ended.
    qint64 received_ = 0;
    int failure_ = 0; // the first failed step's error number
    QByteArray end_;  // the last bytes received
};

} // namespace numbrel
