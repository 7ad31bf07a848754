#include "FileNameDialog.h"

namespace numbrel {

FileNameDialog::~FileNameDialog() = default;
MemoAppender::~MemoAppender() = default;

} // namespace numbrel
