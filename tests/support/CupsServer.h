#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private print server for tests and benchmarks: its own configuration, spool, state and log
// folders under a temporary folder, listening only on a Unix socket there, reached through
// CUPS_SERVER (set by the constructor, before anything in the process asks the server's
// library for its server). As root the server drops to its default user for the programs it
// runs; as an ordinary user it runs as that user. The server is stopped when this object goes,
// and also when the process that started it dies.
class CupsServer {
public:
    // keepDocuments: the server keeps each job's document in its spool after printing.
    explicit CupsServer(bool keepDocuments = true);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Starts the server and waits until it answers; false, with the reason in error(), when
    // it does not. Starting a running server does nothing.
    bool start();
    // Stops the server and waits until it has gone.
    void stop();
    // The largest request the server takes, in bytes, 0 for any (the default); a running server
    // is restarted with it.
    bool setMaxRequestSize(qint64 bytes);
    bool isRunning() const { return daemon_.state() != QProcess::NotRunning; }
    QString socketPath() const { return socket_; }
    QString error() const { return error_; }

    // Runs one of the server's administration programs (lpadmin, cupsreject, cupsaccept...)
    // against this server; false, with its output in error(), when it fails.
    bool admin(const QString& program, const QStringList& arguments);
    // A queue that accepts jobs and prints them to nowhere; the server keeps what it took.
    bool addQueue(const QString& name);

    // The ids of the jobs the server knows for `queue`, in any state, in order.
    QList<int> jobIds(const QString& queue) const;
    // Those of them that are not in `before`.
    QList<int> jobsSince(const QString& queue, const QList<int>& before) const;
    // The named attributes of a job as text (several values joined by ","); a missing
    // attribute is absent from the map.
    QMap<QString, QString> jobAttributes(int jobId, const QStringList& names) const;
    // Waits until the job is completed, cancelled or aborted; its final "job-state" name.
    QString waitForJobEnd(int jobId) const;
    // The document of a job as the server received it.
    QByteArray jobDocument(int jobId) const;
    // The document of the one job made for `queue` since `before`, once the server has printed
    // it; empty when no job, or more than one, was made, or it did not print.
    QByteArray printedDocument(const QString& queue, const QList<int>& before) const;

    // The server's error log, for a failure's explanation.
    QString log() const;

private:
    // A new connection to the server, or null.
    struct _http_s* connect() const;
    QString path(const QString& name) const { return root_.filePath(name); }
    void writeConfiguration();

    QTemporaryDir root_;
    QString socket_;
    QProcess daemon_;
    QString error_;
    bool keepDocuments_;
    qint64 maxRequestBytes_ = 0;
};
