// The butterfly's flight on a model of its own (no engine): the variant draw, the decision, the
// glide, the turns. Random draws are predicted by replaying the generator from the same seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "math/Math.h"
#include "models/Model.h"
#include "scene/Butterfly.h"

namespace {

// The first seed from which the generator's first value is k.
bool seedGiving(int32_t k, uint32_t& seed)
{
    for (uint32_t s = 1; s < 4000000u; ++s) {
        seedRandom(s);
        if (randomInteger() == k) {
            seed = s;
            return true;
        }
    }
    return false;
}

void expectMatrixNear(const Matrix4& a, const Matrix4& b, float tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

// A butterfly as init leaves it, on a model in view whose centre the test chooses.
struct Flight {
    Butterfly butterfly;
    Model model;
    Flight(const Vector3& centre)
    {
        butterfly.beginFlight();
        model.center = centre;
        model.visibleLeafCount = 1; // as the model manager leaves a model it found in view
    }
};

// A model standing at p with heading h (radians, to the left from the front (0, -1)), out of view,
// so that its transform says where it is.
void placeOutOfView(Flight& f, const Vector3& p, float heading)
{
    f.model.visibleLeafCount = 0;
    f.model.transform = Matrix4::translation(p) * Matrix4::rotationX(1.5707964f) * Matrix4::rotationY(heading);
}

// Seen from above the front at heading h points along (sin h, -cos h); turning left raises h.
float headingTowards(const Vector3& from, const Vector3& to)
{
    return std::atan2(to.x - from.x, -(to.y - from.y));
}

} // namespace

TEST(Swarm, ModelVariantFromTheGeneratorValue)
{
    struct Case {
        int32_t k;
        int32_t model;
    } cases[] = {{0, 0}, {3120, 0}, {3121, 1}, {15000, 4}, {31206, 9}, {31207, 10}, {32767, 10}};
    for (const Case& c : cases) {
        uint32_t seed = 0;
        ASSERT_TRUE(seedGiving(c.k, seed)) << c.k;
        seedRandom(seed);
        randomInteger();
        const int32_t second = randomInteger();
        seedRandom(seed);
        EXPECT_EQ(Butterfly::drawModelNumber(), c.model) << "generator value " << c.k;
        EXPECT_EQ(randomInteger(), second) << "exactly one draw for " << c.k;
    }
}

TEST(Swarm, FirstFrameDecidesAndTurnsUnlessTheButterflyIsTurningBackIntoTheBox)
{
    struct Case {
        Vector3 centre;
        int32_t leavesInView;
        bool randomTurn; // else the turn towards the box stands
    } cases[] = {
        {Vector3(0.0f, 50.0f, 20.0f), 1, true},
        {Vector3(0.0f, 0.0f, 0.0f), 0, false}, // never seen yet, at the origin: outside (y = 0 < 18)
    };
    for (const Case& c : cases) {
        Flight f(c.centre);
        placeOutOfView(f, Vector3(), 0.0f); // standing at the origin, heading (0, -1)
        f.model.visibleLeafCount = c.leavesInView;
        const Matrix4 start = f.model.transform;
        seedRandom(77);
        const float vertical = 2.0f * randomSigned();
        const bool glides = randomUnit() > 0.75f;
        const int32_t third = randomInteger();
        seedRandom(77);
        randomSigned();
        randomUnit();
        const float turn = 2.0f * randomUnit();
        ASSERT_GT(turn, 0.05f);

        seedRandom(77);
        const float dt = 0.05f;
        f.butterfly.fly(f.model, 0.0f, dt);

        EXPECT_FLOAT_EQ(f.butterfly.velocity.x, 0.0f);
        EXPECT_FLOAT_EQ(f.butterfly.velocity.y, vertical);
        EXPECT_FLOAT_EQ(f.butterfly.velocity.z, 4.0f);
        EXPECT_EQ(f.butterfly.gliding, glides);
        EXPECT_EQ(f.butterfly.glideCount, glides ? 5 : 0);
        EXPECT_EQ(f.butterfly.lastDecisionTime, 0.0f);
        EXPECT_EQ(f.butterfly.lastTurnTime, 0.0f);
        expectMatrixNear(f.model.transform,
                         start * Matrix4::translation(Vector3(0.0f, vertical, 4.0f) * dt) * Matrix4::rotationY(dt),
                         1e-6f, "move, then turn");
        if (c.randomTurn) {
            EXPECT_FLOAT_EQ(f.butterfly.turnLeft, turn - dt);
        } else {
            // The box's middle (0, 55.5) lies straight behind: the turn-about of pi.
            EXPECT_NEAR(f.butterfly.turnLeft, Butterfly::pi - dt, 1e-5f);
            EXPECT_EQ(randomInteger(), third) << "no random turn drawn on the way back";
        }
    }
}

TEST(Swarm, AGlideKeepsItsVerticalSpeedForSixDecisions)
{
    Flight f(Vector3(0.0f, 50.0f, 20.0f)); // inside the box, within the height range
    Butterfly& b = f.butterfly;
    b.gliding = true; // as a decision that started a glide leaves it
    b.glideCount = 5;
    b.velocity = Vector3(0.0f, 1.25f, 4.0f);
    b.lastTurnTime = 1e9f; // no random turns: only decisions draw
    b.lastDecisionTime = 0.0f;

    seedRandom(3);
    const int32_t untouched = randomInteger();
    seedRandom(3);
    float now = 0.0f;
    for (int32_t decision = 1; decision <= 6; ++decision) {
        now += 1.5f;
        b.fly(f.model, now, 0.0f);
        EXPECT_FLOAT_EQ(b.velocity.y, 1.25f) << decision;
        EXPECT_EQ(b.glideCount, 5 - decision) << decision;
        EXPECT_EQ(b.gliding, decision < 6) << decision;
    }
    EXPECT_EQ(randomInteger(), untouched) << "a glide draws nothing";

    // The seventh decision is an ordinary one again: a new vertical speed and a glide chance.
    seedRandom(9);
    const float vertical = 2.0f * randomSigned();
    const bool glides = randomUnit() > 0.75f;
    seedRandom(9);
    b.fly(f.model, now + 1.5f, 0.0f);
    EXPECT_FLOAT_EQ(b.velocity.y, vertical);
    EXPECT_EQ(b.gliding, glides);
}

TEST(Swarm, TheHeightRangeIsEnforcedOnlyInGlides)
{
    struct Case {
        float height;
        bool gliding;
        bool randomVertical; // else the expected vertical speed
        float vertical;
    } cases[] = {
        {35.0f, true, false, -3.0f}, // above the range
        {5.0f, true, false, 3.0f},   // below it
        {20.0f, true, false, 0.5f},  // within: kept
        {35.0f, false, true, 0.0f},
        {5.0f, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        Flight f(Vector3(0.0f, 50.0f, c.height));
        f.butterfly.gliding = c.gliding;
        f.butterfly.glideCount = c.gliding ? 3 : 0;
        f.butterfly.velocity = Vector3(0.0f, 0.5f, 4.0f);
        f.butterfly.lastTurnTime = 1e9f;
        seedRandom(11);
        const float drawn = 2.0f * randomSigned();
        seedRandom(11);
        f.butterfly.fly(f.model, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(f.butterfly.velocity.y, c.randomVertical ? drawn : c.vertical)
            << "height " << c.height << (c.gliding ? " gliding" : "");
        EXPECT_FLOAT_EQ(f.butterfly.velocity.z, 4.0f);
        EXPECT_EQ(f.butterfly.turnLeft, 0.0f) << "inside the box sideways: no turn-about";
    }
}

TEST(Swarm, TheLastStepOfATurnOvershoots)
{
    Flight f(Vector3(0.0f, 50.0f, 20.0f));
    Butterfly& b = f.butterfly;
    b.lastDecisionTime = 10.0f;
    b.lastTurnTime = 10.0f;
    b.turnLeft = 0.2f;
    b.fly(f.model, 10.5f, 0.5f);
    EXPECT_FLOAT_EQ(b.turnLeft, -0.3f);
    const Matrix4 afterTurn = Matrix4::translation(Vector3(0.0f, 1.5f, 4.0f) * 0.5f) * Matrix4::rotationY(0.5f);
    expectMatrixNear(f.model.transform, afterTurn, 1e-6f, "a whole frame's turn");

    b.fly(f.model, 10.6f, 0.1f);
    EXPECT_FLOAT_EQ(b.turnLeft, -0.3f);
    expectMatrixNear(f.model.transform, afterTurn * Matrix4::translation(Vector3(0.0f, 1.5f, 4.0f) * 0.1f), 1e-6f,
                     "no further turn");
}

TEST(Swarm, OutOfViewTheTransformTellsWhereTheButterflyIs)
{
    // The last centre seen lies inside the box and within the height range; the butterfly has
    // since flown out of view, above the range and past the box's side.
    struct Case {
        int32_t leavesInView;
        bool turnsAbout;
        float vertical;
    } cases[] = {
        {0, true, -3.0f},  // out of view: the transform's place decides
        {2, false, 0.5f},  // in view: the centre is current and decides
    };
    for (const Case& c : cases) {
        Flight f(Vector3(0.0f, 50.0f, 20.0f));
        f.model.visibleLeafCount = c.leavesInView;
        f.butterfly.restCentre = Vector3(0.0f, 0.0f, 1.0f); // model space: a little ahead
        // Standing up (local +Y is world +Z) puts the resting centre one unit along world -Y.
        f.model.transform = Matrix4::translation(Vector3(60.0f, 50.0f, 40.0f)) * Matrix4::rotationX(1.5707964f);
        f.butterfly.gliding = true;
        f.butterfly.glideCount = 3;
        f.butterfly.velocity = Vector3(0.0f, 0.5f, 4.0f);
        f.butterfly.lastTurnTime = 1e9f;
        f.butterfly.fly(f.model, 0.0f, 0.0f);
        EXPECT_EQ(f.butterfly.turnLeft > 0.0f, c.turnsAbout) << c.leavesInView;
        EXPECT_FLOAT_EQ(f.butterfly.velocity.y, c.vertical) << c.leavesInView;
        if (!c.leavesInView) {
            const Vector3 p = f.butterfly.position(f.model);
            EXPECT_NEAR(p.x, 60.0f, 1e-4f);
            EXPECT_NEAR(p.y, 49.0f, 1e-4f);
            EXPECT_NEAR(p.z, 40.0f, 1e-4f);
        }
    }
}

TEST(Swarm, OutsideTheBoxTheTurnFacesTheWayBack)
{
    const Vector3 aim(0.0f, 27.0f, 21.0f); // the middle across, 9 units in from the near wall
    const Vector3 place(70.0f, 50.0f, 20.0f); // past the box's right side
    const float facing = headingTowards(place, aim);
    struct Case {
        float offset; // heading minus the heading that faces the middle
        float turn;
    } cases[] = {
        {0.0f, 0.0f},
        {-0.2f, 0.2f},                            // the middle a little to the left
        {0.2f, 0.0f},                             // a little to the right: heading back already
        {0.5f, 2.0f * Butterfly::pi - 0.5f},      // farther to the right: the long way round
        {-Butterfly::pi / 2.0f, Butterfly::pi / 2.0f},
        {Butterfly::pi, Butterfly::pi},           // straight away from it
        {Butterfly::pi / 2.0f, 1.5f * Butterfly::pi},
    };
    for (const Case& c : cases) {
        Flight f{Vector3()};
        placeOutOfView(f, place, facing + c.offset);
        f.butterfly.lastTurnTime = 1e9f;
        f.butterfly.fly(f.model, 0.0f, 0.0f);
        EXPECT_NEAR(f.butterfly.turnLeft, c.turn, 1e-4f) << "offset " << c.offset;
        EXPECT_TRUE(f.butterfly.returning);
    }
}

// Back in means past the walls for one that was inside, and 8 units past them for one on its
// way back: the first random turn inside does not take it straight out again.
TEST(Swarm, OnTheWayBackTheButterflyIsBackInOnlyWellInsideTheWalls)
{
    struct Case {
        Vector3 place;
        bool wasReturning, returning;
    } cases[] = {
        {Vector3(39.0f, 50.0f, 20.0f), false, false}, // 4 units inside the right wall
        {Vector3(39.0f, 50.0f, 20.0f), true, true},
        {Vector3(34.0f, 50.0f, 20.0f), true, false},  // 9 units inside
        {Vector3(0.0f, 22.0f, 20.0f), true, true},    // 4 units inside the near wall
        {Vector3(0.0f, 87.0f, 20.0f), true, true},    // 6 inside the far wall
        {Vector3(0.0f, 60.0f, 20.0f), true, false},
    };
    for (const Case& c : cases) {
        Flight f{Vector3()};
        placeOutOfView(f, c.place, 0.0f);
        f.butterfly.returning = c.wasReturning;
        f.butterfly.lastTurnTime = 1e9f;
        f.butterfly.fly(f.model, 0.0f, 0.0f);
        EXPECT_EQ(f.butterfly.returning, c.returning) << c.place.x << ", " << c.place.y << " " << c.wasReturning;
        if (!c.returning) {
            EXPECT_EQ(f.butterfly.turnLeft, 0.0f) << c.place.x << ", " << c.place.y;
        }
    }
}

// The whole flight, random turns and all, from places outside the box: each butterfly is back
// inside within seconds and then stays near. Setting the turn-about again every second and
// replacing it with the random turn, it looped on the spot outside and drifted away.
TEST(Swarm, AButterflyOutsideTheBoxComesBackAndStaysNear)
{
    struct Case {
        Vector3 place;
        float heading;
    } cases[] = {
        {Vector3(70.0f, 50.0f, 20.0f), -1.5707964f},  // right of the box, flying on outwards
        {Vector3(-70.0f, 50.0f, 20.0f), 0.0f},        // left of it, along the wall
        {Vector3(0.0f, 120.0f, 20.0f), 0.0f},         // beyond the far side, heading on away
        {Vector3(0.0f, -5.0f, 20.0f), 3.1415927f},    // behind the camera, heading back out
        {Vector3(65.0f, 115.0f, 20.0f), 2.3561945f},  // off a far corner
    };
    const float dt = 1.0f / 30.0f;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (int32_t run = 0; run < 4; ++run, ++seed) {
            Flight f{Vector3()};
            placeOutOfView(f, c.place, c.heading);
            seedRandom(seed);
            float backAt = -1.0f, farthestAfter = 0.0f;
            for (int32_t frame = 0; frame < 30 * 120; ++frame) {
                const float now = frame * dt;
                f.butterfly.fly(f.model, now, dt);
                const Vector3 p = f.butterfly.position(f.model);
                const bool inside = p.x >= -43.0f && p.x <= 43.0f && p.y >= 18.0f && p.y <= 93.0f;
                if (inside && backAt < 0.0f)
                    backAt = now;
                if (backAt >= 0.0f) {
                    const float dx = std::max(std::fabs(p.x) - 43.0f, 0.0f);
                    const float dy = std::max({18.0f - p.y, p.y - 93.0f, 0.0f});
                    farthestAfter = std::max(farthestAfter, std::hypot(dx, dy));
                }
            }
            EXPECT_GE(backAt, 0.0f) << "from " << c.place.x << ", " << c.place.y << " seed " << seed;
            EXPECT_LT(backAt, 20.0f) << "from " << c.place.x << ", " << c.place.y << " seed " << seed;
            EXPECT_LT(farthestAfter, 12.0f) << "from " << c.place.x << ", " << c.place.y << " seed " << seed;
        }
    }
}
