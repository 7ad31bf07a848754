#pragma once

#include "FileNameDialog.h"
#include "MemoAppender.h"
#include "ResultsGrid.h"
#include "SafeFileWriter.h"
#include "Selection.h"
#include "SelectionFileReader.h"

#include <QString>

#include <cstddef>

namespace numbrel {

// The filter label both dialogs show.
inline const QString kSelectionFileFilter = QStringLiteral("Text files (*.txt)");

// The Save command: asks for a file name in `startDir` and writes the selection file.
// A cancelled dialog does nothing. Failures are thrown as NumbrelError.
void AskAndWriteSelectionFile(FileNameDialog& dialog, const QString& startDir,
                              const SelectionNumbers& numberList, const ResultsGrid& grid);

// The Open command: asks for a file name in `startDir`, adds the file's first line to the
// memo and writes its row lines into grid rows 1, 2, ... without changing the row count.
void AskAndReadSelectionFile(FileNameDialog& dialog, const QString& startDir, MemoAppender& memo,
                             ResultsGrid& grid);

// Writes the selection line and grid rows 1 to row count - 1, each line ended by CR LF.
// The file is saved as SaveFileSafely does: on failure an earlier file stays as it was, and on
// success only its content has changed.
void WriteSelectionFile(const QString& path, const SelectionNumbers& numberList,
                        const ResultsGrid& grid);

// Reads a selection file as Open does. The path is followed as Save follows it (LocateFile). A
// regular file is read once no Save of it is under way: it waits for one up to
// `waitMilliseconds` (as long as a Save waits for another), and while it reads, no Save begins,
// so what it reads is the whole earlier content or the whole new one; when the wait runs out
// it reads nothing ("The file is being saved by another program"). A failure to open the file
// changes nothing; a later failure keeps what was already put into the memo and the grid.
void ReadSelectionFile(const QString& path, MemoAppender& memo, ResultsGrid& grid,
                       int waitMilliseconds = kSaveWaitMilliseconds);

} // namespace numbrel
