#include "SelectionFileReader.h"

#include "NumbrelError.h"

#include <QString>

namespace numbrel {

namespace {

constexpr char kCtrlZ = '\x1a';

// The end of the run of ordinary characters starting at p.
const char* runEnd(const char* p, const char* end, bool commaEnds) {
    while (p < end && *p != '\r' && *p != kCtrlZ && !(commaEnds && *p == ','))
        ++p;
    return p;
}

} // namespace

bool SelectionFileReader::feed(std::string_view bytes) {
    if (ended_) return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (afterCr_) {
            afterCr_ = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const char c = *p;
        if (c == '\r') {
            endLine();
            afterCr_ = true;
            ++p;
            continue;
        }
        if (c == kCtrlZ) {
            ended_ = true;
            return false;
        }
        if (!inLine_) beginLine();
        if (lineNumber_ == 1) {
            const char* stop = runEnd(p, end, false);
            take(static_cast<std::size_t>(stop - p));
            firstLine_.append(p, static_cast<std::size_t>(stop - p));
            p = stop;
        } else if (c == ',') {
            take(1);
            if (field_ < ResultsGrid::kColumns) ++field_;
            ++p;
        } else {
            const char* stop = runEnd(p, end, true);
            take(static_cast<std::size_t>(stop - p));
            if (field_ < ResultsGrid::kColumns)
                fields_[field_].append(p, static_cast<std::size_t>(stop - p));
            p = stop;
        }
    }
    return true;
}

void SelectionFileReader::finish() {
    if (inLine_) endLine();
}

void SelectionFileReader::failLongLine() const {
    throw NumbrelError(QStringLiteral("Line %1 of the file is longer than %2 bytes; it and the "
                                      "lines after it were not read")
                           .arg(lineNumber_)
                           .arg(static_cast<qulonglong>(kSelectionMaxLineBytes)));
}

void SelectionFileReader::failTooManyRows() const {
    throw NumbrelError(QStringLiteral("The file has more rows than the results grid can hold; "
                                      "only the first %1 were read")
                           .arg(ResultsGrid::kCapacity - 1));
}

void SelectionFileReader::endLine() {
    if (!inLine_) beginLine(); // an empty line
    inLine_ = false;
    if (lineNumber_ == 1) {
        memo_.appendMemoLine(
            QString::fromLatin1(firstLine_.data(), static_cast<qsizetype>(firstLine_.size())));
        std::string().swap(firstLine_);
    } else {
        storeRow();
    }
}

void SelectionFileReader::storeRow() {
    ResultsGrid::RowTexts texts;
    for (int k = 0; k < ResultsGrid::kColumns; ++k)
        texts[static_cast<std::size_t>(k)] = fields_[k];
    if (!grid_.setRowTexts(targetRow_, texts))
        throw NumbrelError(QStringLiteral("The file has more text than the results grid can hold "
                                          "(%1 bytes); only the first %2 rows were read")
                               .arg(static_cast<qulonglong>(grid_.textCapacity()))
                               .arg(targetRow_ - 1));
    ++targetRow_;
    field_ = 0;
    for (std::string& f : fields_) {
        if (f.capacity() > 4096)
            std::string().swap(f); // a long field's memory goes back at once
        else
            f.clear();
    }
}

} // namespace numbrel
