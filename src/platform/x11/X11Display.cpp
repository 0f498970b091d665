// The screen behind the window: display modes and gamma of the output that shows the top-left
// corner (where the engine window lies), and the screensaver.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <cmath>
#include <vector>

namespace platform::x11 {

namespace {

using x11::errorCount;
using x11::syncedWithoutError;

// What was in force before the first switch of mode.
struct SavedCrtc {
    // False means nothing has been switched. The first setDisplayMode sets it and
    // restoreDisplayMode clears it again.
    bool saved;
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    // A copy, because the array in XRRCrtcInfo is freed together with its Output.
    std::vector<RROutput> outputs;
    int screenWidth, screenHeight, screenWidthMm, screenHeightMm;
    // Set once a resize of the screen has been asked for, so that restoreDisplayMode knows to put
    // the size back too.
    bool screenEnlarged;
};
SavedCrtc savedCrtc{};

// The state last asked of holdScreenSaver; asking for the same state again does nothing.
bool screenSaverHeld = false;
// Whether DPMS was enabled when the hold began, so that releasing it does not turn on what the
// user had off.
bool powerSavingWasOn = false;

// Also false without a connection, which leaves an Output empty instead of passing a null display
// to Xlib.
bool haveRandr()
{
    if (!windowDisplay)
        return false;
    int eventBase, errorBase, major = 0, minor = 0;
    if (!XRRQueryExtension(windowDisplay, &eventBase, &errorBase))
        return false;
    XRRQueryVersion(windowDisplay, &major, &minor);
    return major > 1 || (major == 1 && minor >= 2); // CRTCs and gamma came with 1.2
}

Window root()
{
    return DefaultRootWindow(windowDisplay);
}

// The screen's resources and the CRTC (with its first output) that shows the point (0, 0), or
// the first active one. Owns what it fetched.
struct Output {
    XRRScreenResources* resources = nullptr;
    XRRCrtcInfo* crtcInfo = nullptr;
    XRROutputInfo* outputInfo = nullptr;
    RRCrtc crtc = 0;
    RROutput output = 0;

    // Any failed step returns early and leaves the later pointers null, which valid() reports.
    // Only CRTCs with a mode and at least one output are candidates.
    Output()
    {
        if (!haveRandr())
            return;
        // The Current variant returns the configuration the server already knows, without the slow
        // probing of the connected monitors.
        resources = XRRGetScreenResourcesCurrent(windowDisplay, root());
        if (!resources)
            return;
        RRCrtc first = 0;
        for (int i = 0; i < resources->ncrtc && crtc == 0; ++i) {
            XRRCrtcInfo* info = XRRGetCrtcInfo(windowDisplay, resources, resources->crtcs[i]);
            if (!info)
                continue;
            if (info->mode != 0 && info->noutput > 0) {
                if (first == 0)
                    first = resources->crtcs[i];
                // The right and bottom edges are exclusive: a CRTC at x 0 and 1920 wide covers the
                // corner, its neighbour at x 1920 does not, and one at x -1920 ends exactly at 0
                // and does not either.
                if (info->x <= 0 && info->y <= 0 && info->x + static_cast<int>(info->width) > 0 &&
                    info->y + static_cast<int>(info->height) > 0)
                    crtc = resources->crtcs[i];
            }
            XRRFreeCrtcInfo(info);
        }
        if (crtc == 0)
            crtc = first;
        if (crtc == 0)
            return;
        // Fetched again because the search freed each CRTC's info as it went.
        crtcInfo = XRRGetCrtcInfo(windowDisplay, resources, crtc);
        if (crtcInfo && crtcInfo->noutput > 0) {
            // Where several outputs mirror one CRTC, the first one's mode list stands for all of
            // them.
            output = crtcInfo->outputs[0];
            outputInfo = XRRGetOutputInfo(windowDisplay, resources, output);
        }
    }
    // Each pointer is tested by itself, since the constructor may have stopped halfway.
    ~Output()
    {
        if (outputInfo)
            XRRFreeOutputInfo(outputInfo);
        if (crtcInfo)
            XRRFreeCrtcInfo(crtcInfo);
        if (resources)
            XRRFreeScreenResources(resources);
    }
    // A copy would free the same Xrandr structures twice.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Must hold before modeInfo or listsMode is called; they use the pointers unchecked.
    bool valid() const { return resources && crtcInfo && outputInfo; }

