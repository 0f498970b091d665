#include "bench/Bench.h"

#include <GL/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "bench/FragmentCounter.h"
#include "bench/Replay.h"
#include "base/log/MessageManager.h"
#include "config/SettingNames.h"
#include "engine/Engine.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "math/Numeric.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "platform/Platform.h"
#include "platform/system/System.h"
#include "render/Renderer.h"
#include "scene/Scene.h"
#include "shell/MessagePump.h"
#include "shell/StartUp.h"
#include "shell/dialogs/Dialogs.h"

// Without the counting allocator the program counts nothing and says so.
__attribute__((weak)) uint64_t heapAllocationsTotal() { return 0; }
__attribute__((weak)) uint64_t heapAllocationsThisThread() { return 0; }
__attribute__((weak)) uint64_t heapAllocationsOwnThisThread() { return 0; }
__attribute__((weak)) bool heapAllocationsCounted() { return false; }

namespace {

double ticksToMs(uint64_t ticks) { return double(ticks) * 1000.0 / double(platform::counterFrequency()); }

struct Spread {
    double median, p99;
};

// Median and 99th percentile (nearest rank) of samples in ticks, in milliseconds.
Spread spreadOf(std::vector<uint64_t> samples)
{
    if (samples.empty())
        return {0, 0};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    size_t rank = (n * 99 + 99) / 100; // ceil(0.99 n), 1-based
    rank = std::min(std::max<size_t>(rank, 1), n);
    const double median = n % 2 ? ticksToMs(samples[n / 2])
                                : (ticksToMs(samples[n / 2 - 1]) + ticksToMs(samples[n / 2])) / 2;
    return {median, ticksToMs(samples[rank - 1])};
}

const char* const stepNames[EngineFrameTimes::StepCount] = {
    "input",           "cameras",       "shaders", "models", "flares", "screen pictures",
    "renderer prepare", "renderer draw", "capture", "music",  "swap",   "config and timer",
};

void printSpread(const char* name, const Spread& s, double allocations = -1)
{
    if (allocations >= 0)
        std::printf("bench: %-22s median %8.3f ms   p99 %8.3f ms   allocations/frame %7.2f\n", name, s.median,
                    s.p99, allocations);
    else
        std::printf("bench: %-22s median %8.3f ms   p99 %8.3f ms\n", name, s.median, s.p99);
}

// Fragments per pixel of the engine's frame, then of the replay's batches summed by model.
void printFragments(const FragmentCounter& counter, const FragmentCount& frame, const Replay& replay,
                    const std::vector<FragmentCount>& batches, size_t pixels)
{
    if (pixels == 0)
        return;
    if (!counter.counts()) {
        if (counter.probe().available)
            std::printf("bench: shaded fragments per pixel: not counted (%s: %llu shaded and %llu passing of 64)\n",
                        counter.whyNotCounted(), static_cast<unsigned long long>(counter.probe().shaded),
                        static_cast<unsigned long long>(counter.probe().passed));
        else
            std::printf("bench: shaded fragments per pixel: not counted (%s)\n", counter.whyNotCounted());
        return;
    }
    const double perPixel = 1.0 / double(pixels);
    std::printf("bench: shaded fragments per pixel %.2f, passing the depth test %.2f\n",
                double(frame.shaded) * perPixel, double(frame.passed) * perPixel);
    // Batches of one model follow each other in both passes; a model drawn in both is named twice.
    for (size_t i = 0; i < batches.size();) {
        const char* name = replay.batchModel(i);
        FragmentCount sum;
        size_t j = i;
        for (; j < batches.size() && std::strcmp(replay.batchModel(j), name) == 0; ++j) {
            sum.shaded += batches[j].shaded;
            sum.passed += batches[j].passed;
        }
        if (sum.shaded * 200 >= pixels) // at least 0.005 per pixel
            std::printf("bench:   %-28s %.3f shaded, %.3f passing\n", name, double(sum.shaded) * perPixel,
                        double(sum.passed) * perPixel);
        i = j;
    }
}

// A picture read back from the frame (rows of red, green, blue, alpha from the bottom), written
// as the program writes its screenshots.
void savePicture(Engine& engine, const char* name, const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    Image image;
    image.create(engine.getMessageManager(), engine.getMemoryManager(), width, height, 24);
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
        std::memcpy(image.pixels() + 3 * i, &rgba[4 * i], 3);
    saveImage(engine.getMessageManager(), engine.getMemoryManager(), engine.getFileManager(), name, image);
    image.release();
}

// A screenshot the configuration asks for is taken of the last frame instead of the first: the
// frame the report is about, the same at the same seed.
constexpr const char* shotCommands[] = {setting::sc_take_screenshot, setting::sc_take_screenshot_igf,
                                        setting::sc_take_screenshot_tga, setting::sc_take_screenshot_jpg};
constexpr int32_t shotCommandCount = int32_t(std::size(shotCommands));

// What the run measured, frame by frame, and when its start-up steps began and ended. Every
// buffer is made before the first frame, so that the report's own bookkeeping adds no
// allocation to the frames it counts.
struct RunRecord {
    explicit RunRecord(int32_t frames)
    {
        const size_t n = size_t(std::max(frames, 1));
        for (std::vector<uint64_t>& s : steps)
            s.resize(n);
        for (std::vector<uint64_t>& s : stepAllocations)
            s.resize(n);
        for (std::vector<uint64_t>* s : {&sceneTicks, &frameTicks, &frameEnds, &allocationsTotal, &allocationsMain,
                                         &allocationsOwn})
            s->resize(n);
    }
    std::vector<uint64_t> steps[EngineFrameTimes::StepCount], stepAllocations[EngineFrameTimes::StepCount];
    std::vector<uint64_t> sceneTicks, frameTicks, frameEnds, allocationsTotal, allocationsMain, allocationsOwn;
    int32_t done = 0; // frames run
    uint64_t initStart = 0, sceneStart = 0, sceneEnd = 0;
    uint64_t startUpOwn = 0, startUpMain = 0; // allocations up to the first frame
};

// Up to frames frames of the engine and the scene, each step's time (and allocations, when
// counter is given) written into the record; the screenshots asked for are issued again before
// the last one.
void runFrames(Engine& engine, Scene& scene, int32_t frames, const bool* shotsAsked, uint64_t (*counter)(),
               RunRecord& record)
{
    EngineFrameTimes times{};
    engine.setFrameTimes(&times);
    int32_t& done = record.done;
    while (done < frames && !engine.isExitRequested()) {
        if (dispatchOneMessage(engine))
            continue;
        if (done == frames - 1)
            for (int32_t i = 0; i < shotCommandCount; ++i)
                if (shotsAsked[i]) engine.getConfig().setCommandIssued(shotCommands[i], true);
        times = EngineFrameTimes{};
        times.allocationCounter = counter;
        const uint64_t start = platform::counterNow();
        engine.frame();
        const uint64_t engineEnd = platform::counterNow();
        scene.frame();
        const uint64_t end = platform::counterNow();
        for (int32_t s = 0; s < EngineFrameTimes::StepCount; ++s) {
            record.steps[s][size_t(done)] = times.ticks[s];
            record.stepAllocations[s][size_t(done)] = times.allocations[s];
        }
        record.sceneTicks[size_t(done)] = end - engineEnd;
        record.frameTicks[size_t(done)] = end - start;
        record.frameEnds[size_t(done)] = end;
        record.allocationsTotal[size_t(done)] = heapAllocationsTotal();
        record.allocationsMain[size_t(done)] = heapAllocationsThisThread();
        record.allocationsOwn[size_t(done)] = heapAllocationsOwnThisThread();
        ++done;
    }
    engine.setFrameTimes(nullptr);
}

// How many pixels of the two pictures of the window (rows of red, green, blue, alpha, shown.width
// long) differ in colour within the part drawn.
size_t differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const VideoMode& shown,
                       const ViewRect& drawn)
{
    size_t differing = 0;
    for (int32_t y = std::max(drawn.y, 0); y < std::min(drawn.y + drawn.height, shown.height); ++y)
        for (int32_t x = std::max(drawn.x, 0); x < std::min(drawn.x + drawn.width, shown.width); ++x) {
            const size_t i = size_t(y) * size_t(shown.width) + size_t(x);
            differing += std::memcmp(&a[i * 4], &b[i * 4], 3) != 0 ? 1 : 0;
        }
    return differing;
}

