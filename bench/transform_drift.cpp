// How far the turning dome's and a butterfly's transforms drift from rigid motions over a long
// run: the scene's steps of motion (the dome's turn, the flight's translation and turn of
// Butterfly::fly) applied to models at 30 frames a second of scene time, for as many days as
// asked. The dome is turned by a little every frame, as it was before it turned in steps of
// Sky::domeTurnStep: twelve times the products its steps make, so a bound on their drift. Prints, each day, the largest entry of (MᵀM)/s² - I of the 3 x 3 parts (s: the model's
// own scale, 0.98 for the inner dome, 1 for a butterfly) and how far the dome's turn is from
// the exact angle. --unmended leaves out Model::keepRigid, for comparison.
//
//   transform_drift [--unmended] DAYS

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "math/Matrix4.h"
#include "models/Model.h"
#include "scene/Sky.h"

int main(int argc, char** argv)
{
    const bool unmended = argc > 1 && std::strcmp(argv[1], "--unmended") == 0;
    const int days = argc > 1 + int(unmended) ? std::atoi(argv[1 + int(unmended)]) : 30;
    const float dt = 1.0f / 30.0f;
    const int64_t framesPerDay = int64_t(86400 * 30);

    // A model without an octree (never loaded) takes the scene's transforms all the same.
    Model dome, butterfly;
    dome.applyTransform(Matrix4::translation(Vector3(0.0f, 0.0f, -1.5f)));
    dome.applyTransform(Matrix4::scaling(Vector3(Sky::innerDomeScale, Sky::innerDomeScale, Sky::innerDomeScale)));
    butterfly.applyTransform(Matrix4::translation(Vector3(10.0f, 20.0f, 5.0f)));
    butterfly.applyTransform(Matrix4::rotationX(3.1415927f / 2.0f));
    const Vector3 velocity(0.0f, 0.0f, 4.0f);

    std::printf("%s, %d days at 30 frames a second\n", unmended ? "unmended" : "with keepRigid", days);
    std::printf("%4s %12s %12s %14s\n", "day", "dome", "butterfly", "dome angle err");
    double worstDome = 0.0, worstButterfly = 0.0;
    for (int day = 1; day <= days; ++day) {
        for (int64_t f = 0; f < framesPerDay; ++f) {
            dome.applyTransform(Matrix4::rotationZ(dt * Sky::domeTurnRate));
            butterfly.applyTransform(Matrix4::translation(velocity * dt));
            if ((f / 30) % 4 < 2) // turning two seconds of every four
                butterfly.applyTransform(Matrix4::rotationY(dt));
            if (!unmended) {
                dome.keepRigid(Sky::innerDomeScale);
                butterfly.keepRigid(1.0f);
            }
        }
        const double d = dome.transform.rigidDrift(Sky::innerDomeScale);
        const double b = butterfly.transform.rigidDrift(1.0f);
        worstDome = std::fmax(worstDome, d);
        worstButterfly = std::fmax(worstButterfly, b);
        // The angle the dome has turned, against float(dt * rate) times the frames.
        const double exact = std::fmod(double(float(dt * Sky::domeTurnRate)) * double(framesPerDay) * day, 2.0 * M_PI);
        double shown = std::atan2(double(dome.transform[4]), double(dome.transform[0]));
        double err = std::remainder(shown - exact, 2.0 * M_PI);
        std::printf("%4d %12.3g %12.3g %14.3g\n", day, d, b, err);
    }
    std::printf("largest: dome %.3g, butterfly %.3g\n", worstDome, worstButterfly);
    return 0;
}
