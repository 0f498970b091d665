#include "platform/x11/X11Cover.h"

#include "platform/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace platform::x11 {

namespace {

// A 32-bit window of at most this many pixels is read whole; a larger one a row at a time, this
// many rows spread over its height (each band between two read rows counts as opaque where
// both rows are).
constexpr long wholeReadPixels = 256 * 1024;
constexpr int sampledRows = 48;

// A 32-bit property as a list; empty when absent or the window is gone.
std::vector<unsigned long> longsOf(Display* d, Window w, Atom property, Atom type)
{
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long mark = errorCount();
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data)
        XFree(data);
    syncedWithoutError(d, mark);
    return out;
}

bool viewable(Display* d, Window w, XWindowAttributes& a)
{
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(d, w, &a);
    return syncedWithoutError(d, mark) && ok && a.map_state == IsViewable;
}

std::vector<Window> childrenOf(Display* d, Window w)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    unsigned long mark = errorCount();
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &children, &n) && children)
        out.assign(children, children + n);
    if (children)
        XFree(children);
    if (!syncedWithoutError(d, mark))
        out.clear();
    return out;
}

void addRectangle(Region region, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    XRectangle r{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                 static_cast<unsigned short>(h)};
    XUnionRectWithRegion(&r, region, region);
}

// A compositing manager blends a window whose opacity property (on its frame or on the client in
// it) is below full.
bool blendedByOpacity(Display* d, Window w, const std::vector<Window>& children)
{
    static Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
    auto below = [&](Window of) {
        const std::vector<unsigned long> v = longsOf(d, of, opacity, XA_CARDINAL);
        return !v.empty() && (v[0] & 0xFFFFFFFFul) != 0xFFFFFFFFul;
    };
    if (below(w))
        return true;
    for (Window c : children)
        if (below(c))
            return true;
    return false;
}

// Which pixels of one row of a 32-bit image have a full alpha.
void opaqueOfRow(XImage* image, int row, int width, std::vector<uint8_t>& out)
{
    out.assign(static_cast<size_t>(width), 0);
    const bool fast = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
    for (int x = 0; x < width; ++x) {
        const unsigned long p = fast ? (static_cast<unsigned long>(in[x * 4 + 3]) << 24) : XGetPixel(image, x, row);
        out[static_cast<size_t>(x)] = ((p >> 24) & 0xFF) == 0xFF;
    }
}

// Adds the band between two read rows (at y0 and y1 of a window at ox, oy) where both are opaque.
void addBand(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int ox, int oy, int y0, int y1,
             Region covered)
{
    const int width = static_cast<int>(a.size());
    for (int x = 0; x < width;) {
        if (!(a[static_cast<size_t>(x)] && b[static_cast<size_t>(x)])) {
            ++x;
            continue;
        }
        int end = x;
        while (end < width && a[static_cast<size_t>(end)] && b[static_cast<size_t>(end)])
            ++end;
        addRectangle(covered, ox + x, oy + y0, end - x, y1 - y0 + 1);
        x = end;
    }
}

