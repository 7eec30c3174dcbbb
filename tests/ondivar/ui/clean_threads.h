#pragma once
// The thread starter of the widget tests, made by their main before QApplication, as
// the program makes its own (see platform/thread_starter.h).
#include "platform/thread_starter.h"

namespace ondivar_ui_test {

platform::ThreadStarter& clean_threads();

}  // namespace ondivar_ui_test
