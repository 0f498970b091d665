// Extension detection and its log, over the fake display layer's scripted driver strings.

#include <gtest/gtest.h>

#include <string>

#include "Services.h"
#include "window/GLSubsystem.h"
#include "platform/fake/Fake.h"

namespace fake = platform::fake;

namespace {

// Runs GLSubsystem against a scripted driver and judges it by its flags, its entry points and the
// lines it leaves in the log. The fixture resets the fake layer and makes a context current, since
// init questions the driver through it. A test then scripts extension strings or failures and only
// after that calls init(), which reads them once. The log is compared line by line, so the order
// and wording of messages are part of what is tested.
int64_t ignoreMessages(platform::WindowHandle, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// A current context of the fake driver, made the way the window makes one.
void makeCurrentContext()
{
    ASSERT_TRUE(platform::registerWindowClass("test", ignoreMessages));
    // The class name must be the one registered above, and the last three numbers match the pixel
    // format asked for below.
    platform::WindowDescription d{"test", "t", platform::NormalWindow, 0, 0, 0, 64, 64, false, 32, 24, 8};
    const platform::WindowHandle w = platform::createWindow(d);
    ASSERT_TRUE(platform::openDeviceContext(w));
    // The steps build on each other: the pixel format needs the device context, and the rendering
    // context needs the format.
    ASSERT_TRUE(platform::setPixelFormat(w, platform::choosePixelFormat(w, 32, 24, 8)));
    ASSERT_TRUE(platform::createRenderingContext(w));
    ASSERT_TRUE(platform::makeCurrent(w));
}

struct SubsystemTest : ::testing::Test {
    Services s;
    GLSubsystem gl;

    void SetUp() override
    {
        // The fake layer's state is global, so strings and failures scripted by an earlier test
        // are cleared before the context is made.
        fake::reset();
        makeCurrentContext();
    }
    void TearDown() override
    {
        // The extension text lives in the memory manager of `s`, so it goes back while that still
        // exists.
        gl.release();
        platform::closeDisplay();
    }
    void init() { gl.init(s.messages, s.memory, s.config); }
    // The warning reported on the line of dots right after the item's own line.
    bool warnedAfter(const std::string& item, const std::string& warning) const
    {
        // indexOf gives -1 for a missing item; without the check, i + 1 would be 0 and the search
        // would go on from the log's first lines.
        const int32_t i = s.indexOf(item);
        return i >= 0 && s.line(i + 1) == "........." && s.line(i + 2) == "Warning: " + warning + "!";
    }
};

TEST_F(SubsystemTest, LogsTheDriverAndEveryExtensionOnce)
{
    // The trailing space keeps the last name apart from the context layer's string, which is
    // appended to this one.
    fake::setGLStrings("V", "R", "1.5 Test", "GL_ARB_multitexture WGL_EXT_swap_control wglNothing GL_EXT_abgr ");
    fake::setContextExtensions("GLX_EXT_swap_control WGL_EXT_swap_control GLX_SGI_make_current_read");
    init();
    EXPECT_EQ(s.count("Initialization of OpenGL subsystem..."), 1);
    EXPECT_EQ(s.count("...Vendor: V"), 1);
    EXPECT_EQ(s.count("...Renderer: R"), 1);
    EXPECT_EQ(s.count("...Version: 1.5 Test"), 1);
    const int32_t listed = s.indexOf("...Supported OpenGL extensions:");
    // The line before the heading is read next, so the heading may not be the first line.
    ASSERT_GT(listed, 0);
    EXPECT_EQ(s.line(listed - 1), std::string(56, '.'));
    const std::string expected[] = {"......GL_ARB_multitexture", "......GL_EXT_abgr", "......GLX_EXT_swap_control",
                                    "......WGL_EXT_swap_control", "......GLX_SGI_make_current_read",
                                    std::string(56, '.')};
    // GL names come first, then the context layer's, each in driver order, and a closing rule of
    // dots proves that nothing else was listed.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.line(listed + 1 + i), expected[i]) << i;
    // Names of the GL part beginning with W are the context layer's and are listed from there only.
    EXPECT_EQ(s.count("......wglNothing"), 0);
    EXPECT_EQ(s.count("......WGL_EXT_swap_control"), 1);
    // Left out of the list but still found: the listing filters names, the lookup searches the
    // whole text.
    EXPECT_TRUE(gl.hasExtension("wglNothing"));
    EXPECT_TRUE(gl.hasSwapControl());
    EXPECT_TRUE(gl.hasMultitexture());
    EXPECT_NE(gl.glActiveTextureARB, nullptr);
}

TEST_F(SubsystemTest, HasExtensionMatchesWholeNamesOnly)
{
    fake::setGLStrings("V", "R", "1", "GL_ARB_texture_border_clamp GL_EXT_x");
    fake::setContextExtensions("GLX_last");
    init();
    // A prefix and, next, a suffix of a listed name: a plain substring search would accept both.
    EXPECT_FALSE(gl.hasExtension("GL_ARB_texture"));
    EXPECT_FALSE(gl.hasExtension("ARB_texture_border_clamp"));
    EXPECT_TRUE(gl.hasExtension("GL_ARB_texture_border_clamp"));
    // Without the usual trailing space the two strings run together: "GL_EXT_xGLX_last".
    EXPECT_FALSE(gl.hasExtension("GL_EXT_x"));
    EXPECT_TRUE(gl.hasExtension("GL_EXT_xGLX_last"));
    EXPECT_FALSE(gl.hasExtension(""));
}

TEST_F(SubsystemTest, MissingExtensionsAreWarnedOnTheirLineAndTheirFlagsStayOff)
{
    fake::setGLStrings("V", "R", "1", "");
    // An empty string is a valid answer meaning no extensions, so init warns and finishes; a null
    // one is fatal, as a later test shows.
    fake::setContextExtensions("");
    init();
    EXPECT_TRUE(warnedAfter("......WGL_EXT_swap_control...",
                            "Your video card does not support WGL_EXT_swap_control extension"));
    for (const char* name : {"GL_ARB_multitexture", "GL_ARB_texture_border_clamp", "GL_EXT_texture_filter_anisotropic",
                             "GL_SGIS_generate_mipmap"})
        EXPECT_TRUE(warnedAfter(std::string("......") + name + "...",
                                std::string("Your video card does not support ") + name + " extension"))
            << name;
    EXPECT_FALSE(gl.hasSwapControl() || gl.hasMultitexture() || gl.hasBorderClamp() || gl.hasAnisotropy() ||
                 gl.hasMipmapGeneration());
    // 1 means no anisotropic filtering, so callers can use the value without asking for the flag
    // first.
    EXPECT_EQ(gl.maxAnisotropy(), 1);
    EXPECT_EQ(s.countContaining("Maximal texture anisotropy"), 0);
    EXPECT_EQ(s.countContaining("...Maximal texture size: "), 1);
    EXPECT_TRUE(s.messages.isAutoLineBreak());
}

TEST_F(SubsystemTest, MissingEntryPointsFailTheirExtension)
{
    // The extension is still listed by the driver; only one of its functions can't be found. That
    // gives the "Failed to" warning instead of the "does not support" one.
    fake::removeProc("glClientActiveTextureARB");
    fake::failAt(fake::SwapControl);
    init();
    EXPECT_TRUE(warnedAfter("......GL_ARB_multitexture...", "Failed to initializate GL_ARB_multitexture extension"));
    EXPECT_TRUE(warnedAfter("......WGL_EXT_swap_control...", "Failed to initializate WGL_EXT_swap_control extension"));
    EXPECT_FALSE(gl.hasMultitexture());
    // This function was available, yet its pointer is null as well: an extension is taken whole or
    // not at all.
    EXPECT_EQ(gl.glActiveTextureARB, nullptr);
    EXPECT_FALSE(gl.hasSwapControl());
    EXPECT_TRUE(gl.hasBorderClamp() && gl.hasAnisotropy() && gl.hasMipmapGeneration());
    EXPECT_EQ(s.countContaining("...Maximal texture anisotropy: "), 1);
}

// Where the display paces the swaps itself, swap control is not looked for, whatever the
// context layer lists, and is said to be missing.
TEST_F(SubsystemTest, NoSwapControlWhereTheDisplayPacesTheSwaps)
{
    platform::Capabilities pacing = platform::capabilities();
    pacing.swapInterval = false;
    fake::setCapabilities(pacing);
    init();
    EXPECT_TRUE(warnedAfter("......WGL_EXT_swap_control...",
                            "Your video card does not support WGL_EXT_swap_control extension"));
    EXPECT_FALSE(gl.hasSwapControl());
    gl.setSwapInterval(1);
    EXPECT_EQ(fake::absentCalls(), 0);
    EXPECT_EQ(fake::swapInterval(), 0);
}

TEST_F(SubsystemTest, NoContextLayerStringIsFatalAndReleaseStaysSafe)
{
    fake::setContextExtensions(nullptr);
    try {
        init();
        // Reached only if init doesn't throw, which would otherwise let the test pass unnoticed.
        FAIL() << "init returned";
    } catch (const SFatalErrorExceptionStruct& e) {
        EXPECT_STREQ(e.text, "Failed to initializate OpenGL subsystem");
    }
    // Counted after the failed init, so an unchanged number shows that release found nothing left
    // to give back.
    const int32_t used = s.memory.usedSlots();
    gl.release();
    EXPECT_EQ(s.memory.usedSlots(), used);
}

TEST_F(SubsystemTest, ReleaseGivesTheExtensionTextBack)
{
    const int32_t before = s.memory.usedSlots();
    init();
    // The joined extension text takes exactly one slot, the only one that outlives init.
    EXPECT_EQ(s.memory.usedSlots(), before + 1);
    gl.release();
    EXPECT_EQ(s.memory.usedSlots(), before);
    // The lookup must answer no once the text is gone, and a second release must not free the slot
    // again.
    EXPECT_FALSE(gl.hasExtension("GL_ARB_multitexture"));
    gl.release();
}

// The version is read once, and the buffer object and frame buffer tables are loaded from the
// core names or the extensions' by what the GL part of the extension text offers; one missing
// entry point leaves its whole table out, and mapping comes only with both of its calls.
TEST_F(SubsystemTest, VersionAndEntryPointTablesFollowTheDriver)
{
    struct Case {
        const char* version;
        const char* extensions; // the GL part
        const char* context;    // the context layer's
        const char* missing;    // an entry point the driver lacks, or nullptr
        int32_t major, minor;
        bool mesa, buffers, mapping, framebuffers;
    };
    const Case cases[] = {
        {"1.1 Fake", "GL_ARB_multitexture ", "", nullptr, 1, 1, false, false, false, false},
        {"1.5 Test", "", "", nullptr, 1, 5, false, true, true, false},
        {"1.4", "GL_ARB_vertex_buffer_object ", "", nullptr, 1, 4, false, true, true, false},
        {"1.4", "GL_ARB_vertex_buffer_object ", "", "glGenBuffersARB", 1, 4, false, false, false, false},
        {"1.4", "GL_ARB_vertex_buffer_object ", "", "glGenBuffers", 1, 4, false, true, true, false},
        // A name the context layer lists is no GL extension.
        {"1.4", "", "GL_ARB_vertex_buffer_object", nullptr, 1, 4, false, false, false, false},
        {"2.0", "", "", "glUnmapBuffer", 2, 0, false, true, false, false},
        {"2.1 Mesa 22.3.6", "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit ", "", nullptr, 2, 1, true, true,
         true, true},
        {"2.1 Mesa 22.3.6", "GL_EXT_framebuffer_object ", "", nullptr, 2, 1, true, true, true, false},
        {"2.1 Mesa 22.3.6", "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit ", "", "glBlitFramebufferEXT", 2, 1,
         true, true, true, false},
        {"2.1", "GL_ARB_framebuffer_object ", "", nullptr, 2, 1, false, true, true, true},
        {"3.0 Mesa 9.0", "", "", "glCheckFramebufferStatus", 3, 0, true, true, true, false},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "", "", nullptr, 4, 5, true, true, true, true},
        {"12.10", "", "", nullptr, 12, 10, false, true, true, true},
        {"", "GL_ARB_vertex_buffer_object GL_ARB_framebuffer_object ", "", "glBindBufferARB", 0, 0, false, false,
         false, true},
    };
    for (const Case& c : cases) {
        fake::reset();
        makeCurrentContext();
        fake::setGLStrings("V", "R", c.version, c.extensions);
        fake::setContextExtensions(c.context);
        if (c.missing)
            fake::removeProc(c.missing);
        init();
        const std::string label = std::string(c.version) + " / " + c.extensions + " / " + (c.missing ? c.missing : "-");
        EXPECT_EQ(gl.versionMajor(), c.major) << label;
        EXPECT_EQ(gl.versionMinor(), c.minor) << label;
        EXPECT_EQ(gl.isMesa(), c.mesa) << label;
        const GLSubsystem::BufferObjectCalls* buffers = gl.bufferObjects();
        EXPECT_EQ(buffers != nullptr, c.buffers) << label;
        if (buffers) {
            EXPECT_TRUE(buffers->genBuffers && buffers->bindBuffer && buffers->bufferData && buffers->bufferSubData &&
                        buffers->deleteBuffers)
                << label;
            EXPECT_EQ(buffers->mapBuffer != nullptr, c.mapping) << label;
            EXPECT_EQ(buffers->unmapBuffer != nullptr, c.mapping) << label;
        }
        EXPECT_EQ(gl.framebuffers() != nullptr, c.framebuffers) << label;
        gl.release();
        EXPECT_EQ(gl.bufferObjects(), nullptr) << label;
        EXPECT_EQ(gl.framebuffers(), nullptr) << label;
        platform::closeDisplay();
    }
}

} // namespace
