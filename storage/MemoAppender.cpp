#include "MemoAppender.h"

namespace numbrel {

MemoAppender::~MemoAppender() = default;

} // namespace numbrel
