/*
 * Words the outcome of a save and throws it, so that unwinding releases the caller's handles and
 * side files. Texts of failure go through FailSave as a NumbrelError; a finished save that found
 * older copies ends in SavedWithNotice instead.
 */
#include "SaveFailures.h"

#include "FileErrors.h"
#include "NumbrelError.h"

#include <QStringList>

namespace numbrel {

// The header's extern declarations give these constants external linkage; without that include,
// const would keep them local to this file.
const QString kCannotCopyText =
    QStringLiteral("The file cannot be read, so no copy of it could be kept while it is written "
                   "again; it was left unchanged");
const QString kBeingSavedText =
    QStringLiteral("The file is being saved by another program; it was left unchanged");
const QString kBeingReadText =
    QStringLiteral("The file is being read by another program; it was left unchanged");
const QString kOpenWhileSavedText =
    QStringLiteral("The file is being saved by another program; nothing was read from it");

void FailSave(const QString& text) {
    throw NumbrelError(text);
}

// The claim is not checked here: once WriteOverEarlier has begun, AfterFailedWrite has to word the
// failure.
void FailUnchanged(int error) {
    FailSave(QStringLiteral("%1; the file was left unchanged").arg(FileErrorText(error)));
}

void FailTooLargeToCopy(int noRoom) {
    QString text =
        QStringLiteral("No copy of the file could be kept beside it or in the cache folder, and it "
                       "is too large to keep a copy of it in memory while it is written again; it "
                       "was left unchanged");
    if (noRoom != 0) {
        // After the system's text, which says why no copy fitted on the disk.
        text[0] = text[0].toLower();
        text = QStringLiteral("%1; %2").arg(FileErrorText(noRoom), text);
    }
    FailSave(text);
}

void FailClosing(int error) {
    FailSave(
        QStringLiteral("%1 on closing the file, after its new content had been written in full")
            .arg(FileErrorText(error)));
}

void FailCopyLeft(int removeError, const QString& copyPath) {
    // One arg call fills both places: with chained calls, a "%1" inside the first text would be
    // replaced by the second.
    FailSave(QStringLiteral("The file was saved, but the copy of its earlier content could not "
                            "be removed (%1); it is left in %2")
                 .arg(FileErrorText(removeError), copyPath));
}

void NoteCopiesFound(const QString& beside, const QString& inCache) {
    QStringList found;
    if (!beside.isEmpty())
        found << QStringLiteral("%1 was already beside it, from an earlier save that did not "
                                "finish or put there by hand, and is left as it was")
                     .arg(beside);
    if (!inCache.isEmpty())
        found << QStringLiteral("its content from before an earlier save that did not finish is "
                                "in %1, left as it was")
                     .arg(inCache);
    // With nothing found this returns normally; with both found, the notice reads "The file was
    // saved; ...; ...". Throwing skips whatever follows, so the save must be complete before the
    // call.
    if (found.isEmpty()) return;
    throw SavedWithNotice(QStringLiteral("The file was saved; ") +
                          found.join(QStringLiteral("; ")));
}

} // namespace numbrel
