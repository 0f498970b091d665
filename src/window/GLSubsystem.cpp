#include "window/GLSubsystem.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "platform/Platform.h"
#include "window/ExtensionText.h"

#ifndef GL_MAX_TEXTURE_UNITS_ARB
// Fallbacks for a gl.h that does not declare these extension constants.
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_GENERATE_MIPMAP_HINT_SGIS
#define GL_GENERATE_MIPMAP_HINT_SGIS 0x8192
#endif

namespace {
const char* const dots = "........................................................";
} // namespace

GLSubsystem::GLSubsystem()
    : glActiveTextureARB(nullptr), glMultiTexCoord2fvARB(nullptr), glClientActiveTextureARB(nullptr),
      messages(nullptr), memory(nullptr), config(nullptr), extensionText(nullptr), swapControl(0), multitexture(0),
      borderClamp(0), mipmapGeneration(0), anisotropy(0), softwareRenderer(0), maxTextureSizeValue(0), maxTextureUnitsValue(0),
      maxAnisotropyValue(1), versionMajorValue(0), versionMinorValue(0), mesa(0), bufferObjectsLoaded(false),
      framebuffersLoaded(false),
      queriesLoaded(false)
{
}

void GLSubsystem::init(MessageManager& messageManager, MemoryManager& memoryManager, Config& configuration)
{
    messages = &messageManager;
    memory = &memoryManager;
    config = &configuration;
    messages->info("\nInitialization of OpenGL subsystem...");
    messages->info("...Vendor: %s", platform::glString(platform::GLVendor));
    messages->info("...Renderer: %s", platform::glString(platform::GLRenderer));
    messages->info("...Version: %s", platform::glString(platform::GLVersion));
    readVersion(platform::glString(platform::GLVersion));
    softwareRenderer = 0;
    const char* renderer = platform::glString(platform::GLRenderer);
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (renderer && std::strstr(renderer, name))
            softwareRenderer = 1;

    const char* layer = platform::contextExtensions();
    if (!layer)
        messages->fatal("Failed to initializate OpenGL subsystem");

    // The GL names, then the context layer's: the GL string ends with a space as a rule, so
    // nothing is put between them.
    const char* gl = platform::glString(platform::GLExtensions);
    const size_t glLength = std::strlen(gl);
    const size_t layerLength = std::strlen(layer);
    extensionText = static_cast<char*>(memory->allocate(static_cast<int32_t>(glLength + layerLength + 256), false));
    std::memcpy(extensionText, gl, glLength);
    std::memcpy(extensionText + glLength, layer, layerLength + 1);

    messages->info("%s", dots);
    messages->info("...Supported OpenGL extensions:");
    logExtensionNames(static_cast<int32_t>(glLength));

    messages->info("%s", dots);
    messages->info("...Initialization of extensions:");
    detectSwapControl();
    detectMultitexture();
    detectFlag("GL_ARB_texture_border_clamp", borderClamp);
    detectFlag("GL_EXT_texture_filter_anisotropic", anisotropy);
    detectFlag("GL_SGIS_generate_mipmap", mipmapGeneration);
    messages->info("%s", dots);
    loadBufferObjects(gl);
    loadFramebuffers(gl);
    loadQueries();

    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    maxTextureSizeValue = value;
    messages->info("...Maximal texture size: %d", maxTextureSizeValue);
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &value);
    maxTextureUnitsValue = value;
    messages->info("...Maximal texture units: %d", maxTextureUnitsValue);
    if (anisotropy) {
        value = 0;
        glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        maxAnisotropyValue = value;
        messages->info("...Maximal texture anisotropy: %d", maxAnisotropyValue);
    } else {
        maxAnisotropyValue = 1;
    }

    setInitialState();
    messages->info(" ");
}

void GLSubsystem::release()
{
    if (extensionText && memory)
        memory->free(extensionText);
    extensionText = nullptr;
    bufferObjectsLoaded = framebuffersLoaded = queriesLoaded = false;
    bufferObjectCalls = BufferObjectCalls();
    framebufferCalls = FramebufferCalls();
    queryCalls = QueryCalls();
}

bool GLSubsystem::hasExtension(const char* name) const
{
    return name && *name && listedExtension(extensionText, name);
}

