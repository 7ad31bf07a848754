/*
 * Raises a system error number as a NumbrelError worded by FileErrorText.
 */
#include "FileErrors.h"

#include "NumbrelError.h"

namespace numbrel {

void ThrowFileError(int errorNumber) {
    throw NumbrelError(FileErrorText(errorNumber));
}

} // namespace numbrel
