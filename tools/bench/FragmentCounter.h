#pragma once
// How many fragments the driver shaded (GL_ARB_pipeline_statistics_query's fragment shader
// invocations) and how many passed the depth test (an occlusion query) between begin and end.
// Without the extension the counts stay 0. A result is read only once the driver says it is
// available, and the driver's counts are believed only after a square of known size drew with
// exactly its pixels passing: a driver that rasterises nothing (Mesa's GALLIUM_NOOP) calls its
// results available and leaves them unwritten.

#include <GL/gl.h>

#include <cstdint>

class GLSubsystem;

// One count: fragments shaded and passing, and whether the driver gave both.
struct FragmentCount {
    uint64_t shaded = 0, passed = 0;
    bool available = false;
};

class FragmentCounter {
public:
    explicit FragmentCounter(const GLSubsystem& gl);
    ~FragmentCounter() { release(); }
    // The queries belong to the context: they go before it does.
    void release();
    bool counts() const { return usable && statistics && trusted; }
    // Why counts() is false, for the report.
    const char* whyNotCounted() const;
    // Counts the fragments of an 8 x 8 square in the corner of the window, which must be 64
    // passing and at least as many shaded. Leaves the OpenGL state as it found it; the square
    // is in the back buffer until the next clear.
    void checkDriver();
    const FragmentCount& probe() const { return probed; }
    // The occlusion count of the known square came back, and saw none of its pixels.
    bool drawsNothing() const { return probed.available && probed.passed == 0; }
    void begin();
    FragmentCount end();

private:
    static constexpr GLenum fragmentShaderInvocations = 0x82F4, samplesPassed = 0x8914, queryResult = 0x8866,
                            resultAvailable = 0x8867;
    static constexpr int probeSide = 8;
    using GenQueries = void (*)(int32_t, uint32_t*);
    using DeleteQueries = void (*)(int32_t, const uint32_t*);
    using BeginQuery = void (*)(uint32_t, uint32_t);
    using EndQuery = void (*)(uint32_t);
    using GetResult = void (*)(uint32_t, uint32_t, uint64_t*);
    using GetState = void (*)(uint32_t, uint32_t, uint32_t*);
    GenQueries genQueries = nullptr;
    DeleteQueries deleteQueries = nullptr;
    BeginQuery beginQuery = nullptr;
    EndQuery endQuery = nullptr;
    GetResult getResult = nullptr;
    GetState getState = nullptr;
    GLuint queries[2] = {};
    FragmentCount probed;
    bool statistics = false, usable = false, trusted = false;
};
