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
// How far the floor reaches: forwards past the brow, far enough down that the rest lies below
// every line of sight over it; sideways past the brow of the widest grass (77 degrees to the
// side the line of sight meets it some 570 units across); and 16 units behind the eye: the
// camera looks at most 40 degrees further down than its 17.8, so ground farther behind lies
// behind its eye in every view (at 16 behind a point's depth along the view is
// 0.952 (-16) + 35.87 sin 17.8 = -4.3).
constexpr float floorAhead = 190.0f, floorBehind = -16.0f, floorAcross = 620.0f;

// Distance in front of the eye, along the camera's heading, and to its right.
inline float aheadOf(float x, float y) { return (x - eye.x) * forwardX + (y - eye.y) * forwardY; }
inline float acrossOf(float x, float y) { return (x - eye.x) * forwardY - (y - eye.y) * forwardX; }

// Height of the ground at (x, y).
inline float height(float x, float y) {
    const float f = aheadOf(x, y) - levelReach;
    return f <= 0.0f ? 0.0f : -fallOff * f * f;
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

// Direction of a world vector as seen from the eye: heading (radians from +Y towards +X, the
// camera's own sense) and elevation (radians above the horizontal).
inline float headingOf(const Vector3& v) { return std::atan2(v.x, v.y); }
inline float elevationOf(const Vector3& v) { return std::atan2(v.z, std::hypot(v.x, v.y)); }

} // namespace land
