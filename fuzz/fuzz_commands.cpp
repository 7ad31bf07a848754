// Random sequences of commands, nested in each other as an Extra Slow run lets them be, played
// against the program and against a reference that follows the rules row by row on a grid
// that keeps every cell (tests/support/DifferentialScenario.h): the input's bytes are the
// script's choices. Any difference between the two traces (the grid, the counts and fields,
// the list, the saved files, the events dispatched) is a failed property.

#include "DifferentialScenario.h"
#include "FuzzSupport.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString folder = fuzz::ScratchDir::instance().path("");
    const QString difference = differential::compareSides(
        [&] { return differential::Script(data, size); }, folder);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(difference));
        FUZZ_CHECK(difference.isEmpty());
    }
    return 0;
}
