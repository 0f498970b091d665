// The display put back when the process crashes. A fault (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) may
// strike anywhere, inside Xlib included, so the handler may call no library: what it sends is
// made in advance, as finished RandR requests in the server's byte order, and written with
// write(2) on a connection of its own, opened when the display is first changed and otherwise
// never used. The handler then waits for the server to answer one round trip, so that the
// requests are carried out before the connection closes, and lets the signal take its course.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"

#include "platform/system/Signals.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::x11 {

namespace {

// RandR minor opcodes (the protocol's request numbers).
constexpr uint8_t setScreenSizeRequest = 7;
constexpr uint8_t setCrtcConfigRequest = 21;
constexpr uint8_t setCrtcGammaRequest = 24;
constexpr uint8_t getInputFocusRequest = 43; // a core request with a reply: the round trip

Display* crashDisplay = nullptr;
int crashSocket = -1;
uint8_t randrOpcode = 0;
bool serverBigEndian = false;

// The finished requests; the handler reads them only through these plain pointers, which are
// set after the bytes are complete.
std::vector<uint8_t> gammaBytes;
std::vector<uint8_t> modeBytes;
const uint8_t* volatile gammaRequest = nullptr;
size_t volatile gammaLength = 0;
const uint8_t* volatile modeRequest = nullptr;
size_t volatile modeLength = 0;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    if (serverBigEndian) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    if (serverBigEndian) {
        put16(out, v >> 16);
        put16(out, v & 0xffff);
    } else {
        put16(out, v & 0xffff);
        put16(out, v >> 16);
    }
}

// The request's length field, in 4-byte units, once the whole request is in out from start.
void finishRequest(std::vector<uint8_t>& out, size_t start)
{
    while ((out.size() - start) % 4)
        out.push_back(0);
    const uint32_t units = uint32_t((out.size() - start) / 4);
    out[start + 2] = serverBigEndian ? uint8_t(units >> 8) : uint8_t(units);
    out[start + 3] = serverBigEndian ? uint8_t(units) : uint8_t(units >> 8);
}

void header(std::vector<uint8_t>& out, uint8_t minor)
{
    out.push_back(randrOpcode);
    out.push_back(minor);
    put16(out, 0); // the length, filled in by finishRequest
}

void writeAll(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n <= 0)
            return;
        bytes += n;
        count -= size_t(n);
    }
}

// Sends the kept requests and waits for the server to have carried them out. Async-signal-safe.
void restoreDisplayNow()
{
    const int fd = crashSocket;
    if (fd >= 0 && (modeRequest || gammaRequest)) {
        if (modeRequest)
            writeAll(fd, modeRequest, modeLength);
        if (gammaRequest)
            writeAll(fd, gammaRequest, gammaLength);
        const uint8_t roundTrip[4] = {getInputFocusRequest, 0, serverBigEndian ? uint8_t(0) : uint8_t(1),
                                      serverBigEndian ? uint8_t(1) : uint8_t(0)};
        writeAll(fd, roundTrip, sizeof roundTrip);
        // The reply (or an error for a refused request) comes after the requests were carried
        // out; a second at most, in case the server itself is stuck.
        uint8_t reply[32];
        for (int turns = 0; turns < 8; ++turns) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                break;
            if (::read(fd, reply, sizeof reply) <= 0 || reply[0] == 1) // 1: a reply, the round trip's
                break;
        }
    }
}

void restoreAndDie(int number)
{
    restoreDisplayNow();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    raise(number);
}

// Opens the connection and installs the handlers the first time the display is changed.
bool arm()
{
    if (crashDisplay)
        return true;
    if (!windowDisplay)
        return false;
    int firstEvent, firstError;
    int opcode = 0;
    if (!XQueryExtension(windowDisplay, "RANDR", &opcode, &firstEvent, &firstError))
        return false;
    crashDisplay = XOpenDisplay(DisplayString(windowDisplay));
    if (!crashDisplay)
        return false;
    randrOpcode = uint8_t(opcode);
    serverBigEndian = ImageByteOrder(crashDisplay) == MSBFirst;
    crashSocket = ConnectionNumber(crashDisplay);
    struct sigaction action {};
    action.sa_handler = restoreAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT})
        sigaction(number, &action, nullptr);
    // An end signal the run cannot act on puts the display back the same way.
    setDisplayRestore(restoreDisplayNow);
    return true;
}

} // namespace

void keepGammaForCrash(unsigned long crtc, int size, const uint16_t* red, const uint16_t* green, const uint16_t* blue)
{
    if (gammaRequest || !arm())
        return;
    std::vector<uint8_t> out;
    header(out, setCrtcGammaRequest);
    put32(out, uint32_t(crtc));
    put16(out, uint32_t(size));
    put16(out, 0);
    for (const uint16_t* table : {red, green, blue})
        for (int i = 0; i < size; ++i)
            put16(out, table[i]);
    finishRequest(out, 0);
    gammaBytes = std::move(out);
    gammaLength = gammaBytes.size();
    gammaRequest = gammaBytes.data();
}

void keepModeForCrash(unsigned long crtc, unsigned long configTimestamp, int x, int y, unsigned long mode,
                      unsigned rotation, const unsigned long* outputs, int outputCount, bool screenEnlarged,
                      unsigned long rootWindow, int width, int height, int widthMm, int heightMm)
{
    modeRequest = nullptr; // the handler never sees the bytes half made
    if (!arm())
        return;
    std::vector<uint8_t> out;
    header(out, setCrtcConfigRequest);
    put32(out, uint32_t(crtc));
    put32(out, 0); // CurrentTime
    put32(out, uint32_t(configTimestamp));
    put16(out, uint32_t(uint16_t(int16_t(x))));
    put16(out, uint32_t(uint16_t(int16_t(y))));
    put32(out, uint32_t(mode));
    put16(out, rotation);
    put16(out, 0);
    for (int i = 0; i < outputCount; ++i)
        put32(out, uint32_t(outputs[i]));
    finishRequest(out, 0);
    if (screenEnlarged) {
        const size_t start = out.size();
        header(out, setScreenSizeRequest);
        put32(out, uint32_t(rootWindow));
        put16(out, uint32_t(width));
        put16(out, uint32_t(height));
        put32(out, uint32_t(widthMm));
        put32(out, uint32_t(heightMm));
        finishRequest(out, start);
    }
    modeBytes = std::move(out);
    modeLength = modeBytes.size();
    modeRequest = modeBytes.data();
}

void forgetModeForCrash()
{
    modeRequest = nullptr;
    modeLength = 0;
}

} // namespace platform::x11
