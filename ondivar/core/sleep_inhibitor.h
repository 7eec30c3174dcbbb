#pragma once
// Keeping the machine awake under a take: a desktop service, which the window provides
// (logind over D-Bus) and tests replace.
namespace ondivar {

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Called on the window's thread each time the recording panel's state may have
    // changed: true while a recording runs or waits for its start time, false once it
    // has ended or the wait was cancelled. Never waits for the service; a machine
    // without one records as before and is told nothing.
    virtual void set_held(bool held) = 0;
};

}  // namespace ondivar
