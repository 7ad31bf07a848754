// The selection parser fed arbitrary text.
//
// Input: the first byte is the script (bits 0-1 and 2-3: the answers to the first and second
// Yes/No box; bit 4: "Extra Slow" checked; bits 5-7: how many entries NumberList holds from an
// earlier Start); the rest is the memo's text, one line per "\n" (an empty last line is no line).
//
// Properties: the list never gets more entries than the text has commas, and never a value
// outside 0 to 99; and the boxes, the outcome, the list and the speed boxes are exactly what
// the rules of the selection text give.

#include "FakeRunWindow.h"
#include "FuzzSupport.h"
#include "NumbrelError.h"
#include "SelectionParser.h"

#include <cstddef>
#include <cstdint>

using namespace numbrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned script = data[0];
    const QByteArray text = fuzz::bytesOf(data + 1, size - 1);

    FakeRunWindow window;
    if (!text.isEmpty()) {
        window.lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
        if (window.lines.back().isEmpty()) window.lines.removeLast();
    }
    const bool slowAtStart = (script & 0x10u) != 0;
    window.slow = slowAtStart;
    window.fast = !slowAtStart;
    window.answers = {fuzz::answerFromBits(script), fuzz::answerFromBits(script >> 2)};
    const std::deque<MessageAnswer> answers = window.answers;

    SelectionNumbers numberList;
    for (unsigned i = 0; i < (script >> 5); ++i)
        numberList.push_back(static_cast<std::int32_t>((i * 37 + 11) % 100));
    const SelectionNumbers before = numberList;

    fuzz::ParseEnd end = fuzz::ParseEnd::GoOn;
    try {
        if (ParseSelection(window, numberList) == ParseOutcome::Stop) end = fuzz::ParseEnd::Stop;
    } catch (const NumbrelError& failure) {
        FUZZ_CHECK(failure.message() == QLatin1String("'' is not a valid integer value"));
        end = fuzz::ParseEnd::ConversionFailure;
    }

    const fuzz::ExpectedParse expected =
        fuzz::ExpectParse(window.lines, slowAtStart, answers, before);

    // The two properties that hold whatever the text: the list keeps its earlier length or
    // gets one entry per comma at most, and holds nothing outside 0 to 99.
    FUZZ_CHECK(numberList.size() == before.size() ||
               static_cast<qsizetype>(numberList.size()) <= text.count(','));
    for (const std::int32_t value : numberList)
        FUZZ_CHECK(value >= 0 && value <= 99);

    // And exactly what the rules give.
    FUZZ_CHECK(end == expected.end);
    FUZZ_CHECK(numberList == expected.numberList);
    QStringList shown;
    for (const FakeRunWindow::Shown& box : window.shown) {
        shown << box.text;
        const bool question = box.text == QLatin1String(messages::kMoreThan30) ||
                              box.text == QLatin1String(messages::kMoreThan20);
        FUZZ_CHECK((box.buttons == MessageButtons::YesNo) == question);
        FUZZ_CHECK((box.kind == MessageKind::Information) ==
                   (box.text == QLatin1String(messages::kMoreThan20)));
    }
    FUZZ_CHECK(shown == expected.messages);
    FUZZ_CHECK(window.fast != window.slow);
    FUZZ_CHECK(window.fast == expected.fastChecked);
    return 0;
}
