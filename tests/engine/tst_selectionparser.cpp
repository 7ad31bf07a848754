/*
 * Feeds selection texts to ParseSelection through a FakeRunWindow and checks the boxes shown, how
 * the call ended, the number list and the speed. The rows from parse_data() drive parse(), which
 * queues the scripted answers, makes the call and shortens the recorded boxes to keys. The
 * expected lists show the order of the parser's work: wrong characters and too many commas are
 * reported with the list untouched, then the list is resized to the number of commas, then numbers
 * are written one by one. A later stop or failure therefore leaves a part-filled list.
 */
#include "FakeRunWindow.h"
#include "NumbrelError.h"
#include "SelectionParser.h"

#include <QTest>

#include <new>
#include <stdexcept>

using namespace numbrel;

namespace {

// Boxes are written as "<key>" with the keys below, so a table row stays readable.
QString boxKey(const FakeRunWindow::Shown& box) {
    // Kind, text and buttons must all agree, so a known text shown with Ok in place of Yes and No
    // does not pass under its key.
    const struct {
        const char* key;
        MessageKind kind;
        const char* text;
        MessageButtons buttons;
    } known[] = {
        {"none", MessageKind::Warning, messages::kNoNumbers, MessageButtons::Ok},
        {"digits", MessageKind::Warning, messages::kOnlyDigits, MessageButtons::Ok},
        {"max49", MessageKind::Warning, messages::kUpTo49, MessageButtons::Ok},
        {"ask30", MessageKind::Warning, messages::kMoreThan30, MessageButtons::YesNo},
        {"ask20", MessageKind::Information, messages::kMoreThan20, MessageButtons::YesNo},
        {"comma", MessageKind::Warning, messages::kSeparate, MessageButtons::Ok},
    };
    for (const auto& k : known)
        if (box.kind == k.kind && box.text == QLatin1String(k.text) && box.buttons == k.buttons)
            return QLatin1String(k.key);
    // An unknown box gets a text that no row expects, so the row fails on it.
    return QStringLiteral("unexpected: ") + box.text;
}

// Each number is followed by its comma, so count is also the number of commas, which the parser's
// limits go by: commas(2, "123") gives "123,123,".
QString commas(int count, const QString& number = QStringLiteral("1")) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += number + QLatin1Char(',');
    return text;
}

} // namespace

using Answers = QList<int>; // 1 = Yes, 2 = No, 3 = closed by the title bar
using Numbers = QList<int>;

class TestSelectionParser : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds this slot by its _data suffix and calls it before parse(), which then runs
    // once per row, so the two must be renamed together.
    void parse_data();
    void parse();
    void conversionFailureText();
    void strToInt();
    void hostileInputNeverCrashes();
};

