#include "engine/Engine.h"

#include <cstdio>
#include <cstdlib>

#include "config/SettingNames.h"
#include "platform/system/System.h"

namespace {
const char* copyText(char (&buffer)[Engine::textSize], const char* text)
{
    // Null stays null instead of becoming an empty text, so a manager can still tell that no
    // folder was given and use its default.
    if (!text)
        return nullptr;
    std::snprintf(buffer, sizeof(buffer), "%s", text);
    return buffer;
}
} // namespace

Engine::Engine()
    : parameters{}, applicationName{}, logFolder{}, logName{}, configFolder{}, packFolder{}, nameAndVersionText{}
{
}

Engine::~Engine()
{
    // The members' own destructors give back only what release has not already given back.
}

void Engine::copyParams(const EngineParams& params)
{
    parameters = params;
    if (!params.applicationName) {
        parameters.applicationName = "Vantrel Engine";
        parameters.version = 41;
    }
    parameters.applicationName = copyText(applicationName, parameters.applicationName);
    parameters.logFolder = copyText(logFolder, params.logFolder);
    parameters.logName = copyText(logName, params.logName);
    parameters.configFolder = copyText(configFolder, params.configFolder);
    parameters.packFolder = copyText(packFolder, params.packFolder);
}

void Engine::init(const EngineParams& params)
{
    copyParams(params);

    messageManager.init(parameters.logFolder, parameters.applicationName, parameters.logName);
    memoryManager.init(messageManager);
    fileManager.init(messageManager, memoryManager, parameters.packFolder);
    timer.init();
    config.init(messageManager, memoryManager, fileManager, parameters.configFolder, parameters.applicationName);
    // Every later member sees the stored values (video mode, brightness, mouse settings).
    config.load();

    const char* title = nameAndVersion();
    glWindow.init(messageManager, memoryManager, timer, config, inputDevices, glSubsystem, parameters.parentWindow,
                  title, parameters.showCursor != 0, parameters.showInTaskbar != 0, parameters.framedWindow != 0,
                  parameters.foreignWindow);
    inputDevices.init(messageManager, timer, config, glWindow.windowHandle());
    shaderManager.init(messageManager, memoryManager, fileManager, timer, config, glSubsystem);
    octreeBuilder.init(messageManager, memoryManager);
    cameraManager.init(messageManager, memoryManager, glWindow);
    modelManager.init(messageManager, memoryManager, fileManager, timer, cameraManager, shaderManager, octreeBuilder);
    lensFlareManager.init(messageManager, memoryManager, fileManager, timer, cameraManager, glSubsystem, shaderManager,
                          modelManager);
    screenPictureManager.init(messageManager, memoryManager, shaderManager);
    renderer.init(messageManager, memoryManager, config, glSubsystem, cameraManager, shaderManager, modelManager,
                  &lensFlareManager, &screenPictureManager);
    captureManager.init(messageManager, memoryManager, fileManager, config, glWindow, shaderManager);
    musicPlayer.init(messageManager, memoryManager, fileManager);

    std::srand(platform::tickCountMs());
}

void Engine::frame()
{
    EngineVariables& v = config.values();
    // Step times for a bench run: lap() closes the step that ends there.
    uint64_t mark = frameTimes ? platform::counterNow() : 0;
    uint64_t allocated = frameTimes && frameTimes->allocationCounter ? frameTimes->allocationCounter() : 0;
    auto lap = [this, &mark, &allocated](EngineFrameTimes::Step step) {
        if (!frameTimes)
            return;
        const uint64_t now = platform::counterNow();
        frameTimes->ticks[step] = now - mark;
        mark = now;
        if (frameTimes->allocationCounter) {
            const uint64_t count = frameTimes->allocationCounter();
            frameTimes->allocations[step] = count - allocated;
            allocated = count;
        }
    };
    glWindow.frame();
    if (v.s_stop_engine) {
        timer.frame(v.t_engine_speed);
        return;
    }
    inputDevices.frame();
    lap(EngineFrameTimes::Input);
    cameraManager.frame();
    lap(EngineFrameTimes::Cameras);
    shaderManager.frame();
    lap(EngineFrameTimes::Shaders);
    modelManager.frame();
    lap(EngineFrameTimes::Models);
    lensFlareManager.frame();
    lap(EngineFrameTimes::Flares);
    screenPictureManager.frame();
    lap(EngineFrameTimes::ScreenPictures);
    renderer.prepare();
    lap(EngineFrameTimes::RendererPrepare);
    renderer.draw();
    glWindow.stretchDrawing();
    lap(EngineFrameTimes::RendererDraw);
    // Screenshot key: a key press (not a character) of virtual key 0x79 (F10) issues sc_take_screenshot
    const KeyEvent key = inputDevices.lastKeyEvent();
    if (key.present && !key.character && key.code == 0x79)
        config.setCommandIssued(setting::sc_take_screenshot, true);
    captureManager.frame();
    lap(EngineFrameTimes::Capture);
    musicPlayer.frame();
    lap(EngineFrameTimes::Music);
    glWindow.swapBuffers();
    lap(EngineFrameTimes::Swap);
    config.frame();
    timer.frame(v.t_engine_speed);
    lap(EngineFrameTimes::ConfigAndTimer);
    if (isExitRequested())
        messageManager.info("\nExiting...\n");
}

void Engine::frameUnseen()
{
    glWindow.frame();
    // Music is heard, not seen: its end of stream is still read, so it loops under a window.
    musicPlayer.frame();
    timer.frame(config.values().t_engine_speed);
}

void Engine::release()
{
    // Saving comes before all the releases, while the configuration is still held and the file and
    // message managers still run.
    config.save();
    config.release();
    musicPlayer.release();
    captureManager.release();
    renderer.release();
    screenPictureManager.release();
    lensFlareManager.release();
    modelManager.release();
    cameraManager.release();
    octreeBuilder.release();
    shaderManager.release();
    inputDevices.release();
    glWindow.release(); // releases the GLSubsystem first, restores gamma ramp and video mode
    fileManager.release();
    memoryManager.release();
    // Last, so that the releases above can still write to the log before its closing lines are
    // added.
    messageManager.release();
}

bool Engine::isExitRequested()
{
    return config.isCommandIssued(setting::exit);
}

void Engine::requestExit()
{
    config.setCommandIssued(setting::exit, true);
}

bool Engine::isStopped()
{
    return config.values().s_stop_engine != 0;
}

// Version 205 splits into 2 and 5 and is shown as 2.05. Before init the name is null and is
// printed as an empty text.
const char* Engine::nameAndVersion()
{
    // "%.2d": the minor part always has two digits (5 gives 05).
    std::snprintf(nameAndVersionText, sizeof(nameAndVersionText), "%s %d.%.2d",
                  parameters.applicationName ? parameters.applicationName : "", parameters.version / 100,
                  parameters.version % 100);
    return nameAndVersionText;
}
