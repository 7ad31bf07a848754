/*
 * Supplies the text that the main window puts in its selection box at start-up, joined there with
 * newline characters. Each entry is one line of the box, so a sentence can run on over several
 * entries and the list order is the reading order.
 */
#include "HelpText.h"

namespace numbrel {

QStringList StartupHelpText() {
    // Built afresh on each call, so a caller may change its copy. A newline inside an entry would
    // add a line to the box, and the spaces at the edges of entries survive the join.
    return {
        QStringLiteral("Please Read This Message Before Using The Application!"),
        QStringLiteral("Enter Your Selected Numbers In This Space Separated And"),
        QStringLiteral(" End Your Selection With A Comma."),
        QStringLiteral("Eg. =>> 1,2,3,4,5,6,7,8,9,10,11,12, { Remember To End With A "),
        QStringLiteral("Comma }"),
        QStringLiteral("You Can Enter Up To 49 Numbers { The Entire Lotto Selection }"),
        QStringLiteral("You Can Save Your Selections And Results To Disk And Load It"),
        QStringLiteral("From Disk. Printing Is Also Supported."),
        QStringLiteral("Speed: if You Select ExtraFast You Will Not Be Able To Stop The"),
        QStringLiteral(" Application Once It Starts, With Extra Slow Enabled The Application"),
        QStringLiteral("Can Be Halted."),
        QStringLiteral("Take Part In The Kelvane Expansion Project..."),
        QStringLiteral("Email Us Any Suggestions You Have On Expanding This Project"),
        QStringLiteral("And Recieve Updated Numbrel Free In Your MailBox."),
        QStringLiteral("Credits Will Also Be Given To Those Individuals Taking Part In This"),
        QStringLiteral("Project.  All Suggestions Extremely Welcome None Will Be "),
        QStringLiteral("Overlooked."),
        QStringLiteral("This Product Is Free You Can Send, Mail, Copy Do With It All You "),
        QStringLiteral("Want."),
        QStringLiteral("Help Us To Expand This Free Product. "),
        QStringLiteral("To Clear This Message Hit The Clear Button On The Toolbar At The "),
        QStringLiteral("Top Of This Window."),
    };
}

} // namespace numbrel