void GLSubsystem::checkError()
{
    if (!messages)
        return;
    // glGetError clears the flag it returns, so an error is logged once; if several are pending,
    // the others wait for later calls.
    switch (glGetError()) {
    case GL_INVALID_ENUM: messages->error("OpenGL Subsystem GLenum argument out of range"); break;
    case GL_INVALID_VALUE: messages->error("OpenGL Subsystem numeric argument out of range"); break;
    case GL_INVALID_OPERATION: messages->error("OpenGL Subsystem invalid operation in current state"); break;
    case GL_STACK_OVERFLOW: messages->error("OpenGL Subsystem stack overflow"); break;
    case GL_STACK_UNDERFLOW: messages->error("OpenGL Subsystem stack underflow"); break;
    case GL_OUT_OF_MEMORY: messages->error("OpenGL Subsystem out of memory"); break;
    default: break;
    }
}

void GLSubsystem::setSwapInterval(int32_t interval)
{
    // Without the extension the platform's entry point was not loaded, so the request is dropped.
    if (swapControl)
        platform::setSwapInterval(interval);
}

// One line per name. Names of the context layer that a driver also lists in its GL string are
// shown once, from the layer's part: those beginning with W (as such drivers report them) or
// with the layer's own GLX_ prefix are left out of the GL part.
void GLSubsystem::logExtensionNames(int32_t glPartLength)
{
    char name[256];
    const char* p = extensionText;
    while (*p) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        const size_t length = static_cast<size_t>(p - start);
        // Trailing spaces lead here with an empty name at the terminator, and the outer loop then
        // ends.
        if (length == 0)
            continue;
        // Judged by where the name starts: with a GL part of 10 characters, a name at offset 9
        // belongs to it and one at offset 10 to the layer.
        const bool inGlPart = start - extensionText < glPartLength;
        if (inGlPart && (start[0] == 'W' || start[0] == 'w' || std::strncmp(start, "GLX_", 4) == 0))
            continue;
        // A name longer than 255 characters is cut in the log only; the text that hasExtension()
        // searches stays whole.
        const size_t copied = length < sizeof(name) - 1 ? length : sizeof(name) - 1;
        std::memcpy(name, start, copied);
        name[copied] = '\0';
        messages->info("......%s", name);
    }
}

// The dots, then the warning, on one line of the log.
void GLSubsystem::reportProblem(const char* warning)
{
    messages->setAutoLineBreak(false);
    messages->info(".........");
    messages->warning("%s", warning);
    // Line breaks must be switched on again, or the messages that follow would run on in the same
    // line.
    messages->setAutoLineBreak(true);
}

// The swap-control item keeps its usual name in the log; here it is the context layer's
// equivalent (the EXT or the MESA form) that is looked for.
void GLSubsystem::detectSwapControl()
{
    messages->info("......WGL_EXT_swap_control...");
    swapControl = 0;
    // Where the display paces the swaps itself, the context layer has no such extension to offer.
    if (platform::capabilities().swapInterval &&
        (hasExtension("GLX_EXT_swap_control") || hasExtension("GLX_MESA_swap_control"))) {
        if (platform::loadSwapControl())
            swapControl = 1;
        else
            reportProblem("Failed to initializate WGL_EXT_swap_control extension");
    } else {
        reportProblem("Your video card does not support WGL_EXT_swap_control extension");
    }
}

void GLSubsystem::detectMultitexture()
{
    messages->info("......GL_ARB_multitexture...");
    multitexture = 0;
    // Cleared before the lookup, so that the early return leaves no pointers from an earlier
    // context.
    glActiveTextureARB = nullptr;
    glMultiTexCoord2fvARB = nullptr;
    glClientActiveTextureARB = nullptr;
    if (!hasExtension("GL_ARB_multitexture")) {
        reportProblem("Your video card does not support GL_ARB_multitexture extension");
        return;
    }
    glActiveTextureARB = reinterpret_cast<ActiveTextureProc>(platform::procAddress("glActiveTextureARB"));
    glMultiTexCoord2fvARB = reinterpret_cast<MultiTexCoord2fvProc>(platform::procAddress("glMultiTexCoord2fvARB"));
    glClientActiveTextureARB = reinterpret_cast<ActiveTextureProc>(platform::procAddress("glClientActiveTextureARB"));
    // All three or none: hasMultitexture() then vouches for every pointer, and a caller need not
    // test them one by one.
    if (glActiveTextureARB && glMultiTexCoord2fvARB && glClientActiveTextureARB) {
        multitexture = 1;
    } else {
        glActiveTextureARB = nullptr;
        glMultiTexCoord2fvARB = nullptr;
        glClientActiveTextureARB = nullptr;
        reportProblem("Failed to initializate GL_ARB_multitexture extension");
    }
}

