#include "platform/wayland/Covering.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::wayland {

bool areaHidden(const Area& target, const Area* areas, int32_t count)
{
    if (target.width <= 0 || target.height <= 0)
        return false;
    const int64_t left = target.x, top = target.y;
    const int64_t right = left + target.width, bottom = top + target.height;
    // The target cut along every edge of every area that reaches into it: each cell lies either
    // wholly inside an area or wholly outside it.
    std::vector<int64_t> xs{left, right}, ys{top, bottom};
    for (int32_t i = 0; i < count; ++i) {
        const Area& a = areas[i];
        if (a.width <= 0 || a.height <= 0)
            continue;
        const int64_t l = std::max<int64_t>(a.x, left), r = std::min<int64_t>(int64_t(a.x) + a.width, right);
        const int64_t t = std::max<int64_t>(a.y, top), b = std::min<int64_t>(int64_t(a.y) + a.height, bottom);
        if (l >= r || t >= b)
            continue;
        xs.push_back(l);
        xs.push_back(r);
        ys.push_back(t);
        ys.push_back(b);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            bool held = false;
            for (int32_t k = 0; k < count && !held; ++k) {
                const Area& a = areas[k];
                held = a.width > 0 && a.height > 0 && a.x <= xs[i] && int64_t(a.x) + a.width >= xs[i + 1] &&
                       a.y <= ys[j] && int64_t(a.y) + a.height >= ys[j + 1];
            }
            if (!held)
                return false;
        }
    return true;
}

namespace {

// Deeper than sway nests its tree (root, output, workspace, containers) by far.
constexpr int32_t deepest = 96;

// What a JSON object of the tree says about itself; only the fields a shown window needs.
struct Fields {
    char type[16] = "";
    bool visible = false;
    bool hasPid = false;
    double opacity = 1.0;
    double x = 0, y = 0, width = 0, height = 0; // as a rect
    bool hasRect = false;
    Area rect;
    int32_t titleHeight = 0; // its title bar's, which sway keeps out of its rect
    char name[64] = "";             // a workspace's or an output's name
    char output[64] = "";           // a workspace's output
    char currentWorkspace[64] = ""; // an output's shown workspace
};

// A workspace as the tree gave it: the part of its output that windows may take.
struct Workspace {
    char name[64];
    char output[64];
    Area rect;
};

class TreeReader {
public:
    TreeReader(const char* text, size_t length, Area* out, int32_t capacity)
        : at(text), end(text + length), areas(out), room(capacity)
    {
    }

    int32_t read()
    {
        if (!value(0))
            return -1;
        space();
        return at == end ? found : -1;
    }

private:
    void space()
    {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r'))
            ++at;
    }

    bool word(const char* w)
    {
        const size_t n = std::strlen(w);
        if (size_t(end - at) < n || std::memcmp(at, w, n) != 0)
            return false;
        at += n;
        return true;
    }

