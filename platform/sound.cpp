/*
 * Turns a result code into a fixed English sentence with one stateless switch.
 */
#include "platform/sound.h"

namespace platform {

std::string standard_error_text(MMRESULT code) {
    switch (code) {
    // Success has a text too, so a non-empty result does not mean that something failed.
    case MMSYSERR_NOERROR: return "The operation completed successfully.";
    case MMSYSERR_ERROR: return "An unspecified error occurred.";
    case MMSYSERR_BADDEVICEID: return "The specified device identifier is out of range.";
    case MMSYSERR_NOTENABLED: return "The driver could not be enabled.";
    case MMSYSERR_ALLOCATED: return "The device is already in use by another program.";
    case MMSYSERR_INVALHANDLE: return "The device handle is not valid.";
    // Worded for both cases, as a device that fails during capture also answers later
    // waveInAddBuffer calls with this code.
    case MMSYSERR_NODRIVER: return "No driver is present for the device, or the device has gone.";
    case MMSYSERR_NOMEM: return "There is not enough memory for the operation.";
    case MMSYSERR_NOTSUPPORTED: return "The device does not support this operation.";
    case MMSYSERR_INVALPARAM: return "A parameter passed to the device is not valid.";
    case WAVERR_BADFORMAT: return "The device cannot open with the requested wave format.";
    case WAVERR_STILLPLAYING: return "Buffers are still queued at the device.";
    case WAVERR_UNPREPARED: return "The wave header has not been prepared.";
    case MIXERR_INVALLINE: return "The mixer line is not valid.";
    case MIXERR_INVALCONTROL: return "The mixer control is not valid.";
    // An unlisted code, such as 9, gives an empty string, which waveInGetErrorTextA also uses for
    // codes without a text.
    default: return {};
    }
}

}  // namespace platform