void TestSelectionParser::parse_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<Numbers>("before");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("outcome"); // goon, stop or fail
    QTest::addColumn<Numbers>("after");
    QTest::addColumn<bool>("slowAfter");

    // Old values show whether a call left the list alone, cut it or grew it: two commas leave {9,
    // 8} to be overwritten, four make {9, 8, 7, 0}.
    const Numbers old{9, 8, 7};
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("seven") << QStringList{"1,2,3,4,5,6,7,"} << true << Answers{} << old << QStringList{}
                 << "goon" << Numbers{1, 2, 3, 4, 5, 6, 7} << true;
    row("no lines") << QStringList{} << true << Answers{} << old << QStringList{"none"} << "stop"
                    << old << true;
    row("help text begins with a letter")
        << QStringList{"Please Read This Message", "1,2,"} << true << Answers{} << old
        << QStringList{"digits"} << "stop" << old << true;
    row("space") << QStringList{"1, 2,"} << true << Answers{} << old << QStringList{"digits"}
                 << "stop" << old << true;
    row("sign") << QStringList{"-1,"} << true << Answers{} << old << QStringList{"digits"}
                << "stop" << old << true;
    row("eight-bit character") << QStringList{QString::fromLatin1("1,\xe9,")} << true << Answers{}
                               << old << QStringList{"digits"} << "stop" << old << true;
    // A number is stored when its comma is reached. The 3 has none, so two commas give two entries
    // and the 3 is lost without a box.
    row("trailing digit dropped") << QStringList{"1,2,3"} << true << Answers{} << old
                                  << QStringList{} << "goon" << Numbers{1, 2} << true;
    row("trailing two digits dropped")
        << QStringList{"10,20,30,40,50,60,70"} << true << Answers{} << old << QStringList{}
        << "goon" << Numbers{10, 20, 30, 40, 50, 60} << true;
    // One or two digits after the last comma are dropped, but a third raises the warning even
    // there.
    row("three digits at the end") << QStringList{"1,2,345"} << true << Answers{} << old
                                   << QStringList{"comma"} << "stop" << Numbers{1, 2} << true;
    // The empty list grows by one zero for the one comma, and 123 is refused before it is stored,
    // which leaves {0}.
    row("three digits") << QStringList{"123,"} << true << Answers{} << Numbers{} << QStringList{"comma"}
                        << "stop" << Numbers{0} << true;
    // The length counts, not the value: 007 would be 7, yet its third digit is refused, while 07
    // and 00 in the next row are taken.
    row("leading zeros of three") << QStringList{"007,"} << true << Answers{} << Numbers{}
                                  << QStringList{"comma"} << "stop" << Numbers{0} << true;
    row("leading zeros") << QStringList{"07,00,99,"} << true << Answers{} << old << QStringList{}
                         << "goon" << Numbers{7, 0, 99} << true;
    // Four commas cut the five old values to {9, 8, 7, 6}. The 5 replaces the 9, then 123 stops
    // the call, so 8, 7 and 6 remain.
    row("three-digit stop keeps older entries")
        << QStringList{"5,123,6,7,"} << true << Answers{} << Numbers{9, 8, 7, 6, 5}
        << QStringList{"comma"} << "stop" << Numbers{5, 8, 7, 6} << true;
    // A line end does not separate numbers, so this is read as 1,2,15,6, with four commas.
    row("line end joins digits") << QStringList{"1,2,1", "5,6,"} << true << Answers{} << old
                                 << QStringList{} << "goon" << Numbers{1, 2, 15, 6} << true;
    row("line join makes three digits") << QStringList{"1,22", "5,"} << true << Answers{} << old
                                        << QStringList{"comma"} << "stop" << Numbers{1, 8} << true;
    row("digits without a comma") << QStringList{"12"} << true << Answers{} << old << QStringList{}
                                  << "goon" << Numbers{} << true;
    // The "none" box is for a window without lines, not without text. Two empty lines hold no
    // comma and give an empty list.
    row("only empty lines") << QStringList{"", ""} << true << Answers{} << old << QStringList{}
                            << "goon" << Numbers{} << true;
    // The list is sized to {9, 8, 7, 0}. 1 and 2 are written, then the empty text between the two
    // commas fails to convert, so 7 and 0 stay.
    row("double comma") << QStringList{"1,2,,3,"} << true << Answers{} << old << QStringList{}
                        << "fail" << Numbers{1, 2, 7, 0} << true;
    row("leading comma") << QStringList{",1,"} << true << Answers{} << old << QStringList{}
                         << "fail" << Numbers{9, 8} << true;

    // The limits, at both speeds.
    row("20 slow") << QStringList{commas(20)} << true << Answers{} << old << QStringList{}
                   << "goon" << Numbers(20, 1) << true;
    // No keeps the slow speed and the call goes on. Numbers(21, 1) in parentheses is twenty-one
    // ones; braces would make a list of 21 and 1.
    row("21 slow, No") << QStringList{commas(21)} << true << Answers{2} << old
                       << QStringList{"ask20"} << "goon" << Numbers(21, 1) << true;
    row("21 slow, closed") << QStringList{commas(21)} << true << Answers{3} << old
                           << QStringList{"ask20"} << "goon" << Numbers(21, 1) << true;
    row("21 slow, Yes") << QStringList{commas(21)} << true << Answers{1} << old
                        << QStringList{"ask20"} << "goon" << Numbers(21, 1) << false;
    row("21 fast") << QStringList{commas(21)} << false << Answers{} << old << QStringList{}
                   << "goon" << Numbers(21, 1) << false;
    row("30 slow") << QStringList{commas(30)} << true << Answers{2} << old << QStringList{"ask20"}
                   << "goon" << Numbers(30, 1) << true;
    row("30 fast") << QStringList{commas(30)} << false << Answers{} << old << QStringList{}
                   << "goon" << Numbers(30, 1) << false;
    // The answers must stand in the order of the questions: the first allows more than 30 numbers,
    // the second switches from slow to fast.
    row("31 slow, Yes Yes") << QStringList{commas(31)} << true << Answers{1, 1} << old
                            << QStringList{"ask30", "ask20"} << "goon" << Numbers(31, 1) << false;
    row("31 slow, No") << QStringList{commas(31)} << true << Answers{2} << old
                       << QStringList{"ask30"} << "stop" << old << true;
    // Closing the first box lets the call go on, since that question stops on No; closing the
    // speed question keeps the speed, as No does.
    row("31 slow, closed then No") << QStringList{commas(31)} << true << Answers{3, 2} << old
                                   << QStringList{"ask30", "ask20"} << "goon" << Numbers(31, 1)
                                   << true;
    row("31 fast, Yes") << QStringList{commas(31)} << false << Answers{1} << old
                        << QStringList{"ask30"} << "goon" << Numbers(31, 1) << false;
    row("31 fast, No") << QStringList{commas(31)} << false << Answers{2} << old
                       << QStringList{"ask30"} << "stop" << old << false;
    row("49 slow") << QStringList{commas(49)} << true << Answers{1, 2} << old
                   << QStringList{"ask30", "ask20"} << "goon" << Numbers(49, 1) << true;
    row("49 fast") << QStringList{commas(49)} << false << Answers{1} << old << QStringList{"ask30"}
                   << "goon" << Numbers(49, 1) << false;
    row("50 slow") << QStringList{commas(50)} << true << Answers{} << old << QStringList{"max49"}
                   << "stop" << old << true;
    row("50 fast") << QStringList{commas(50)} << false << Answers{} << old << QStringList{"max49"}
                   << "stop" << old << false;
    // The count is checked before the numbers are read: 123 would raise the comma warning, but the
    // limit box comes first and ends the call.
    row("50 commas between three-digit numbers")
        << QStringList{commas(50, QStringLiteral("123"))} << true << Answers{} << old
        << QStringList{"max49"} << "stop" << old << true;
    row("commas counted across lines") << QStringList{commas(25), commas(25)} << true << Answers{}
                                       << old << QStringList{"max49"} << "stop" << old << true;
    // The Yes takes effect before the numbers are read, so the speed stays fast although 123 stops
    // the call. Twenty-one commas give 21 entries, the last still 0. The parentheses make << 0
    // append to the list; without them the 0 would go in as the next column.
    row("Yes to faster speed, then a later warning")
        << QStringList{commas(20) + "123,"} << true << Answers{1} << old
        << QStringList{"ask20", "comma"} << "stop" << (Numbers(20, 1) << 0) << false;
}

