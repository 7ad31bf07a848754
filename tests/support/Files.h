#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A file's whole content, or "<unreadable>" when it cannot be read.
QByteArray fileBytes(const QString& path);

// Makes `bytes` the whole content of the file; false when that failed.
bool writeBytes(const QString& path, const QByteArray& bytes);

// Every entry of a folder, hidden ones and special files included, sorted by name.
QStringList folderEntries(const QString& path);
