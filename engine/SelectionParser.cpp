#include "SelectionParser.h"

#include "NumbrelError.h"

#include <limits>

namespace numbrel {

namespace {

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

int StrToInt(const QString& text) {
    // Only what the parser can hand over is accepted: one or more decimal digits that fit.
    std::int64_t value = 0;
    bool ok = !text.isEmpty() && text.size() <= 10;
    for (const QChar c : text) {
        if (!ok || !IsDigit(c)) {
            ok = false;
            break;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    if (!ok || value > std::numeric_limits<int>::max())
        throw NumbrelError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(value);
}

ParseOutcome ParseSelection(ParserWindow& window, SelectionNumbers& numberList) {
    const int lineCount = window.memoLineCount();
    if (lineCount <= 0) {
        window.showMessage(MessageKind::Warning, QString::fromLatin1(messages::kNoNumbers),
                           MessageButtons::Ok);
        return ParseOutcome::Stop;
    }

    // Check pass: only digits and commas, and count the commas.
    std::int64_t commaCount = 0;
    for (int i = 0; i < lineCount; ++i) {
        const QString line = window.memoLine(i);
        for (const QChar c : line) {
            if (c == QLatin1Char(',')) {
                ++commaCount;
            } else if (!IsDigit(c)) {
                window.showMessage(MessageKind::Warning, QString::fromLatin1(messages::kOnlyDigits),
                                   MessageButtons::Ok);
                return ParseOutcome::Stop;
            }
        }
    }

    if (commaCount > kMostNumbers) {
        window.showMessage(MessageKind::Warning, QString::fromLatin1(messages::kUpTo49),
                           MessageButtons::Ok);
        return ParseOutcome::Stop;
    }
    if (commaCount > 30) {
        const MessageAnswer answer =
            window.showMessage(MessageKind::Warning, QString::fromLatin1(messages::kMoreThan30),
                               MessageButtons::YesNo);
        if (answer == MessageAnswer::No) return ParseOutcome::Stop;
    }
    if (commaCount > 20 && window.isChecked(SpeedBox::Slow)) {
        const MessageAnswer answer =
            window.showMessage(MessageKind::Information, QString::fromLatin1(messages::kMoreThan20),
                               MessageButtons::YesNo);
        if (answer == MessageAnswer::Yes) window.setChecked(SpeedBox::Fast, true);
    }

    numberList.resize(static_cast<std::size_t>(commaCount), 0);

    // Conversion pass. A line end separates nothing: digits either side join into one number.
    QString numberText;
    std::size_t entry = 0;
    for (int i = 0; i < lineCount; ++i) {
        const QString line = window.memoLine(i);
        for (const QChar c : line) {
            if (c == QLatin1Char(',')) {
                const int value = StrToInt(numberText);
                // The box could have changed between the passes only through a nested
                // command; never write past the entries this parse made room for.
                if (entry < numberList.size()) numberList[entry] = value;
                ++entry;
                numberText.clear();
            } else {
                numberText.append(c);
            }
            if (numberText.size() >= 3) {
                window.showMessage(MessageKind::Warning, QString::fromLatin1(messages::kSeparate),
                                   MessageButtons::Ok);
                return ParseOutcome::Stop;
            }
        }
    }
    return ParseOutcome::GoOn;
}

} // namespace numbrel