    // The result points into resources and is valid only as long as this Output lives.
    const XRRModeInfo* modeInfo(RRMode id) const
    {
        for (int i = 0; i < resources->nmode; ++i)
            if (resources->modes[i].id == id)
                return &resources->modes[i];
        return nullptr;
    }

    // The screen's resources list the modes of all outputs together, so finding an id there does
    // not mean that this output offers it.
    bool listsMode(RRMode id) const
    {
        for (int i = 0; i < outputInfo->nmode; ++i)
            if (outputInfo->modes[i] == id)
                return true;
        return false;
    }
};

// Pixel clock divided by the pixels of one full frame, blanking included: 148500000 / (2200 *
// 1125) = 60 Hz. Double scan sends each line twice; interlace sends half the lines per field, so
// the field rate is given. Totals of zero give 0.
int32_t refreshOf(const XRRModeInfo& m)
{
    double lines = m.vTotal;
    if (m.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (m.modeFlags & RR_Interlace)
        lines /= 2;
    if (m.hTotal == 0 || lines == 0)
        return 0;
    return static_cast<int32_t>(std::lround(static_cast<double>(m.dotClock) / (m.hTotal * lines)));
}

int32_t bitsPerPixel()
{
    // Depth 24 counts colour bits only; such pixels normally take 32 bits in memory. Other depths
    // are passed on as they are, 16 as 16.
    const int depth = DefaultDepth(windowDisplay, DefaultScreen(windowDisplay));
    return depth == 24 ? 32 : depth;
}

// A quarter turn swaps width and height on the screen; a half turn and the reflection bits do not.
bool rotated(Rotation r)
{
    return (r & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

} // namespace

// The index runs through the mode list of the chosen output, so a caller can count up from 0 until
// false. On false, mode is left untouched.
bool displayMode(int32_t index, DisplayMode& mode)
{
    Output out;
    if (!out.valid() || index < 0 || index >= out.outputInfo->nmode)
        return false;
    const XRRModeInfo* info = out.modeInfo(out.outputInfo->modes[index]);
    if (!info)
        return false;
    mode.width = static_cast<int32_t>(info->width);
    mode.height = static_cast<int32_t>(info->height);
    mode.bitsPerPixel = bitsPerPixel();
    mode.frequency = refreshOf(*info);
    // testDisplayMode and setDisplayMode find the mode by this id but take the size from width and
    // height, so the three must stay together.
    mode.id = info->id;
    return true;
}

// Changes nothing on the server. The CRTC keeps its position and rotation in a switch, so its far
// edges must fit the largest screen: 1920x1080 turned by 90 degrees needs 1080 across and 1920
// down.
bool testDisplayMode(const DisplayMode& mode)
{
    Output out;
    if (!out.valid() || !out.listsMode(static_cast<RRMode>(mode.id)))
        return false;
    int minWidth, minHeight, maxWidth, maxHeight;
    if (!XRRGetScreenSizeRange(windowDisplay, root(), &minWidth, &minHeight, &maxWidth, &maxHeight))
        return false;
    const bool turned = rotated(out.crtcInfo->rotation);
    const int w = turned ? mode.height : mode.width;
    const int h = turned ? mode.width : mode.height;
    return out.crtcInfo->x + w <= maxWidth && out.crtcInfo->y + h <= maxHeight;
}

// Saves the old state, enlarges the screen if needed, then switches the mode. After a failure the
// saved state remains, so restoreDisplayMode can still undo an enlargement.
bool setDisplayMode(const DisplayMode& mode)
{
    if (!x11::testDisplayMode(mode))
        return false;
    Output out;
    if (!out.valid())
        return false;
    Display* d = windowDisplay;
    const int screen = DefaultScreen(d);
    // Only the first switch saves: going from mode A to B to C still restores A.
    if (!savedCrtc.saved) {
        savedCrtc.saved = true;
        savedCrtc.crtc = out.crtc;
        savedCrtc.mode = out.crtcInfo->mode;
        savedCrtc.x = out.crtcInfo->x;
        savedCrtc.y = out.crtcInfo->y;
        savedCrtc.rotation = out.crtcInfo->rotation;
        savedCrtc.outputs.assign(out.crtcInfo->outputs, out.crtcInfo->outputs + out.crtcInfo->noutput);
        savedCrtc.screenWidth = DisplayWidth(d, screen);
        savedCrtc.screenHeight = DisplayHeight(d, screen);
        savedCrtc.screenWidthMm = DisplayWidthMM(d, screen);
        savedCrtc.screenHeightMm = DisplayHeightMM(d, screen);
        savedCrtc.screenEnlarged = false;
    }
    const bool turned = rotated(out.crtcInfo->rotation);
    const int w = out.crtcInfo->x + (turned ? mode.height : mode.width);
    const int h = out.crtcInfo->y + (turned ? mode.width : mode.height);
    // Taken before the resize, so that the check at the end covers both requests.
    unsigned long mark = errorCount();
    // A larger mode needs a larger screen first; a smaller one leaves the screen as it is.
    if (w > DisplayWidth(d, screen) || h > DisplayHeight(d, screen)) {
        // Each axis grows on its own and never shrinks: a 1920x1080 screen that must hold
        // 1280x1440 becomes 1920x1440.
        const int newWidth = w > DisplayWidth(d, screen) ? w : DisplayWidth(d, screen);
        const int newHeight = h > DisplayHeight(d, screen) ? h : DisplayHeight(d, screen);
        // The size in millimetres grows in proportion, which keeps the dots per inch: 508 mm at
        // 1920 pixels becomes 677 mm at 2560.
        const int mmWidth = savedCrtc.screenWidthMm * newWidth / (savedCrtc.screenWidth ? savedCrtc.screenWidth : 1);
        const int mmHeight = savedCrtc.screenHeightMm * newHeight / (savedCrtc.screenHeight ? savedCrtc.screenHeight : 1);
        savedCrtc.screenEnlarged = true;
        // Handed over before the screen is touched, with the saved values and not the current
        // ones, which may already come from an earlier switch.
        x11::keepModeForCrash(savedCrtc.crtc, out.resources->configTimestamp, savedCrtc.x, savedCrtc.y, savedCrtc.mode,
                              savedCrtc.rotation, savedCrtc.outputs.data(), int(savedCrtc.outputs.size()), true,
                              root(), savedCrtc.screenWidth, savedCrtc.screenHeight, savedCrtc.screenWidthMm,
                              savedCrtc.screenHeightMm);
        XRRSetScreenSize(d, root(), newWidth, newHeight, mmWidth, mmHeight);
    } else if (!savedCrtc.screenEnlarged) {
        // Not done once the screen was enlarged, as this record without a screen size would
        // replace the one that has it.
        x11::keepModeForCrash(savedCrtc.crtc, out.resources->configTimestamp, savedCrtc.x, savedCrtc.y, savedCrtc.mode,
                              savedCrtc.rotation, savedCrtc.outputs.data(), int(savedCrtc.outputs.size()), false,
                              root(), 0, 0, 0, 0);
    }
    Status status = XRRSetCrtcConfig(d, out.resources, out.crtc, CurrentTime, out.crtcInfo->x, out.crtcInfo->y,
                                     static_cast<RRMode>(mode.id), out.crtcInfo->rotation, out.crtcInfo->outputs,
                                     out.crtcInfo->noutput);
    // The resize has no reply, so its error arrives only with a sync; the status speaks for the
    // mode switch alone.
    return syncedWithoutError(d, mark) && status == RRSetConfigSuccess;
}

void restoreDisplayMode()
{
    if (!savedCrtc.saved || !haveRandr())
        return;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(windowDisplay, root());
    if (resources) {
        unsigned long mark = errorCount();
        XRRSetCrtcConfig(windowDisplay, resources, savedCrtc.crtc, CurrentTime, savedCrtc.x, savedCrtc.y,
                         savedCrtc.mode, savedCrtc.rotation, savedCrtc.outputs.data(),
                         static_cast<int>(savedCrtc.outputs.size()));
        // The mode goes back first: the server refuses a screen smaller than the area an active
        // CRTC covers. This is the reverse of the order in setDisplayMode.
        if (savedCrtc.screenEnlarged)
            XRRSetScreenSize(windowDisplay, root(), savedCrtc.screenWidth, savedCrtc.screenHeight,
                             savedCrtc.screenWidthMm, savedCrtc.screenHeightMm);
        syncedWithoutError(windowDisplay, mark);
        XRRFreeScreenResources(resources);
    }
    // Dropped only after the requests above, so the record stays in place while the mode is being
    // put back.
    x11::forgetModeForCrash();
    savedCrtc = SavedCrtc{};
}

bool readGammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256])
{
    Output out;
    if (!out.valid())
        return false;
    const int size = XRRGetCrtcGammaSize(windowDisplay, out.crtc);
    // The resampling divides by size - 1 here and in writeGammaRamp, so a table of one entry
    // cannot be used.
    if (size < 2)
        return false;
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(windowDisplay, out.crtc);
    if (!gamma)
        return false;
    // A server that was never given a ramp may report all zeros (Xvfb does); no display shows
    // that, it stands for the linear ramp the display starts with.
    bool allZero = true;
    for (int j = 0; j < size && allZero; ++j)
        allZero = gamma->red[j] == 0 && gamma->green[j] == 0 && gamma->blue[j] == 0;
    if (allZero) {
        for (int j = 0; j < size; ++j)
            gamma->red[j] = gamma->green[j] = gamma->blue[j] =
                static_cast<unsigned short>(std::lround(j * 65535.0 / (size - 1)));
    }
    // Linear resampling from the CRTC's table to 256 entries.
    for (int i = 0; i < 256; ++i) {
        // With 1024 entries, i = 128 falls at 513.5, halfway between entries 513 and 514. With 256
        // entries each position is whole and the table is copied unchanged.
        const double position = i * (size - 1) / 255.0;
        const int low = static_cast<int>(position);
        // At i = 255 the position is the last entry itself, and high must not step past it.
        const int high = low + 1 < size ? low + 1 : low;
        const double t = position - low;
        red[i] = static_cast<uint16_t>(std::lround(gamma->red[low] + t * (gamma->red[high] - gamma->red[low])));
        green[i] = static_cast<uint16_t>(std::lround(gamma->green[low] + t * (gamma->green[high] - gamma->green[low])));
        blue[i] = static_cast<uint16_t>(std::lround(gamma->blue[low] + t * (gamma->blue[high] - gamma->blue[low])));
    }
    XRRFreeGamma(gamma);
    return true;
}

// Before the first ramp of ours: the CRTC's table as shown now is what a crash puts back (a table
// of zeros, as a server never given one reports, stands for the linear ramp).
static void keepShownGamma(RRCrtc crtc, int size)
{
    static bool kept = false;
    if (kept)
        return;
    // Set even if the read below fails: by the next call the CRTC may already show a ramp of ours,
    // which must not be kept as the original.
    kept = true;
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(windowDisplay, crtc);
    if (!gamma || gamma->size != size) {
        if (gamma)
            XRRFreeGamma(gamma);
        return;
    }
    bool allZero = true;
    for (int j = 0; j < size && allZero; ++j)
        allZero = gamma->red[j] == 0 && gamma->green[j] == 0 && gamma->blue[j] == 0;
    if (allZero)
        for (int j = 0; j < size; ++j)
            gamma->red[j] = gamma->green[j] = gamma->blue[j] =
                static_cast<unsigned short>(std::lround(j * 65535.0 / (size - 1)));
    x11::keepGammaForCrash(crtc, size, gamma->red, gamma->green, gamma->blue);
    XRRFreeGamma(gamma);
}

// The reverse of readGammaRamp: 256 entries are spread over the CRTC's own table size. With 1024
// entries, j = 512 falls at 127.6, between entries 127 and 128.
bool writeGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256])
{
    Output out;
    if (!out.valid())
        return false;
    const int size = XRRGetCrtcGammaSize(windowDisplay, out.crtc);
    if (size < 2)
        return false;
    // Has to come before XRRSetCrtcGamma, while the former table can still be read.
    keepShownGamma(out.crtc, size);
    XRRCrtcGamma* gamma = XRRAllocGamma(size);
    if (!gamma)
        return false;
    for (int j = 0; j < size; ++j) {
        const double position = j * 255.0 / (size - 1);
        const int low = static_cast<int>(position);
        const int high = low < 255 ? low + 1 : low;
        const double t = position - low;
        gamma->red[j] = static_cast<unsigned short>(std::lround(red[low] + t * (red[high] - red[low])));
        gamma->green[j] = static_cast<unsigned short>(std::lround(green[low] + t * (green[high] - green[low])));
        gamma->blue[j] = static_cast<unsigned short>(std::lround(blue[low] + t * (blue[high] - blue[low])));
    }
    unsigned long mark = errorCount();
    XRRSetCrtcGamma(windowDisplay, out.crtc, gamma);
    // Xlib has already copied the table into its request, so it can be freed before the sync.
    XRRFreeGamma(gamma);
    return syncedWithoutError(windowDisplay, mark);
}

