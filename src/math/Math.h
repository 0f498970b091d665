#pragma once
// Everything of the math module in one include.

#include "math/Matrix4.h"
#include "math/Numeric.h"
#include "math/Triangle.h"
#include "math/Vector.h"
