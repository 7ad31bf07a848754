/*
 * Works out, apart from the program's parser, what a parse must show and leave behind. One pass
 * checks the characters and counts commas, the limits and questions follow, and a second pass
 * converts; a stop before that second pass leaves the earlier list untouched.
 */
#include "FuzzSupport.h"

#include "SelectionParser.h"

namespace fuzz {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

ExpectedParse ExpectParse(const QStringList& lines, bool slowChecked,
                          std::deque<numbrel::MessageAnswer> answers,
                          const numbrel::SelectionNumbers& before) {
    using numbrel::MessageAnswer;
    namespace messages = numbrel::messages;
    ExpectedParse expected;
    expected.fastChecked = !slowChecked;
    expected.numberList = before;
    const auto stop = [&](const char* text) {
        expected.messages << QLatin1String(text);
        expected.end = ParseEnd::Stop;
        return expected;
    };
    const auto ask = [&](const char* text) {
        expected.messages << QLatin1String(text);
        if (answers.empty()) return MessageAnswer::No;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    };

    if (lines.isEmpty()) return stop(messages::kNoNumbers);
    for (const QString& line : lines) {
        for (const QChar c : line) {
            if (c == QLatin1Char(','))
                ++expected.commaCount;
            else if (!isDigit(c))
                return stop(messages::kOnlyDigits);
        }
    }
    if (expected.commaCount > 49) return stop(messages::kUpTo49);
    // Only No stops here: a box closed by its title bar (None) goes on, while below only Yes
    // switches to fast.
    if (expected.commaCount > 30 && ask(messages::kMoreThan30) == MessageAnswer::No) {
        expected.end = ParseEnd::Stop;
        return expected;
    }
    if (expected.commaCount > 20 && slowChecked && ask(messages::kMoreThan20) == MessageAnswer::Yes)
        expected.fastChecked = true;

    // Earlier entries stay until overwritten: with 11,48 before, "5,," stores 5, fails at the
    // second comma and leaves 5,48.
    expected.numberList.resize(static_cast<std::size_t>(expected.commaCount), 0);
    // Kept across lines, so "1" and "2," give 12; digits after the last comma are never stored.
    QString number;
    std::size_t entry = 0;
    for (const QString& line : lines) {
        for (const QChar c : line) {
            if (c == QLatin1Char(',')) {
                if (number.isEmpty()) {
                    expected.end = ParseEnd::ConversionFailure;
                    return expected;
                }
                expected.numberList[entry++] = number.toInt();
                number.clear();
            } else {
                number += c;
            }
            // A third digit stops the parse with the entries stored so far, so no stored value
            // passes 99.
            if (number.size() >= 3) return stop(messages::kSeparate);
        }
    }
    return expected;
}

} // namespace fuzz