// For extensions used through constants alone: with no entry point to load, the listed name
// decides. The flag is a reference to the member that the matching query method reads.
void GLSubsystem::detectFlag(const char* name, uint8_t& flag)
{
    messages->info("......%s...", name);
    flag = hasExtension(name) ? 1 : 0;
    if (!flag) {
        char warning[160];
        std::snprintf(warning, sizeof(warning), "Your video card does not support %s extension", name);
        reportProblem(warning);
    }
}

// The leading digits, and those after the first dot, as every version text begins
// "major.minor"; Mesa names itself further on.
void GLSubsystem::readVersion(const char* version)
{
    versionMajorValue = versionMinorValue = 0;
    mesa = 0;
    if (!version)
        return;
    for (const char* p = version; *p >= '0' && *p <= '9'; ++p)
        versionMajorValue = versionMajorValue * 10 + (*p - '0');
    if (const char* dot = std::strchr(version, '.'))
        for (const char* p = dot + 1; *p >= '0' && *p <= '9'; ++p)
            versionMinorValue = versionMinorValue * 10 + (*p - '0');
    mesa = std::strstr(version, "Mesa") ? 1 : 0;
}

void GLSubsystem::loadBufferObjects(const char* glExtensions)
{
    bufferObjectsLoaded = false;
    bufferObjectCalls = BufferObjectCalls();
    const bool core = versionMajorValue > 1 || (versionMajorValue == 1 && versionMinorValue >= 5);
    if (!core && !listedExtension(glExtensions, "GL_ARB_vertex_buffer_object"))
        return;
    auto entry = [core](const char* name, const char* extensionName) {
        return platform::procAddress(core ? name : extensionName);
    };
    BufferObjectCalls calls;
    calls.genBuffers = reinterpret_cast<decltype(calls.genBuffers)>(entry("glGenBuffers", "glGenBuffersARB"));
    calls.bindBuffer = reinterpret_cast<decltype(calls.bindBuffer)>(entry("glBindBuffer", "glBindBufferARB"));
    calls.bufferData = reinterpret_cast<decltype(calls.bufferData)>(entry("glBufferData", "glBufferDataARB"));
    calls.bufferSubData =
        reinterpret_cast<decltype(calls.bufferSubData)>(entry("glBufferSubData", "glBufferSubDataARB"));
    calls.deleteBuffers =
        reinterpret_cast<decltype(calls.deleteBuffers)>(entry("glDeleteBuffers", "glDeleteBuffersARB"));
    if (!calls.genBuffers || !calls.bindBuffer || !calls.bufferData || !calls.bufferSubData || !calls.deleteBuffers)
        return;
    // Mapping is offered where the driver has it, and only both entry points together.
    calls.mapBuffer = reinterpret_cast<decltype(calls.mapBuffer)>(entry("glMapBuffer", "glMapBufferARB"));
    calls.unmapBuffer = reinterpret_cast<decltype(calls.unmapBuffer)>(entry("glUnmapBuffer", "glUnmapBufferARB"));
    if (!calls.mapBuffer || !calls.unmapBuffer)
        calls.mapBuffer = nullptr, calls.unmapBuffer = nullptr;
    bufferObjectCalls = calls;
    bufferObjectsLoaded = true;
}