void TestSelectionParser::parse() {
    QFETCH(QStringList, lines);
    QFETCH(bool, slow);
    QFETCH(Answers, answers);
    QFETCH(Numbers, before);
    QFETCH(QStringList, boxes);
    QFETCH(QString, outcome);
    QFETCH(Numbers, after);
    QFETCH(bool, slowAfter);

    FakeRunWindow window;
    window.lines = lines;
    window.slow = slow;
    window.fast = !slow;
    // Answers are queued in the order the parser will ask for them; a code other than 1 or 2
    // becomes None.
    for (int a : answers)
        window.answers.push_back(a == 1   ? MessageAnswer::Yes
                                 : a == 2 ? MessageAnswer::No
                                          : MessageAnswer::None);
    SelectionNumbers numberList(before.begin(), before.end());

    QString got;
    // NumbrelError alone counts as "fail", so another type of exception is not mistaken for an
    // expected outcome.
    try {
        got = ParseSelection(window, numberList) == ParseOutcome::GoOn ? "goon" : "stop";
    } catch (const NumbrelError&) {
        got = "fail";
    }

    QStringList gotBoxes;
    for (const auto& box : window.shown)
        gotBoxes << boxKey(box);
    QCOMPARE(gotBoxes, boxes);
    QCOMPARE(got, outcome);
    // Compared after a stop or a failure too: the parser changes numberList in place, so it shows
    // how far the call got.
    QCOMPARE(Numbers(numberList.begin(), numberList.end()), after);
    QCOMPARE(window.slow, slowAfter);
    QCOMPARE(window.fast, !slowAfter); // the boxes stay a pair
    QVERIFY(window.answers.empty());   // every scripted answer was asked for
}