    // A string; its first size - 1 bytes are kept (escapes as '?'), the rest skipped.
    bool string(char* kept, size_t size)
    {
        if (at >= end || *at != '"')
            return false;
        ++at;
        size_t n = 0;
        while (at < end && *at != '"') {
            char c = *at++;
            if (uint8_t(c) < 0x20)
                return false;
            if (c == '\\') {
                if (at >= end)
                    return false;
                const char e = *at++;
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++at)
                        if (at >= end || !std::isxdigit(uint8_t(*at)))
                            return false;
                } else if (!std::strchr("\"\\/bfnrt", e)) {
                    return false;
                }
                c = '?';
            }
            if (kept && n + 1 < size)
                kept[n++] = c;
        }
        if (at >= end)
            return false;
        ++at;
        if (kept && size)
            kept[n] = 0;
        return true;
    }

    bool number(double& v)
    {
        char digits[40];
        size_t n = 0;
        while (at < end && (std::isdigit(uint8_t(*at)) || std::strchr("+-.eE", *at) != nullptr)) {
            if (n + 1 >= sizeof(digits))
                return false;
            digits[n++] = *at++;
        }
        digits[n] = 0;
        if (n == 0)
            return false;
        char* stop = nullptr;
        v = std::strtod(digits, &stop);
        return stop == digits + n;
    }

    bool value(int32_t depth)
    {
        if (depth > deepest)
            return false;
        space();
        if (at >= end)
            return false;
        if (*at == '{') {
            Fields fields;
            if (!object(depth, fields))
                return false;
            take(fields);
            return true;
        }
        if (*at == '[') {
            ++at;
            space();
            if (at < end && *at == ']') {
                ++at;
                return true;
            }
            for (;;) {
                if (!value(depth + 1))
                    return false;
                space();
                if (at < end && *at == ',') {
                    ++at;
                    continue;
                }
                if (at < end && *at == ']') {
                    ++at;
                    return true;
                }
                return false;
            }
        }
        if (*at == '"')
            return string(nullptr, 0);
        if (word("true") || word("false") || word("null"))
            return true;
        double ignored;
        return number(ignored);
    }

    bool object(int32_t depth, Fields& f)
    {
        ++at; // '{'
        space();
        if (at < end && *at == '}') {
            ++at;
            return true;
        }
        for (;;) {
            char key[24];
            space();
            if (!string(key, sizeof(key)))
                return false;
            space();
            if (at >= end || *at != ':')
                return false;
            ++at;
            space();
            if (at >= end)
                return false;
            bool ok = true;
            if (std::strcmp(key, "type") == 0 && *at == '"') {
                ok = string(f.type, sizeof(f.type));
            } else if (std::strcmp(key, "visible") == 0 && (*at == 't' || *at == 'f')) {
                f.visible = *at == 't';
                ok = word(f.visible ? "true" : "false");
            } else if (std::strcmp(key, "pid") == 0 && *at != 'n') {
                double pid;
                ok = number(pid);
                f.hasPid = true;
            } else if (std::strcmp(key, "opacity") == 0 && *at != 'n') {
                ok = number(f.opacity);
            } else if ((std::strcmp(key, "x") == 0 || std::strcmp(key, "y") == 0 || std::strcmp(key, "width") == 0 ||
                        std::strcmp(key, "height") == 0) &&
                       *at != 'n' && *at != '{' && *at != '[' && *at != '"') {
                double v = 0;
                ok = number(v);
                (key[0] == 'x' ? f.x : key[0] == 'y' ? f.y : key[0] == 'w' ? f.width : f.height) = v;
            } else if (std::strcmp(key, "rect") == 0 && *at == '{') {
                Fields r;
                ok = depth < deepest && object(depth + 1, r);
                f.hasRect = true;
                f.rect = Area{clampInt(r.x), clampInt(r.y), clampInt(r.width), clampInt(r.height)};
            } else if (std::strcmp(key, "name") == 0 && *at == '"') {
                ok = string(f.name, sizeof(f.name));
            } else if (std::strcmp(key, "output") == 0 && *at == '"') {
                ok = string(f.output, sizeof(f.output));
            } else if (std::strcmp(key, "current_workspace") == 0 && *at == '"') {
                ok = string(f.currentWorkspace, sizeof(f.currentWorkspace));
            } else if (std::strcmp(key, "deco_rect") == 0 && *at == '{') {
                Fields r;
                ok = depth < deepest && object(depth + 1, r);
                f.titleHeight = r.width > 0 && r.height > 0 ? clampInt(r.height) : 0;
            } else {
                ok = value(depth + 1);
            }
            if (!ok)
                return false;
            space();
            if (at < end && *at == ',') {
                ++at;
                continue;
            }
            if (at < end && *at == '}') {
                ++at;
                return true;
            }
            return false;
        }
    }

    static int32_t clampInt(double v)
    {
        if (!(v > -1e9))
            return v != v ? 0 : -1000000000;
        return v > 1e9 ? 1000000000 : int32_t(v);
    }

    // A view that sway shows, opaque: its area with its borders and, above it, its title bar.
    // And round an output's shown workspace, the bands its bars and panels keep for themselves
    // (their exclusive zones, which sway leaves out of the workspace's rect): a bar is drawn
    // opaque unless its user says otherwise, so a tiled window with a bar beside it hides the
    // output as much as a full-screen one.
    void take(const Fields& f)
    {
        if (std::strcmp(f.type, "workspace") == 0 && f.hasRect && workspaces.size() < 256) {
            Workspace w{};
            std::memcpy(w.name, f.name, sizeof(w.name));
            std::memcpy(w.output, f.output, sizeof(w.output));
            w.rect = f.rect;
            workspaces.push_back(w);
            return;
        }
        if (std::strcmp(f.type, "output") == 0 && f.hasRect && f.currentWorkspace[0]) {
            for (const Workspace& w : workspaces)
                if (std::strcmp(w.output, f.name) == 0 && std::strcmp(w.name, f.currentWorkspace) == 0)
                    keepBands(f.rect, w.rect);
            return;
        }
        const bool view = std::strcmp(f.type, "con") == 0 || std::strcmp(f.type, "floating_con") == 0;
        if (!view || !f.visible || !f.hasPid || !f.hasRect || f.opacity < 0.999)
            return;
        if (f.rect.width <= 0 || f.rect.height <= 0 || found >= room)
            return;
        Area a = f.rect;
        a.y -= f.titleHeight;
        a.height += f.titleHeight;
        areas[found++] = a;
    }

    // The parts of an output outside its workspace's rect, as up to four bands.
    void keepBands(const Area& out, const Area& ws)
    {
        if (ws.width <= 0 || ws.height <= 0)
            return;
        const int64_t oRight = int64_t(out.x) + out.width, oBottom = int64_t(out.y) + out.height;
        const int64_t wRight = int64_t(ws.x) + ws.width, wBottom = int64_t(ws.y) + ws.height;
        const Area bands[] = {
            {out.x, out.y, out.width, int32_t(std::max<int64_t>(0, ws.y - int64_t(out.y)))},
            {out.x, int32_t(wBottom), out.width, int32_t(std::max<int64_t>(0, oBottom - wBottom))},
            {out.x, out.y, int32_t(std::max<int64_t>(0, ws.x - int64_t(out.x))), out.height},
            {int32_t(wRight), out.y, int32_t(std::max<int64_t>(0, oRight - wRight)), out.height},
        };
        for (const Area& b : bands)
            if (b.width > 0 && b.height > 0 && found < room)
                areas[found++] = b;
    }

    const char* at;
    const char* end;
    std::vector<Workspace> workspaces;
    Area* areas;
    int32_t room;
    int32_t found = 0;
};

} // namespace

int32_t swayShownWindows(const char* json, size_t length, Area* areas, int32_t capacity)
{
    if (!json)
        return -1;
    TreeReader reader(json, length, areas, capacity < 0 ? 0 : capacity);
    return reader.read();
}

} // namespace platform::wayland
