#include "ResultsGrid.h"

#include "NumbrelError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace numbrel {

namespace {

// Zero-filled memory of a fixed size, owned from the moment the mapping succeeded: a failed
// mapping throws std::bad_alloc and leaves nothing to give back.
class ZeroedPages {
public:
    ZeroedPages() = default;
    // On Linux fresh anonymous pages are zero without being touched, so memory that is never
    // written costs nothing; huge pages cut the page faults of a 49-number run by a factor
    // of 512, but cost 2 MB even for a grid of a few rows.
    ZeroedPages(std::size_t bytes, bool hugePages) {
#ifdef __linux__
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (hugePages) madvise(p, bytes, MADV_HUGEPAGE);
#else
        (void)hugePages;
        void* p = std::calloc(bytes, 1);
        if (!p) throw std::bad_alloc();
#endif
        data_ = p;
        bytes_ = bytes;
    }
    ~ZeroedPages() {
        release();
    }
    ZeroedPages(ZeroedPages&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    ZeroedPages& operator=(ZeroedPages&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }

    void* data() const {
        return data_;
    }

    // Makes the memory read as zero again and gives its pages back, keeping the mapping.
    void discard() {
        if (!data_) return;
#ifdef __linux__
        if (madvise(data_, bytes_, MADV_DONTNEED) == 0) return;
#endif
        std::memset(data_, 0, bytes_);
    }

private:
    void release() {
        if (!data_) return;
#ifdef __linux__
        munmap(data_, bytes_);
#else
        std::free(data_);
#endif
        data_ = nullptr;
        bytes_ = 0;
    }

    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

// Bytes that grow at their end. On Linux the memory is mapped and grown by the kernel, which
// moves the pages instead of copying them, and the room beyond the bytes in use is never
// touched, so it costs address space only: what is resident is what is held.
class ByteArena {
public:
    ByteArena() = default;
    ~ByteArena() { release(); }
    ByteArena(ByteArena&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ByteArena& operator=(ByteArena&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Makes room for `bytes` in all. Throws std::bad_alloc, changing nothing.
    void reserve(std::size_t bytes) {
        if (bytes <= capacity_) return;
        const std::size_t page = 4096;
        const std::size_t capacity = (std::max(bytes, capacity_ * 2) + page - 1) / page * page;
#ifdef __linux__
        void* p = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                        : mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#else
        void* p = std::realloc(data_, capacity);
        if (!p) throw std::bad_alloc();
#endif
        data_ = static_cast<char*>(p);
        capacity_ = capacity;
    }
    // Bytes added are left for the caller to write.
    void resize(std::size_t bytes) {
        reserve(bytes);
        size_ = bytes;
    }
    void append(const char* from, const char* to) {
        const std::size_t start = size_;
        resize(size_ + static_cast<std::size_t>(to - from));
        if (to != from) std::memcpy(data_ + start, from, static_cast<std::size_t>(to - from));
    }

private:
    void release() {
        if (!data_) return;
#ifdef __linux__
        munmap(data_, capacity_);
#else
        std::free(data_);
#endif
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

constexpr std::uint8_t kNotANumber = 0xFF;

// The code of "0" to "99" in their canonical spelling, 0 for empty text, kNotANumber for any
// other text ("07" keeps its exact text).
std::uint8_t encodeNumberText(std::string_view text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty()) return 0;
    if (text.size() > 2 || !digit(text[0])) return kNotANumber;
    if (text.size() == 1) return static_cast<std::uint8_t>(1 + (text[0] - '0'));
    if (text[0] == '0' || !digit(text[1])) return kNotANumber;
    return static_cast<std::uint8_t>(1 + (text[0] - '0') * 10 + (text[1] - '0'));
}

// A row's texts are kept as, for each text column in column order, the text's length in
// seven-bit groups (low first, the top bit set on all but the last) and then its bytes.
std::size_t lengthBytes(std::size_t length) {
    std::size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

char* putLength(char* p, std::size_t length) {
    while (length >= 0x80) {
        *p++ = static_cast<char>(0x80 | (length & 0x7F));
        length >>= 7;
    }
    *p++ = static_cast<char>(length);
    return p;
}

const char* getLength(const char* p, std::size_t& length) {
    length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return p;
    }
}

QString capacityMessage(std::size_t capacity) {
    return QStringLiteral("The results grid cannot hold more than %1 bytes of text")
        .arg(static_cast<qulonglong>(capacity));
}

} // namespace

struct ResultsGrid::Chunk {
    // The chunk's sizes follow from its row count alone.
    static constexpr std::size_t kCodeBytes = std::size_t{kColumns} << kChunkShift;
    static constexpr std::size_t kRecordTableBytes = sizeof(std::uint32_t) << kChunkShift;
    // Text no longer in use is dropped from the arena once there is more of it than this
    // and than the text in use.
    static constexpr std::size_t kCompactAfterBytes = std::size_t{1} << 20;

    explicit Chunk(ZeroedPages codePages)
        : codePages(std::move(codePages)),
          codes(static_cast<std::uint8_t*>(this->codePages.data())) {}

    // The row's texts in the arena, or nullptr when none of its cells holds text.
    const char* record(int index) const {
        return records && records[index] ? arena.data() + records[index] : nullptr;
    }

    // Calls visit(column, text) for each text cell of the row at `index`, in column order;
    // gives the end of the row's texts in the arena.
    template <class Visit> const char* visitTexts(int index, Visit&& visit) const {
        const std::uint8_t* rowCodes = codes + static_cast<std::size_t>(index) * kColumns;
        const char* p = record(index);
        for (int column = 0; column < kColumns; ++column) {
            if (rowCodes[column] != kSideText) continue;
            std::size_t length = 0;
            p = getLength(p, length);
            visit(column, std::string_view(p, length));
            p += length;
        }
        return p;
    }

    // Forgets the texts of the row at `index` (its codes are left to the caller).
    void dropRecord(int index) {
        if (!records || !records[index]) return;
        std::size_t text = 0;
        const char* end = visitTexts(index, [&](int, std::string_view t) { text += t.size(); });
        const char* start = record(index);
        liveRecordBytes -= static_cast<std::size_t>(end - start);
        textBytes -= text;
        if (end == arena.data() + arena.size()) arena.resize(records[index]); // the last one
        records[index] = 0;
    }

    std::size_t garbageBytes() const {
        return arena.empty() ? 0 : arena.size() - 1 - liveRecordBytes;
    }

    // Copies the texts in use into a fresh arena. Throws std::bad_alloc, changing nothing.
    void compact() {
        ByteArena fresh;
        fresh.resize(1);
        fresh.reserve(1 + liveRecordBytes);
        for (int index = 0; index < kChunkRows; ++index) {
            if (!records[index]) continue;
            const char* start = record(index);
            const char* end = visitTexts(index, [](int, std::string_view) {});
            records[index] = static_cast<std::uint32_t>(fresh.size());
            fresh.append(start, end);
        }
        arena = std::move(fresh);
    }

    void tidy() {
        if (!records) return;
        if (liveRecordBytes == 0) {
            // No text left: the arena goes, and so do the table's pages, which all read zero
            // now; its mapping stays for the next text.
            if (!arena.empty()) {
                arena = ByteArena();
                recordPages.discard();
            }
        } else if (garbageBytes() > std::max(liveRecordBytes, kCompactAfterBytes)) {
            try {
                compact();
            } catch (const std::bad_alloc&) {
                // The garbage stays until a later write tries again.
            }
        }
    }

    ZeroedPages codePages;
    std::uint8_t* codes; // kColumns per row
    ZeroedPages recordPages;
    // Per row: where its texts begin in the arena, 0 for a row without text. Made with the
    // chunk's first text cell; only the pages of rows that hold text are ever touched.
    std::uint32_t* records = nullptr;
    ByteArena arena; // byte 0 is never used, so offset 0 can mean "none"
    std::size_t liveRecordBytes = 0;
    std::size_t textBytes = 0;
    bool dirty = false; // some cell may be non-empty
};

ResultsGrid::ResultsGrid(int rowCount, std::size_t textCapacity)
    : textCapacity_(std::min(textCapacity, kTextCapacity)) {
    setRowCount(rowCount);
}

ResultsGrid::~ResultsGrid() = default;

void ResultsGrid::setRowCount(int count) {
    if (count < 1) count = 1;
    if (count > kCapacity)
        throw NumbrelError(
            QStringLiteral("The results grid cannot hold more than %1 rows").arg(kCapacity));
    if (count < rowCount_) {
        // Hidden rows keep their text; chunks beyond the count that hold nothing can go.
        for (std::size_t i = chunks_.size(); i-- > 0;) {
            if ((static_cast<std::int64_t>(i) << kChunkShift) < count) break;
            if (chunks_[i] && !chunks_[i]->dirty) chunks_[i].reset();
        }
    }
    rowCount_ = count;
    ++revision_;
}

ResultsGrid::Chunk* ResultsGrid::findChunk(int row) const {
    const std::size_t index = static_cast<std::size_t>(row) >> kChunkShift;
    if (row < 0 || index >= chunks_.size()) return nullptr;
    return chunks_[index].get();
}

ResultsGrid::Chunk& ResultsGrid::writableChunk(int row) {
    const std::size_t index = static_cast<std::size_t>(row) >> kChunkShift;
    if (index >= chunks_.size()) chunks_.resize(index + 1);
    ChunkPtr& chunk = chunks_[index];
    if (!chunk) chunk = std::make_unique<Chunk>(ZeroedPages(Chunk::kCodeBytes, index > 0));
    chunk->dirty = true;
    return *chunk;
}

void ResultsGrid::checkWritable(int column, int row) const {
    if (column < 0 || column >= kColumns)
        throw std::out_of_range("results grid column out of range");
    if (row < 0) throw std::out_of_range("results grid row out of range");
    if (row >= kCapacity)
        throw NumbrelError(
            QStringLiteral("The results grid cannot hold more than %1 rows").arg(kCapacity));
}

QString ResultsGrid::cell(int column, int row) const {
    if (column < 0 || column >= kColumns) return {};
    const Chunk* chunk = findChunk(row);
    if (!chunk) return {};
    const int index = row & (kChunkRows - 1);
    const std::uint8_t code = chunk->codes[static_cast<std::size_t>(index) * kColumns + column];
    if (code == kEmpty) return {};
    if (code != kSideText) return QString::number(code - 1);
    QString text;
    chunk->visitTexts(index, [&](int textColumn, std::string_view t) {
        if (textColumn == column)
            text = QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    });
    return text;
}

bool ResultsGrid::writeRow(int row, const std::uint8_t* codes, const RowTexts& texts) {
    const int index = row & (kChunkRows - 1);
    std::size_t newText = 0;
    std::size_t newRecord = 0;
    for (int column = 0; column < kColumns; ++column) {
        if (codes[column] != kSideText) continue;
        const std::size_t length = texts[static_cast<std::size_t>(column)].size();
        newText += length;
        newRecord += lengthBytes(length) + length;
    }
    Chunk* existing = findChunk(row);
    std::size_t oldText = 0;
    if (existing && existing->record(index))
        existing->visitTexts(index, [&](int, std::string_view t) { oldText += t.size(); });
    if (newText > textCapacity_ || textBytes_ - oldText > textCapacity_ - newText) return false;
    if (!existing && newRecord == 0 &&
        std::all_of(codes, codes + kColumns, [](std::uint8_t c) { return c == kEmpty; }))
        return true; // nothing to write into a chunk that does not exist yet

    Chunk& chunk = writableChunk(row);
    if (newRecord > 0) {
        // Everything that can fail comes first, so a failure leaves the row as it was.
        if (!chunk.records) {
            chunk.recordPages = ZeroedPages(Chunk::kRecordTableBytes, false);
            chunk.records = static_cast<std::uint32_t*>(chunk.recordPages.data());
        }
        const std::size_t room = std::numeric_limits<std::uint32_t>::max();
        if (chunk.arena.size() + newRecord > room) chunk.compact();
        if (chunk.arena.size() + newRecord > room) throw std::bad_alloc();
        chunk.arena.reserve(std::max<std::size_t>(chunk.arena.size(), 1) + newRecord);
        chunk.dropRecord(index);
        if (chunk.arena.empty()) chunk.arena.resize(1);
        const std::size_t start = chunk.arena.size();
        chunk.arena.resize(start + newRecord);
        char* p = chunk.arena.data() + start;
        for (int column = 0; column < kColumns; ++column) {
            if (codes[column] != kSideText) continue;
            const std::string_view text = texts[static_cast<std::size_t>(column)];
            p = putLength(p, text.size());
            if (!text.empty()) std::memcpy(p, text.data(), text.size());
            p += text.size();
        }
        chunk.records[index] = static_cast<std::uint32_t>(start);
        chunk.liveRecordBytes += newRecord;
        chunk.textBytes += newText;
    } else {
        chunk.dropRecord(index);
    }
    std::memcpy(chunk.codes + static_cast<std::size_t>(index) * kColumns, codes, kColumns);
    textBytes_ = textBytes_ - oldText + newText;
    chunk.tidy();
    return true;
}

void ResultsGrid::setCell(int column, int row, const QString& text) {
    checkWritable(column, row);
    ++revision_;
    const QByteArray bytes = text.toLatin1();
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::uint8_t code = encodeNumberText(view);
    Chunk* chunk = findChunk(row);
    if (!chunk && code == kEmpty) return; // leaves the chunk unallocated
    const int index = row & (kChunkRows - 1);
    if (code != kNotANumber && !(chunk && chunk->record(index))) {
        // No text in the row before or after: the code alone changes.
        writableChunk(row).codes[static_cast<std::size_t>(index) * kColumns + column] = code;
        return;
    }
    // The row's other texts are copied out, as writing the row moves them.
    std::uint8_t codes[kColumns] = {};
    std::string kept[kColumns];
    if (chunk) {
        std::memcpy(codes, chunk->codes + static_cast<std::size_t>(index) * kColumns, kColumns);
        chunk->visitTexts(index, [&](int textColumn, std::string_view t) {
            kept[textColumn].assign(t.data(), t.size());
        });
    }
    codes[column] = code;
    RowTexts texts;
    for (int k = 0; k < kColumns; ++k)
        texts[static_cast<std::size_t>(k)] = kept[k];
    texts[static_cast<std::size_t>(column)] = view;
    if (!writeRow(row, codes, texts)) throw NumbrelError(capacityMessage(textCapacity_));
}

void ResultsGrid::setRowNumbers(int row, const CombinationRow& values) {
    checkWritable(0, row);
    ++revision_;
    Chunk& chunk = writableChunk(row);
    const int index = row & (kChunkRows - 1);
    std::uint8_t codes[kColumns];
    bool allCoded = true;
    for (int column = 0; column < kColumns; ++column) {
        const std::int32_t value = values[static_cast<std::size_t>(column)];
        allCoded = allCoded && static_cast<std::uint32_t>(value) <= 99;
        codes[column] = static_cast<std::uint8_t>(value + 1);
    }
    if (allCoded && !chunk.record(index)) {
        // The common case of a run: no text to displace, every value a code.
        std::memcpy(chunk.codes + static_cast<std::size_t>(index) * kColumns, codes, kColumns);
        return;
    }
    std::string numbers[kColumns];
    RowTexts texts;
    for (int column = 0; column < kColumns; ++column) {
        const std::int32_t value = values[static_cast<std::size_t>(column)];
        if (static_cast<std::uint32_t>(value) > 99) {
            codes[column] = kSideText;
            numbers[column] = std::to_string(value);
            texts[static_cast<std::size_t>(column)] = numbers[column];
        }
    }
    if (!writeRow(row, codes, texts)) throw NumbrelError(capacityMessage(textCapacity_));
}

bool ResultsGrid::setRowTexts(int row, const RowTexts& texts) {
    checkWritable(0, row);
    ++revision_;
    std::uint8_t codes[kColumns];
    bool anyText = false;
    for (int column = 0; column < kColumns; ++column) {
        codes[column] = encodeNumberText(texts[static_cast<std::size_t>(column)]);
        anyText = anyText || codes[column] == kSideText;
    }
    Chunk* chunk = findChunk(row);
    const int index = row & (kChunkRows - 1);
    if (!anyText && chunk && !chunk->record(index)) {
        std::memcpy(chunk->codes + static_cast<std::size_t>(index) * kColumns, codes, kColumns);
        chunk->dirty = true;
        return true;
    }
    return writeRow(row, codes, texts);
}

void ResultsGrid::clearRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kCapacity);
    if (first >= last) return;
    ++revision_;
    for (int row = first; row < last;) {
        const std::size_t index = static_cast<std::size_t>(row) >> kChunkShift;
        const int chunkStart = static_cast<int>(index << kChunkShift);
        const int chunkEnd = chunkStart + kChunkRows;
        const int stop = std::min(last, chunkEnd);
        if (index >= chunks_.size()) break;
        if (Chunk* chunk = chunks_[index].get()) {
            if (row == chunkStart && stop == chunkEnd) {
                // A whole chunk cleared: its memory goes back.
                textBytes_ -= chunk->textBytes;
                chunks_[index].reset();
            } else {
                if (chunk->liveRecordBytes > 0) {
                    const std::size_t before = chunk->textBytes;
                    for (int r = row; r < stop; ++r)
                        chunk->dropRecord(r - chunkStart);
                    textBytes_ -= before - chunk->textBytes;
                }
                std::memset(chunk->codes + static_cast<std::size_t>(row - chunkStart) * kColumns,
                            kEmpty, static_cast<std::size_t>(stop - row) * kColumns);
                chunk->tidy();
            }
        }
        row = stop;
    }
}

void ResultsGrid::appendRowText(int row, QByteArray& out) const {
    // Built in a small buffer and appended once: Save and Print call this per row, up to
    // fourteen million times.
    const Chunk* chunk = findChunk(row);
    const int index = row & (kChunkRows - 1);
    const std::uint8_t* codes =
        chunk ? chunk->codes + static_cast<std::size_t>(index) * kColumns : nullptr;
    const char* record = chunk ? chunk->record(index) : nullptr;
    char text[3 * kColumns];
    int length = 0;
    for (int column = 0; column < kColumns; ++column) {
        const std::uint8_t code = codes ? codes[column] : kEmpty;
        if (code == kSideText) {
            out.append(text, length);
            length = 0;
            std::size_t bytes = 0;
            record = getLength(record, bytes);
            out.append(record, static_cast<qsizetype>(bytes));
            record += bytes;
        } else if (code != kEmpty) {
            const int value = code - 1;
            if (value >= 10) text[length++] = static_cast<char>('0' + value / 10);
            text[length++] = static_cast<char>('0' + value % 10);
        }
        text[length++] = ',';
    }
    out.append(text, length);
}

QString ResultsGrid::rowText(int row) const {
    QByteArray bytes;
    appendRowText(row, bytes);
    return QString::fromLatin1(bytes);
}

} // namespace numbrel
