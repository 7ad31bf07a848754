#pragma once

#include "Selection.h"
#include "WindowSeams.h"

namespace numbrel {

enum class ParseOutcome { GoOn, Stop };

// Reads QueryMemo's lines into NumberList, or shows a message and answers Stop.
// An empty number (",," or a leading ",") throws NumbrelError
// "'' is not a valid integer value", as the number conversion does.
ParseOutcome ParseSelection(ParserWindow& window, SelectionNumbers& numberList);

// Decimal text to integer, failing with "'%s' is not a valid integer value".
int StrToInt(const QString& text);

namespace messages {
inline constexpr char kNoNumbers[] =
    "No Numbers Where Supplied. Please Enter The Numbers For Your Sellection.";
inline constexpr char kOnlyDigits[] = "Only Numbers Between 0..9 Allowed!";
inline constexpr char kUpTo49[] = "Only Up To 49 Number Are Supported!";
inline constexpr char kMoreThan30[] =
    "You Have Selected The Combinations Of More Than 30 Numbers. Depending On Your System And "
    "Amount Of Memory This Could Lead To A System Crash Or Severe Performance Loss! Do You "
    "Still Want To Continue?";
inline constexpr char kMoreThan20[] =
    "You Have Selected The Combinations Of More Than 20 Numbers At Extra Slow Speed. Depending "
    "On Your System This Could Take A Long Time. Do You Rather Want To Do The Selection At "
    "Extra Fast Speed?";
inline constexpr char kSeparate[] =
    "The Numbers Must Each Be Separated By A Comma And The Selection Must End With A Comma. "
    "Please Rectify.";
} // namespace messages

} // namespace numbrel