void GLSubsystem::loadFramebuffers(const char* glExtensions)
{
    framebuffersLoaded = false;
    framebufferCalls = FramebufferCalls();
    const bool core = versionMajorValue >= 3 || listedExtension(glExtensions, "GL_ARB_framebuffer_object");
    if (!core && !(listedExtension(glExtensions, "GL_EXT_framebuffer_object") &&
                   listedExtension(glExtensions, "GL_EXT_framebuffer_blit")))
        return;
    // The extensions' names are the core ones with EXT after them.
    auto entry = [core](const char* name) {
        if (core)
            return platform::procAddress(name);
        char extensionName[64];
        std::snprintf(extensionName, sizeof extensionName, "%sEXT", name);
        return platform::procAddress(extensionName);
    };
    FramebufferCalls c;
    c.genFramebuffers = reinterpret_cast<decltype(c.genFramebuffers)>(entry("glGenFramebuffers"));
    c.deleteFramebuffers = reinterpret_cast<decltype(c.deleteFramebuffers)>(entry("glDeleteFramebuffers"));
    c.bindFramebuffer = reinterpret_cast<decltype(c.bindFramebuffer)>(entry("glBindFramebuffer"));
    c.checkFramebufferStatus =
        reinterpret_cast<decltype(c.checkFramebufferStatus)>(entry("glCheckFramebufferStatus"));
    c.framebufferRenderbuffer =
        reinterpret_cast<decltype(c.framebufferRenderbuffer)>(entry("glFramebufferRenderbuffer"));
    c.framebufferTexture2D = reinterpret_cast<decltype(c.framebufferTexture2D)>(entry("glFramebufferTexture2D"));
    c.genRenderbuffers = reinterpret_cast<decltype(c.genRenderbuffers)>(entry("glGenRenderbuffers"));
    c.deleteRenderbuffers = reinterpret_cast<decltype(c.deleteRenderbuffers)>(entry("glDeleteRenderbuffers"));
    c.bindRenderbuffer = reinterpret_cast<decltype(c.bindRenderbuffer)>(entry("glBindRenderbuffer"));
    c.renderbufferStorage = reinterpret_cast<decltype(c.renderbufferStorage)>(entry("glRenderbufferStorage"));
    c.blitFramebuffer = reinterpret_cast<decltype(c.blitFramebuffer)>(entry("glBlitFramebuffer"));
    if (!c.genFramebuffers || !c.deleteFramebuffers || !c.bindFramebuffer || !c.checkFramebufferStatus ||
        !c.framebufferRenderbuffer || !c.framebufferTexture2D || !c.genRenderbuffers || !c.deleteRenderbuffers ||
        !c.bindRenderbuffer || !c.renderbufferStorage || !c.blitFramebuffer)
        return;
    framebufferCalls = c;
    framebuffersLoaded = true;
}

void GLSubsystem::loadQueries()
{
    queriesLoaded = false;
    queryCalls = QueryCalls();
    QueryCalls q;
    q.genQueries = reinterpret_cast<decltype(q.genQueries)>(platform::procAddress("glGenQueries"));
    q.deleteQueries = reinterpret_cast<decltype(q.deleteQueries)>(platform::procAddress("glDeleteQueries"));
    q.beginQuery = reinterpret_cast<decltype(q.beginQuery)>(platform::procAddress("glBeginQuery"));
    q.endQuery = reinterpret_cast<decltype(q.endQuery)>(platform::procAddress("glEndQuery"));
    q.getQueryObjectui64v =
        reinterpret_cast<decltype(q.getQueryObjectui64v)>(platform::procAddress("glGetQueryObjectui64v"));
    q.getQueryObjectuiv =
        reinterpret_cast<decltype(q.getQueryObjectuiv)>(platform::procAddress("glGetQueryObjectuiv"));
    if (!q.genQueries || !q.deleteQueries || !q.beginQuery || !q.endQuery || !q.getQueryObjectui64v ||
        !q.getQueryObjectuiv)
        return;
    queryCalls = q;
    queriesLoaded = true;
}

void GLSubsystem::setInitialState()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    glEnable(GL_DEPTH_TEST);
    // Equal depth passes too, so a second pass over the same geometry is drawn instead of being
    // rejected by the first.
    glDepthFunc(GL_LEQUAL);

    glEnable(GL_LIGHTING);
    const GLfloat ambientModel[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientModel);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    // Back faces are lit with their normals reversed, instead of with the front's.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    // Light 0 is prepared here and switched on by whoever needs it.
    const GLfloat ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat position[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    // OpenGL transforms the position by the modelview matrix current at this call, so later matrix
    // changes do not move the light. The last component of 1 makes it a point in space, not a
    // direction.
    glLightfv(GL_LIGHT0, GL_POSITION, position);

    // With lighting on, glColor would otherwise have no effect; this lets it set the ambient and
    // diffuse material, OpenGL's default choice.
    glEnable(GL_COLOR_MATERIAL);

    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_FOG_HINT, GL_NICEST);
    if (mipmapGeneration)
        glHint(GL_GENERATE_MIPMAP_HINT_SGIS, GL_NICEST);

    // Images are read and written as tightly packed rows. The default alignment of 4 would expect
    // padding: a row of 5 RGB pixels takes 15 bytes, but OpenGL would step 16 and skew the
    // picture.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}
