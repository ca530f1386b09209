// DirectInput 8 of the input stand-in: the keyboard state by scan code, the
// extended joystick state, and the game controllers that are not XInput pads.
//
// Promises:
//   - DirectInput8Create (version 0x0800, IID_IDirectInput8A) makes the
//     object; EnumDevices(DI8DEVCLASS_GAMECTRL) lists the window system's
//     joysticks that are not game controllers (platform/xinput.h), each with
//     an instance GUID made of its joystick id and product, and stops when
//     the callback answers DIENUM_STOP. CreateDevice takes such a GUID
//     (DIERR_DEVICENOTREG for one not attached).
//   - A device reads nothing until SetDataFormat(c_dfDIJoystick2) and
//     Acquire; then Poll (DI_NOEFFECT) and GetDeviceState (272 bytes) read
//     the joystick: axes 0-7 in the order lX, lY, lZ, lRx, lRy, lRz and the
//     two sliders, scaled into each axis's DIPROP_RANGE (0..65535 at first),
//     up to 4 hats, up to 128 buttons. Before Acquire they fail with
//     DIERR_NOTACQUIRED; once the joystick is removed every one of Acquire,
//     Poll and GetDeviceState fails with DIERR_UNPLUGGED.
//   - DIPROP_JOYSTICKID is the joystick id: the lowest free number, taken in
//     order of arrival, kept until the joystick is removed. DIPROP_RANGE is
//     read and set per axis (DIPH_BYID with the axis's type, or DIPH_DEVICE
//     for all); EnumObjects lists axes, buttons and hats filtered by type.
//   - The device type is DI8DEVTYPE_GAMEPAD for a pad, steering, flight or
//     joystick by what the window system says, sub-type 2.
#pragma once

#include "platform/com.h"
#include "platform/win32/win32_base.h"

#include <cstddef>

// The keyboard state is 256 bytes indexed by scan code; bit 7 set means held.
constexpr size_t DIKEYBOARD_STATE_SIZE = 256;
constexpr BYTE DIKEY_HELD = 0x80;

// Scan codes read by the engine.
constexpr BYTE DIK_YEN = 0x7D;

// A point-of-view hat that is not pressed in any direction.
constexpr DWORD DIPOV_CENTERED = 0xFFFFFFFFu;

struct DIJOYSTATE2 {
    LONG lX, lY, lZ;     // axes
    LONG lRx, lRy, lRz;  // rotation axes
    LONG rglSlider[2];
    DWORD rgdwPOV[4];    // hundredths of a degree clockwise from north, or DIPOV_CENTERED
    BYTE rgbButtons[128];  // bit 7 set means held
    LONG lVX, lVY, lVZ;
    LONG lVRx, lVRy, lVRz;
    LONG rglVSlider[2];
    LONG lAX, lAY, lAZ;
    LONG lARx, lARy, lARz;
    LONG rglASlider[2];
    LONG lFX, lFY, lFZ;
    LONG lFRx, lFRy, lFRz;
    LONG rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272);
static_assert(offsetof(DIJOYSTATE2, rgdwPOV) == 32);
static_assert(offsetof(DIJOYSTATE2, rgbButtons) == 48);
static_assert(offsetof(DIJOYSTATE2, lVX) == 176);

// ---- results ----
constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);

// ---- constants ----
constexpr DWORD DIRECTINPUT_VERSION = 0x0800;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x00000001;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;
constexpr DWORD DISCL_EXCLUSIVE = 0x00000001;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
constexpr DWORD DISCL_FOREGROUND = 0x00000004;
constexpr DWORD DISCL_BACKGROUND = 0x00000008;
constexpr DWORD DIDC_ATTACHED = 0x00000001;

constexpr BYTE DI8DEVTYPE_MOUSE = 0x12;
constexpr BYTE DI8DEVTYPE_KEYBOARD = 0x13;
constexpr BYTE DI8DEVTYPE_JOYSTICK = 0x14;
constexpr BYTE DI8DEVTYPE_GAMEPAD = 0x15;
constexpr BYTE DI8DEVTYPE_DRIVING = 0x16;
constexpr BYTE DI8DEVTYPE_FLIGHT = 0x17;
constexpr BYTE DI8DEVTYPE_1STPERSON = 0x18;
constexpr BYTE DI8DEVTYPE_SCREENPOINTER = 0x1A;
constexpr BYTE DI8DEVTYPE_REMOTE = 0x1B;
constexpr BYTE DI8DEVTYPE_SUPPLEMENTAL = 0x1C;

// Object types of EnumObjects and DIPH_BYID.
constexpr DWORD DIDFT_ALL = 0x00000000;
constexpr DWORD DIDFT_RELAXIS = 0x00000001;
constexpr DWORD DIDFT_ABSAXIS = 0x00000002;
constexpr DWORD DIDFT_AXIS = 0x00000003;
constexpr DWORD DIDFT_PSHBUTTON = 0x00000004;
constexpr DWORD DIDFT_BUTTON = 0x0000000C;
constexpr DWORD DIDFT_POV = 0x00000010;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) { return (n & 0xFFFF) << 8; }
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) { return (type >> 8) & 0xFFFF; }

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;

// Properties; a value stands for the property's identifier.
enum DIPROPERTY : uintptr_t { DIPROP_RANGE = 4, DIPROP_JOYSTICKID = 15 };

// ---- records ----
struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;  // type in the low byte, sub-type in the next
    CHAR tszInstanceName[260];
    CHAR tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};

struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;  // offset in DIJOYSTATE2
    DWORD dwType;
    DWORD dwFlags;
    CHAR tszName[260];
};

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};

struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const void* rgodf;
};
// The extended joystick format: the device state is a DIJOYSTATE2.
extern const DIDATAFORMAT c_dfDIJoystick2;

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* context);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(const DIDEVICEOBJECTINSTANCEA* object, void* context);

// ---- interfaces ----
inline constexpr IID IID_IDirectInput8A = platform::com::layer_guid(0x00000D10, 1);
inline constexpr IID IID_IDirectInputDevice8A = platform::com::layer_guid(0x00000D10, 2);

class IDirectInputDevice8A : public IUnknown {
public:
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) = 0;
    virtual HRESULT GetProperty(DIPROPERTY property, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(DIPROPERTY property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) = 0;
    virtual HRESULT Poll() = 0;
};

class IDirectInput8A : public IUnknown {
public:
    virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** device, IUnknown* outer) = 0;
    virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* context,
                                DWORD flags) = 0;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** out, IUnknown* outer);