void holdScreenSaver(bool on)
{
    // The server counts suspend calls, so each one needs exactly one release; skipping repeated
    // calls keeps them paired.
    if (!windowDisplay || on == screenSaverHeld)
        return;
    Display* d = windowDisplay;
    int eventBase, errorBase, major = 0, minor = 0;
    // Suspending belongs to this connection: the server lifts it if the program dies.
    if (XScreenSaverQueryExtension(d, &eventBase, &errorBase) && XScreenSaverQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 1)))
        XScreenSaverSuspend(d, on ? True : False);
    // Suspending only stops the timer from here on; the reset also ends a saver that is already
    // showing.
    if (on)
        XResetScreenSaver(d);
    // Power saving of the monitor has its own timers beside the screensaver's and is held
    // separately.
    if (DPMSQueryExtension(d, &eventBase, &errorBase) && DPMSCapable(d)) {
        if (on) {
            CARD16 level;
            BOOL enabled = False;
            DPMSInfo(d, &level, &enabled);
            powerSavingWasOn = enabled;
            if (enabled)
                DPMSDisable(d);
        } else if (powerSavingWasOn) {
            DPMSEnable(d);
            powerSavingWasOn = false;
        }
    }
    screenSaverHeld = on;
    // Nothing after this waits for a reply, so the requests could otherwise sit in Xlib's buffer.
    XFlush(d);
}

} // namespace platform::x11

namespace platform::x11 {

// The rate of the mode the CRTC shows now, after any switch; 0 when there is no usable output or
// the mode is not in the screen's list.
int32_t refreshRate()
{
    Output out;
    if (!out.valid())
        return 0;
    const XRRModeInfo* info = out.modeInfo(out.crtcInfo->mode);
    return info ? refreshOf(*info) : 0;
}

} // namespace platform::x11
