/*
 * Gives the dialog interface its out-of-line destructor.
 */
#include "FileNameDialog.h"

namespace numbrel {

// Under the Itanium ABI, this places the vtable here.
FileNameDialog::~FileNameDialog() = default;

} // namespace numbrel
