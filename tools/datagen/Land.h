#pragma once
// The shape of the land, shared by the floor, the grass and the outer dome's picture.
//
// The scene's camera stands at (-1.84, 12.3, 35.87) (Z up) and looks along the heading 0.04
// (radians from +Y towards +X), 17.8 degrees down; the sun keeps the direction (5, 83, -17) from
// the eye, 11.6 degrees below the horizontal. Over a flat floor that direction would meet the
// ground some 175 units away, so the meadow is the top of a broad rise instead: level under the
// swarm's flight box (x -43 to 43, y 18 to 93), then rounding off into a slope that falls away
// out of sight, into a valley that runs on towards the sun between hills rising on both sides.
//
// The rise's brow runs straight across the view, square to the camera's heading, so that the
// picture shows it as a level line; straight ahead the eye sees it 18 degrees down. The land
// beyond is painted into the outer dome in the same kind of level bands: each band lies in a
// plane through the eye that holds the camera's sideways axis, so that it too is a straight,
// level line on the screen. Straight ahead the far hills' tops stay between 15.6 and 13.7 degrees
// down, and the sun stands in open sky above them.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "math/Math.h"

namespace land {

constexpr float pi = 3.14159265f;
constexpr float degrees = pi / 180.0f;

const Vector3 eye(-1.84f, 12.3f, 35.87f);
// The sun's direction from the eye, as the scene places its flare.
const Vector3 sunDirection(5.0f, 83.0f, -17.0f);

constexpr float cameraHeading = 0.04f;
// The camera's forward and sideways axes along the ground.
const float forwardX = std::sin(cameraHeading), forwardY = std::cos(cameraHeading);

// The rise: level up to levelReach in front of the eye (measured along the camera's heading),
// then falling off as a parabola, so the slope grows steadily and the land rolls over into the
// valley.
constexpr float levelReach = 90.0f;
constexpr float fallOff = 0.004f;
// How far the floor's grid reaches: forwards past the brow (the cells wholly beyond it are left
// out, see floorCellKept); sideways past the brow of the widest grass (77 degrees to the side
// the line of sight meets it some 570 units across); and 16 units behind the eye: the camera
// looks at most 55 degrees further down than its 17.8, so ground farther behind lies behind its
// eye in every view (at 16 behind a point's depth along the view is
// 0.952 (-16) + 35.87 sin 17.8 = -4.3).
constexpr float floorAhead = 190.0f, floorBehind = -16.0f, floorAcross = 620.0f;

// Distance in front of the eye, along the camera's heading, and to its right.
inline float aheadOf(float x, float y) { return (x - eye.x) * forwardX + (y - eye.y) * forwardY; }
inline float acrossOf(float x, float y) { return (x - eye.x) * forwardY - (y - eye.y) * forwardX; }

// Height of the ground at a distance ahead of the eye, and at (x, y).
inline float heightAhead(float ahead) {
    const float f = ahead - levelReach;
    return f <= 0.0f ? 0.0f : -fallOff * f * f;
}
inline float height(float x, float y) { return heightAhead(aheadOf(x, y)); }

// The brow's distance ahead: the ground depends on the distance ahead alone, so every line of
// sight over the rise grazes it at the same distance ahead, where the tangent from the eye
// meets the parabola (about 130.6). The ground farther ahead lies below that tangent and out
// of sight whatever the view's heading.
inline float browAhead() { return std::sqrt(eye.z / fallOff + levelReach * levelReach); }

// ---- The floor's grid (Meadow.cpp builds the model from it) ----
//
// Square cells of floorCell units, aligned with the world's axes, from (gridOriginX,
// gridOriginY); each cell is two triangles, (corner, right, upper right) and (corner, upper
// right, up), between corners that lie on the ground.
constexpr float floorCell = 16.0f;
constexpr int32_t gridCellsX = int32_t(2.0f * floorAcross / floorCell) + 2;
constexpr int32_t gridCellsY = int32_t((floorAhead - floorBehind) / floorCell) + 2;
const float gridOriginX = eye.x - floorAcross, gridOriginY = eye.y + floorBehind;

// Whether the floor has cell (i, j): within its reach round the eye, and not wholly beyond the
// brow by a cell or more. Beyond the brow the ground falls away below every line of sight; one
// cell past it the surface lies at least 0.4 degrees below the tangent (0.004 x 16 x 16 = 1
// unit at some 147 units), more than the 0.3 units by which a cell's flat triangles can sag
// below the parabola near the brow.
inline bool floorCellKept(int32_t i, int32_t j) {
    const float x0 = gridOriginX + i * floorCell, y0 = gridOriginY + j * floorCell;
    const float cx = x0 + 0.5f * floorCell, cy = y0 + 0.5f * floorCell;
    const float ahead = aheadOf(cx, cy), across = std::fabs(acrossOf(cx, cy));
    if (ahead > floorAhead || ahead + floorCell * 0.5f < floorBehind || across > floorAcross) return false;
    float nearest = 1e9f;
    for (const float x : {x0, x0 + floorCell})
        for (const float y : {y0, y0 + floorCell}) nearest = std::min(nearest, aheadOf(x, y));
    return nearest < browAhead() + floorCell;
}

// The floor model's surface over (x, y): false where it has no cell.
inline bool floorHeight(float x, float y, float& z) {
    const float gx = (x - gridOriginX) / floorCell, gy = (y - gridOriginY) / floorCell;
    const int32_t i = int32_t(std::floor(gx)), j = int32_t(std::floor(gy));
    if (i < 0 || j < 0 || i >= gridCellsX || j >= gridCellsY || !floorCellKept(i, j)) return false;
    const float fx = gx - i, fy = gy - j;
    const float x0 = gridOriginX + i * floorCell, y0 = gridOriginY + j * floorCell;
    const float h00 = height(x0, y0), h10 = height(x0 + floorCell, y0);
    const float h01 = height(x0, y0 + floorCell), h11 = height(x0 + floorCell, y0 + floorCell);
    z = fx >= fy ? h00 + fx * (h10 - h00) + fy * (h11 - h10) : h00 + fx * (h11 - h01) + fy * (h01 - h00);
    return true;
}

// Horizontal distance from the eye to the brow along a heading (radians from +Y towards +X):
// the ground point seen highest from the eye, where the line of sight grazes the slope. Far to
// the side, out of every view but the corners' near ground, it stops at the floor's edge.
inline float browDistance(float heading) {
    const float ux = std::sin(heading), uy = std::cos(heading);
    float best = -1e9f, bestDistance = 0.0f;
    for (float d = 10.0f; d < 1200.0f; d += 0.25f) {
        const float x = eye.x + d * ux, y = eye.y + d * uy;
        if (aheadOf(x, y) > floorAhead || std::fabs(acrossOf(x, y)) > floorAcross - 16.0f) break;
        const float rise = (height(x, y) - eye.z) / d;
        if (rise > best) {
            best = rise;
            bestDistance = d;
        }
    }
    return bestDistance;
}

// The elevation (radians) that a level band of the picture, at elevation e straight ahead,
// has at a heading: tan stays proportional to the cosine of the angle from the camera's
// heading. Past 72 degrees to either side, out of every view, the factor stays constant, so the
// bands still close round the dome.
inline float bandScale(float heading) {
    return std::max(std::cos(heading - cameraHeading), 0.3f);
}
// The band a direction (heading, elevation, radians) lies in: its elevation straight ahead.
inline float bandOf(float heading, float elevation) {
    return std::atan(std::tan(elevation) / bandScale(heading));
}

// ---- The widest view ----
//
// The camera looks along cameraHeading, cameraDown below the horizontal (its pitch is 1.26 from
// straight down). Its frustum depends on the window's shape: from 4:3 to 16:9 both openings grow
// with the aspect; wider windows keep 16:9's vertical opening (tan 40 degrees each way) and
// their sides reach at most 2.7474774 (70 degrees); narrower ones keep 4:3's horizontal opening
// (0.76980036 each way) and their top and bottom reach at most 1.4281480 (55 degrees). Every
// view a window can have lies inside one of those two rectangles of the view plane, the wide one
// or the tall one, widened here by a margin (in the plane's units) for what the tests sample
// between.
constexpr float cameraDown = pi / 2.0f - 1.26f;
constexpr float widestHalfWidth = 2.7474774f, widestHalfHeight = 0.83909963f;
constexpr float tallestHalfWidth = 0.76980036f, tallestHalfHeight = 1.4281480f;

inline bool inWidestView(const Vector3& d, float margin) {
    const float ch = std::cos(cameraHeading), sh = std::sin(cameraHeading);
    const float cd = std::cos(cameraDown), sd = std::sin(cameraDown);
    const Vector3 forward(sh * cd, ch * cd, -sd), right(ch, -sh, 0.0f), up(sh * sd, ch * sd, cd);
    const float depth = dot(d, forward);
    if (depth <= 0.0f) return false;
    const float x = std::fabs(dot(d, right)), y = std::fabs(dot(d, up));
    return (x <= (widestHalfWidth + margin) * depth && y <= (widestHalfHeight + margin) * depth) ||
           (x <= (tallestHalfWidth + margin) * depth && y <= (tallestHalfHeight + margin) * depth);
}

// Direction of a world vector as seen from the eye: heading (radians from +Y towards +X, the
// camera's own sense) and elevation (radians above the horizontal).
inline float headingOf(const Vector3& v) { return std::atan2(v.x, v.y); }
inline float elevationOf(const Vector3& v) { return std::atan2(v.z, std::hypot(v.x, v.y)); }

} // namespace land
