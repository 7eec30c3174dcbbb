#pragma once
// Lets Qt and the platform's message loop handle whatever is pending, in turn, until
// neither has more (or 100 rounds have passed).
#include <QCoreApplication>

#include "platform/message_loop.h"

namespace ondivar_ui_test {

inline void settle() {
    auto& loop = platform::MessageLoop::for_this_thread();
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        if (!loop.has_pending()) break;
        loop.process_pending();
    }
}

}  // namespace ondivar_ui_test
