#pragma once
// The geometric primitives in one include.

#include "geometry/BoundingBox.h"
#include "geometry/ClipPolygon.h"
#include "geometry/Plane.h"