struct PictureComparison {
    size_t compared = 0;      // the pixels compared: those of the part of the window drawn
    size_t differing = 0;     // the replay's picture against the engine's
    int32_t keptModels = 0;   // models the engine copied from the kept picture
    size_t keptDiffering = 0; // the kept picture against those models drawn in full
    size_t splitDiffering = 0; // two-sided models split by winding against both windings whole
    size_t outOfViewDiffering = 0; // face-sorted models without their faces out of view against with them
    uint32_t sortedCornersLeft = 0, sortedCornersAll = 0; // the face-sorted draws' corners, without and with them
    int32_t viewsCopied = 0;    // views given the picture of an earlier view of their size
    size_t copiedDiffering = 0; // those views against the same views drawn
};

// How close the baseline's picture is to the engine's: the same frame drawn by both into the back
// buffer and read back before any swap, compared where the frame is drawn: the whole window, or at
// a draw scale below 1 the corner that is stretched over it afterwards (the rest of the back
// buffer is left as it was until the stretch). Then the models the renderer copies from the kept picture
// drawn in full instead, where the same frame must come out; with a screenshot asked for, both
// pictures are written beside it, to be seen. Last, two-sided models with each winding given only
// the faces that show it, and with both windings drawn whole: the same frame must come out. Then
// views copied from an earlier one of their size against the same views drawn. Ends
// with a frame drawn as the run draws them.
PictureComparison comparePictures(Engine& engine, Replay& replay, const VideoMode& shown, size_t pixelCount,
                                  bool screenshotAsked)
{
    PictureComparison result;
    const ViewRect drawn = engine.getGLWindow().view(engine.getGLWindow().viewCount());
    result.compared = size_t(std::max(drawn.width, 0)) * size_t(std::max(drawn.height, 0));
    std::vector<uint8_t> enginePicture(pixelCount * 4), replayPicture(pixelCount * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    engine.getRenderer().draw();
    glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
    replay.draw(engine, false, nullptr, nullptr, true);
    glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
    result.differing = differingPixels(enginePicture, replayPicture, shown, drawn);
    // The flares do not fade between the two, which would change their pixels.
    result.keptModels = engine.getRenderer().keptModelsShown();
    if (result.keptModels > 0) {
        engine.getRenderer().draw(false);
        glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
        engine.getRenderer().allowBackgroundCache(false);
        engine.getRenderer().draw(false);
        glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
        result.keptDiffering = differingPixels(enginePicture, replayPicture, shown, drawn);
        if (screenshotAsked) {
            savePicture(engine, "ScreenCaptures\\bench-kept.tga", enginePicture, shown.width, shown.height);
            savePicture(engine, "ScreenCaptures\\bench-drawn-in-full.tga", replayPicture, shown.width, shown.height);
        }
        engine.getRenderer().allowBackgroundCache(true);
        // Kept again, so that the fragments counted next are those of a frame that copies it.
        engine.getRenderer().draw(false);
    }
    engine.getRenderer().draw(false);
    glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
    engine.getRenderer().allowWindingSplit(false);
    engine.getRenderer().draw(false);
    glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
    engine.getRenderer().allowWindingSplit(true);
    result.splitDiffering = differingPixels(enginePicture, replayPicture, shown, drawn);
    // Face-sorted models with the faces that lie wholly out of the view left out, and given to the
    // driver with the others.
    engine.getRenderer().draw(false);
    glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
    result.sortedCornersLeft = engine.getRenderer().sortedCornersDrawn();
    engine.getRenderer().allowViewCulledFaces(false);
    engine.getRenderer().draw(false);
    glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
    result.sortedCornersAll = engine.getRenderer().sortedCornersDrawn();
    engine.getRenderer().allowViewCulledFaces(true);
    result.outOfViewDiffering = differingPixels(enginePicture, replayPicture, shown, drawn);
    // Views of one size copied from the first of them, and every view drawn.
    engine.getRenderer().draw(false);
    result.viewsCopied = engine.getRenderer().viewsCopied();
    if (result.viewsCopied > 0) {
        glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
        engine.getRenderer().allowViewCopies(false);
        engine.getRenderer().draw(false);
        glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
        engine.getRenderer().allowViewCopies(true);
        result.copiedDiffering = differingPixels(enginePicture, replayPicture, shown, drawn);
        engine.getRenderer().draw(false);
    }
    return result;
}

// What the models step works on: animated models are blended, transformed and given new normals
// every frame, static ones only when moved.
void printModels(Engine& engine)
{
    uint32_t used = 0, animated = 0, animatedVertices = 0, animatedFaces = 0, faces = 0;
    for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot) {
        const Model* model = engine.getModelManager().getModel(slot);
        if (!model || model->isFree())
            continue;
        ++used;
        faces += model->faceCount;
        if (model->isAnimated()) {
            ++animated;
            animatedVertices += model->vertexCount;
            animatedFaces += model->faceCount;
        }
    }
    std::printf("bench: models: %u used with %u faces; %u animated with %u vertices and %u faces\n", used, faces,
                animated, animatedVertices, animatedFaces);
}

