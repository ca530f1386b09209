/*
 * Accepts or refuses a precision request by comparing only the bits in the mask with the 53-bit
 * setting.
 */
#include "platform/win32/float_control.h"

#include <cerrno>

errno_t _controlfp_s(unsigned int* currentControl, unsigned int newControl, unsigned int mask) {
    if (currentControl) *currentControl = _PC_53;
    if ((mask & ~_MCW_PC) != 0) return EINVAL;
    if ((mask & _MCW_PC) != 0 && (newControl & mask) != (_PC_53 & mask)) return EINVAL;
    return 0;
}
