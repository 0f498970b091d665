// A wallpaper runs all day: once the first frames have run, the model manager's frame and the
// renderer's prepare and draw must not allocate. This program puts its own allocator entry
// points in front of the C library's and counts the calls made while a frame runs. The software
// OpenGL driver itself allocates (from C) while it rasterises, so the draw is held to what this
// program's code can allocate: C++ heap blocks and MemoryManager blocks.

#include "RenderFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define RENDER_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RENDER_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef RENDER_COUNT_ALLOCATIONS
#define RENDER_COUNT_ALLOCATIONS 1
#endif

#if RENDER_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

#include <new>

namespace {
thread_local bool counting = false;
thread_local long counted = 0;
thread_local bool countingNew = false;
thread_local long countedNew = 0;
inline void note() {
    if (counting) ++counted;
}
} // namespace

void* operator new(size_t size) {
    if (countingNew) ++countedNew;
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (countingNew) ++countedNew;
    return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }

extern "C" {
void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    note();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    note();
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace {

using RenderAllocationTest = RenderFixture;

TEST_F(RenderAllocationTest, SteadyFramesAllocateNothing) {
#if !RENDER_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator in this build";
#else
    // Every kind of draw: the fallback cube mesh by mesh, a two-sided depth-sorted pair, an
    // animated face-sorted sheet, and the three debug overlays.
    const int32_t cube = models.allocateSlot();
    models.loadModel(*models.getModel(cube), "render-alloc-missing.mlf", true);
    for (float z : {0.0f, 0.5f}) {
        const int32_t slot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, z}}, {{0, 2, red}}, true);
        ModelRenderFlags& flags = *models.getRenderFlags(slot);
        flags.twoSided = flags.depthSorted = flags.noDepthWrite = true;
    }
    std::vector<TestQuad> sheet;
    for (int i = 0; i < 50; ++i) sheet.push_back({-1.0f + 0.04f * i, -1.0f, -0.96f + 0.04f * i, 1.0f, 0.1f * (i % 3)});
    const int32_t grass = buildModel(sheet, {{0, 100, white}}, true);
    models.getRenderFlags(grass)->sortFaces = true;
    models.getRenderFlags(grass)->depthSorted = true;
    config.values().r_show_faces_edges = 1;
    config.values().r_show_faces_normals = 1;
    config.values().r_show_octree_nodes = 1;

    for (int i = 0; i < 3; ++i) renderFrame(); // first frames may size buffers, in the driver too

    counting = true;
    void* probe = std::malloc(16);
    counting = false;
    std::free(probe);
    ASSERT_EQ(counted, 1) << "the counter counts";

    countingNew = true;
    ::operator delete(::operator new(16));
    countingNew = false;
    ASSERT_EQ(countedNew, 1) << "the counter counts";

    counted = 0;
    countedNew = 0;
    const int32_t blocks = memory.usedSlots();
    for (int i = 0; i < 30; ++i) {
        models.getModel(grass)->applyTransform(Matrix4::translation({0.001f, 0, 0}));
        models.getModel(cube)->applyTransform(Matrix4::rotationZ(0.01f));
        cameras.frame();
        counting = countingNew = true;
        models.frame();
        renderer.prepare();
        counting = false;
        renderer.draw();
        countingNew = false;
    }
    EXPECT_EQ(counted, 0) << "allocations by the model frame and the prepare in 30 frames";
    EXPECT_EQ(countedNew, 0) << "C++ allocations in 30 frames";
    EXPECT_EQ(memory.usedSlots(), blocks) << "MemoryManager blocks taken in 30 frames";
#endif
}

} // namespace
