"""Holding one thread of a running program: its main thread stopped (ptrace) while its
other threads (the device's) run on, as when the main thread is busy."""
import ctypes
import os
import threading
import time

PTRACE_SEIZE, PTRACE_INTERRUPT, PTRACE_DETACH = 0x4206, 0x4207, 17
WALL = 0x40000000


def hold_main_thread(pid, seconds, held=None):
    """Stops only the main thread of process `pid` for `seconds`, then lets it go on;
    sets the event `held`, if given, once it is stopped."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    if libc.ptrace(PTRACE_SEIZE, pid, None, None) != 0:
        raise OSError(ctypes.get_errno(), "PTRACE_SEIZE")
    libc.ptrace(PTRACE_INTERRUPT, pid, None, None)
    os.waitpid(pid, WALL)  # the thread is stopped now
    if held:
        held.set()
    time.sleep(seconds)
    libc.ptrace(PTRACE_DETACH, pid, None, None)


def hold_main_thread_meanwhile(pid, seconds):
    """The same on a thread of this test (the tracing thread must be the one to let go),
    so that the test can act while the main thread is held. Returns that thread once the
    main thread is held, or None when it could not be; join it to wait for the end."""
    held = threading.Event()
    holder = threading.Thread(target=hold_main_thread, args=(pid, seconds, held))
    holder.start()
    return holder if held.wait(timeout=10) else None