void TestSelectionParser::conversionFailureText() {
    FakeRunWindow window;
    window.lines = QStringList{"1,2,,3,"};
    SelectionNumbers numberList;
    try {
        ParseSelection(window, numberList);
        QFAIL("an empty number must fail to convert");
    } catch (const NumbrelError& e) {
        QCOMPARE(e.message(), QStringLiteral("'' is not a valid integer value"));
        QCOMPARE(FailureReportText(e.message()),
                 QStringLiteral("'' is not a valid integer value."));
    }
}

// Conversion is strict: spaces and signs are refused, and a leading zero stays decimal. 2147483647
// is the largest 32-bit int and must pass, while 2147483648 must fail and not wrap round.
void TestSelectionParser::strToInt() {
    QCOMPARE(StrToInt("07"), 7);
    QCOMPARE(StrToInt("99"), 99);
    QCOMPARE(StrToInt("2147483647"), 2147483647);
    for (const char* bad : {"", " 7", "7 ", "+7", "-1", "2147483648", "1a"}) {
        try {
            StrToInt(QString::fromLatin1(bad));
            QFAIL(bad);
        } catch (const NumbrelError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(bad)));
        }
    }
    // A full stop is added after a letter or a digit; a text ending in ! or ) stays as it is.
    QCOMPARE(FailureReportText("Done!"), QStringLiteral("Done!"));
    QCOMPARE(FailureReportText("(x)"), QStringLiteral("(x)"));
    QCOMPARE(FailureReportText("File not found"), QStringLiteral("File not found."));
    QCOMPARE(FailureReportText("I/O error 28"), QStringLiteral("I/O error 28."));
    // bad_alloc gets a fixed text, a NumbrelError gives its own message and a runtime_error its
    // what(). No full stop is added at this stage.
    QCOMPARE(FailureMessage(std::make_exception_ptr(std::bad_alloc())),
             QStringLiteral("Out of memory"));
    QCOMPARE(FailureMessage(std::make_exception_ptr(NumbrelError("File not found"))),
             QStringLiteral("File not found"));
    QCOMPARE(FailureMessage(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("x"));
}

void TestSelectionParser::hostileInputNeverCrashes() {
    // Thousands of lines, a megabyte of digits, every 8-bit character: a message, never a crash.
    FakeRunWindow many;
    // Without commas the lines join into one run of 1s, whose third digit raises the comma
    // warning.
    for (int i = 0; i < 5000; ++i)
        many.lines << QStringLiteral("1");
    SelectionNumbers list;
    QCOMPARE(ParseSelection(many, list), ParseOutcome::Stop);
    QCOMPARE(boxKey(many.shown.at(0)), QStringLiteral("comma"));

    FakeRunWindow digits;
    digits.lines << QString(1 << 20, QLatin1Char('7'));
    QCOMPARE(ParseSelection(digits, list), ParseOutcome::Stop);
    QCOMPARE(boxKey(digits.shown.at(0)), QStringLiteral("comma"));

    for (int c = 0; c < 256; ++c) {
        // These eleven characters would not give the "digits" box: a 3 makes "1,32,", which
        // parses, and a comma makes "1,,2,", which throws.
        if (c == ',' || (c >= '0' && c <= '9'))
            continue;
        FakeRunWindow odd;
        odd.lines << QStringLiteral("1,") + QChar(c) + QStringLiteral("2,");
        QCOMPARE(ParseSelection(odd, list), ParseOutcome::Stop);
        QCOMPARE(boxKey(odd.shown.at(0)), QStringLiteral("digits"));
    }
}

QTEST_APPLESS_MAIN(TestSelectionParser)
#include "tst_selectionparser.moc"