// The parts of a 32-bit window whose alpha is full. False when it was not wholly opaque (or
// could not be read).
bool addOpaqueByAlpha(Display* d, Window w, const XWindowAttributes& a, Region covered)
{
    const int ox = a.x + a.border_width, oy = a.y + a.border_width;
    std::vector<int> rows;
    const bool whole = static_cast<long>(a.width) * a.height <= wholeReadPixels;
    if (whole || a.height <= sampledRows) {
        for (int y = 0; y < a.height; ++y)
            rows.push_back(y);
    } else {
        for (int i = 0; i < sampledRows; ++i)
            rows.push_back(static_cast<int>(static_cast<long>(i) * (a.height - 1) / (sampledRows - 1)));
    }
    std::vector<uint8_t> previous, current;
    bool all = true;
    XImage* image = nullptr;
    unsigned long mark = errorCount();
    if (whole) {
        image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
        if (!syncedWithoutError(d, mark) || !image) {
            if (image)
                XDestroyImage(image);
            return false;
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (whole) {
            opaqueOfRow(image, rows[i], a.width, current);
        } else {
            XImage* line = XGetImage(d, w, 0, rows[i], static_cast<unsigned>(a.width), 1, AllPlanes, ZPixmap);
            if (!syncedWithoutError(d, mark) || !line) {
                if (line)
                    XDestroyImage(line);
                return false;
            }
            opaqueOfRow(line, 0, a.width, current);
            XDestroyImage(line);
        }
        all = all && std::all_of(current.begin(), current.end(), [](uint8_t v) { return v != 0; });
        if (i == 0)
            addBand(current, current, ox, oy, rows[i], rows[i], covered);
        else
            addBand(previous, current, ox, oy, rows[i - 1], rows[i], covered);
        previous.swap(current);
    }
    if (image)
        XDestroyImage(image);
    return all;
}

// What of a 32-bit window manager's frame surely hides what lies below it: a client of 24 bits
// inside it hides its own area, and the decorations the manager draws around it (the client's
// _NET_FRAME_EXTENTS: borders and title bar) are opaque.
void addOpaqueChildren(Display* d, const XWindowAttributes& fa, const std::vector<Window>& children, Region covered)
{
    static Atom extentsAtom = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    const int originX = fa.x + fa.border_width, originY = fa.y + fa.border_width;
    for (Window child : children) {
        XWindowAttributes a;
        if (!viewable(d, child, a) || a.c_class != InputOutput || a.depth == 32)
            continue;
        int left = a.x, top = a.y, right = a.x + a.width + 2 * a.border_width, bottom = a.y + a.height + 2 * a.border_width;
        const std::vector<unsigned long> extents = longsOf(d, child, extentsAtom, XA_CARDINAL);
        if (extents.size() == 4) {
            left -= static_cast<int>(extents[0]);
            right += static_cast<int>(extents[1]);
            top -= static_cast<int>(extents[2]);
            bottom += static_cast<int>(extents[3]);
        }
        // Nothing outside the frame itself.
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, fa.width);
        bottom = std::min(bottom, fa.height);
        addRectangle(covered, originX + left, originY + top, right - left, bottom - top);
    }
}

// Keeps of the region only the work area of the current workspace. Under the managers that a
// managed wallpaper lives under, the shell's panels are painted by the compositing manager itself
// above the bottom layer, not as windows of their own: the screen outside the work area (which
// the panels keep for themselves) shows them, not the wallpaper.
void keepWorkArea(Display* d, const CoverQuery& q, Region left)
{
    static Atom workArea = XInternAtom(d, "_NET_WORKAREA", False),
                currentDesktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    const std::vector<unsigned long> areas = longsOf(d, q.root, workArea, XA_CARDINAL);
    const std::vector<unsigned long> current = longsOf(d, q.root, currentDesktop, XA_CARDINAL);
    const size_t at = 4 * (current.empty() ? 0 : current[0]);
    if (areas.size() < at + 4 || areas[at + 2] == 0 || areas[at + 3] == 0)
        return;
    Region area = XCreateRegion();
    addRectangle(area, static_cast<int>(areas[at]) - q.x, static_cast<int>(areas[at + 1]) - q.y,
                 static_cast<int>(areas[at + 2]), static_cast<int>(areas[at + 3]));
    XIntersectRegion(left, area, left);
    XDestroyRegion(area);
}

} // namespace

Cover measureCover(Display* d, const CoverQuery& q)
{
    Cover out;
    const std::vector<Window> stack = childrenOf(d, q.root);
    if (stack.empty())
        return out;
    const bool compositing = q.compositorSelection && XGetSelectionOwner(d, q.compositorSelection) != None;
    Region left = XCreateRegion();
    addRectangle(left, 0, 0, q.width, q.height);
    if (q.managed)
        keepWorkArea(d, q, left);
    bool above = false;
    for (size_t i = 0; i < stack.size() && !XEmptyRegion(left); ++i) {
        if (stack[i] == q.top) {
            above = true;
            continue;
        }
        XWindowAttributes a;
        if (!above || !viewable(d, stack[i], a) || a.c_class != InputOutput)
            continue;
        Region covered = XCreateRegion();
        if (!compositing) {
            // The server shows every window as it is drawn, alpha or not.
            addRectangle(covered, a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
        } else {
            const std::vector<Window> children = childrenOf(d, stack[i]);
            if (blendedByOpacity(d, stack[i], children)) {
                // see-through as a whole
            } else if (a.depth != 32) {
                addRectangle(covered, a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
            } else {
                if (!addOpaqueByAlpha(d, stack[i], a, covered))
                    out.provisional = true;
                addOpaqueChildren(d, a, children, covered);
            }
        }
        XOffsetRegion(covered, -q.x, -q.y);
        XSubtractRegion(left, covered, left);
        XDestroyRegion(covered);
    }
    // A strip thinner than thinnestSeenStrip vanishes when every edge moves in by half of it.
    XShrinkRegion(left, thinnestSeenStrip / 2, thinnestSeenStrip / 2);
    out.uncovered = !XEmptyRegion(left);
    XDestroyRegion(left);
    return out;
}

} // namespace platform::x11