// The frames whose allocations count: from the first frame that ends a second after the first
// one (fullSecond), or in a shorter run from the second frame; the frames from + 1 to done - 1.
struct CountedFrames {
    int32_t from = 0, counted = 0;
    bool fullSecond = false;
};

CountedFrames countedFrames(const RunRecord& record)
{
    CountedFrames c;
    const int32_t done = record.done;
    if (done >= 2) {
        const uint64_t second = platform::counterFrequency();
        while (c.from < done - 1 && record.frameEnds[size_t(c.from)] - record.frameEnds[0] < second)
            ++c.from;
        c.fullSecond = record.frameEnds[size_t(c.from)] - record.frameEnds[0] >= second;
        if (!c.fullSecond)
            c.from = 0;
    }
    c.counted = done - 1 - c.from;
    return c;
}

void printAllocations(const RunRecord& record, const CountedFrames& c, bool counting)
{
    const int32_t done = record.done;
    if (!counting) {
        std::printf("bench: heap allocations per frame: not counted (configure with "
                    "-DPALOMIRE_COUNT_ALLOCATIONS=ON)\n");
    } else if (c.counted > 0) {
        std::printf("bench: heap allocations up to the first frame: engine code %llu, main thread %llu\n",
                    static_cast<unsigned long long>(record.startUpOwn),
                    static_cast<unsigned long long>(record.startUpMain));
        auto perFrame = [&](const std::vector<uint64_t>& at) {
            return double(at[size_t(done - 1)] - at[size_t(c.from)]) / c.counted;
        };
        std::printf("bench: heap allocations per frame %s: engine code %.2f, main thread %.2f, all threads "
                    "%.2f (%d frames)\n",
                    c.fullSecond ? "after the first second" : "after the first frame (run shorter than a second)",
                    perFrame(record.allocationsOwn), perFrame(record.allocationsMain),
                    perFrame(record.allocationsTotal), c.counted);
    } else {
        std::printf("bench: heap allocations per frame: too few frames to count\n");
    }
}

} // namespace

int runBenchMode(Engine& engine, Scene& scene, const EngineParams& params, int32_t frames, bool exitRules,
                 bool quiet, const uint32_t* seed)
{
    try {
        RunRecord record(frames);
        record.initStart = platform::counterNow();
        engine.init(params);
        if (seed)
            seedRandom(*seed);
        record.sceneStart = platform::counterNow();
        scene.init(engine, exitRules, quiet);
        // What the loads needed and no frame does goes back to the system.
        engine.getMemoryManager().trim();
        record.sceneEnd = platform::counterNow();
        uint64_t (*const counter)() = heapAllocationsCounted() ? heapAllocationsThisThread : nullptr;
        record.startUpOwn = heapAllocationsOwnThisThread();
        record.startUpMain = heapAllocationsThisThread();

        bool shotsAsked[shotCommandCount] = {};
        for (int32_t i = 0; i < shotCommandCount; ++i)
            if ((shotsAsked[i] = engine.getConfig().isCommandIssued(shotCommands[i])))
                engine.getConfig().setCommandIssued(shotCommands[i], false);
        runFrames(engine, scene, frames, shotsAsked, counter, record);
        const int32_t done = record.done;

        // The baseline: the last frame's geometry and state, drawn as many times as the run had frames.
        Replay replay;
        replay.capture(engine);

        const VideoMode shown = engine.getGLWindow().currentMode();
        const size_t pixelCount = size_t(std::max(shown.width, 0)) * size_t(std::max(shown.height, 0));
        // Whether the driver draws at all: a known square drawn with an occlusion count. One
        // that counted none of its pixels (Mesa's GALLIUM_NOOP) gives pictures that say nothing.
        FragmentCounter fragmentCounter(engine.getGLSubsystem());
        if (done > 0 && pixelCount > 0)
            fragmentCounter.checkDriver();
        const bool drawsNothing = fragmentCounter.drawsNothing();

        // Pictures are not read from a driver that draws nothing: Mesa 22.3's noop driver then
        // crashes as its context is destroyed.
        PictureComparison pictures;
        if (done > 0 && pixelCount > 0 && !drawsNothing)
            pictures = comparePictures(engine, replay, shown, pixelCount,
                                       std::find(std::begin(shotsAsked), std::end(shotsAsked), true) !=
                                           std::end(shotsAsked));
        // Fragments of one engine frame, and of each replayed batch, per pixel of the window.
        FragmentCount engineFragments;
        std::vector<FragmentCount> batchFragments;
        if (fragmentCounter.counts()) {
            fragmentCounter.begin();
            engine.getRenderer().draw();
            engineFragments = fragmentCounter.end();
            replay.draw(engine, false, &fragmentCounter, &batchFragments);
        }
        std::vector<uint64_t> replayTicks;
        replayTicks.reserve(size_t(done));
        uint64_t replayAllocations = 0;
        for (int32_t i = 0; i < done; ++i) {
            const uint64_t start = platform::counterNow(), allocated = heapAllocationsThisThread();
            replay.draw(engine);
            replayTicks.push_back(platform::counterNow() - start);
            if (i > 0)
                replayAllocations += heapAllocationsThisThread() - allocated;
        }

        const CountedFrames counting = countedFrames(record);
        auto perFrame = [&](const std::vector<uint64_t>& samples) {
            if (!counter || counting.counted <= 0)
                return -1.0;
            uint64_t sum = 0;
            for (int32_t f = counting.from + 1; f < done; ++f)
                sum += samples[size_t(f)];
            return double(sum) / counting.counted;
        };

        const VideoMode mode = engine.getGLWindow().currentMode();
        std::printf("bench: %d frames at %d x %d\n", done, mode.width, mode.height);
        if (done > 0) {
            std::vector<uint64_t> own(size_t(done), 0);
            for (int32_t s = 0; s < EngineFrameTimes::StepCount; ++s) {
                record.steps[s].resize(size_t(done));
                printSpread(stepNames[s], spreadOf(record.steps[s]), perFrame(record.stepAllocations[s]));
                if (s != EngineFrameTimes::RendererDraw && s != EngineFrameTimes::Swap)
                    for (int32_t f = 0; f < done; ++f)
                        own[size_t(f)] += record.steps[s][size_t(f)];
            }
            record.sceneTicks.resize(size_t(done));
            record.frameTicks.resize(size_t(done));
            printSpread("scene frame", spreadOf(record.sceneTicks));
            printSpread("engine own steps", spreadOf(own));
            const Spread whole = spreadOf(record.frameTicks);
            printSpread("whole frame", whole);
            const Spread base = spreadOf(replayTicks);
            printSpread("replay baseline", base,
                        counter && done > 1 ? double(replayAllocations) / double(done - 1) : -1.0);
            std::printf("bench: replay of %zu batches, %zu triangles; whole frame / replay baseline %.2f\n",
                        replay.batchCount(), replay.triangleCount(),
                        base.median > 0 ? whole.median / base.median : 0.0);
            if (drawsNothing)
                std::printf("bench: replay picture not compared (the driver draws nothing)\n");
            else
                std::printf("bench: replay picture differs from the engine's in %zu of %zu pixels\n",
                            pictures.differing, pictures.compared);
            if (pictures.keptModels > 0)
                std::printf("bench: the %d models of the kept picture, drawn in full, differ in %zu of %zu pixels\n",
                            pictures.keptModels, pictures.keptDiffering, pictures.compared);
            if (!drawsNothing)
                std::printf("bench: two-sided models with both windings drawn whole differ in %zu of %zu pixels\n",
                            pictures.splitDiffering, pictures.compared);
            if (!drawsNothing)
                std::printf("bench: face-sorted models with their faces out of view drawn too differ in %zu of %zu "
                            "pixels (%u corners drawn instead of %u)\n",
                            pictures.outOfViewDiffering, pictures.compared, pictures.sortedCornersLeft,
                            pictures.sortedCornersAll);
            if (pictures.viewsCopied > 0)
                std::printf("bench: %d views copied from an earlier one of their size differ from those views drawn in "
                            "%zu of %zu pixels\n",
                            pictures.viewsCopied, pictures.copiedDiffering, pictures.compared);
            printFragments(fragmentCounter, engineFragments, replay, batchFragments, pixelCount);
            const uint64_t programStart = programStartTicks();
            std::printf("bench: start to first frame %.3f s (to engine init %.3f s, engine init %.3f s, scene init "
                        "%.3f s, first frame %.3f s)\n",
                        ticksToMs(record.frameEnds[0] - programStart) / 1000.0,
                        ticksToMs(record.initStart - programStart) / 1000.0,
                        ticksToMs(record.sceneStart - record.initStart) / 1000.0,
                        ticksToMs(record.sceneEnd - record.sceneStart) / 1000.0,
                        ticksToMs(record.frameEnds[0] - record.sceneEnd) / 1000.0);
        }
        printModels(engine);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("bench: peak memory %ld KiB\n", long(usage.ru_maxrss));
        printAllocations(record, counting, counter != nullptr);
        std::fflush(stdout);

        fragmentCounter.release();
        scene.release();
        engine.release();
        return 0;
    } catch (const SFatalErrorExceptionStruct& failure) {
        engine.setFrameTimes(nullptr);
        scene.release();
        engine.release();
        showFatalErrorBox(failure.text);
        return 1;
    }
}
