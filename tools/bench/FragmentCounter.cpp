#include "bench/FragmentCounter.h"

#include <initializer_list>

#include "window/GLSubsystem.h"

FragmentCounter::FragmentCounter(const GLSubsystem& gl)
{
    statistics = gl.hasExtension("GL_ARB_pipeline_statistics_query");
    // The GL subsystem's query table, taken whole or not at all.
    if (const GLSubsystem::QueryCalls* q = gl.queries()) {
        genQueries = q->genQueries;
        beginQuery = q->beginQuery;
        endQuery = q->endQuery;
        getResult = q->getQueryObjectui64v;
        getState = q->getQueryObjectuiv;
        deleteQueries = q->deleteQueries;
        usable = true;
    }
    if (usable)
        genQueries(2, queries);
}

void FragmentCounter::release()
{
    if (usable)
        deleteQueries(2, queries);
    usable = false;
}

const char* FragmentCounter::whyNotCounted() const
{
    if (!usable || !statistics)
        return "no GL_ARB_pipeline_statistics_query";
    if (!probed.available)
        return "the driver gave no result";
    return "the driver's counts fail a known square";
}

void FragmentCounter::checkDriver()
{
    if (!usable || !statistics)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (GLenum state : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_LIGHTING, GL_TEXTURE_2D,
                         GL_BLEND, GL_ALPHA_TEST})
        glDisable(state);
    glViewport(0, 0, probeSide, probeSide);
    begin();
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glEnd();
    probed = end();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    trusted = probed.available && probed.passed == uint64_t(probeSide * probeSide) && probed.shaded >= probed.passed;
}

void FragmentCounter::begin()
{
    if (!usable)
        return;
    if (statistics)
        beginQuery(fragmentShaderInvocations, queries[0]);
    beginQuery(samplesPassed, queries[1]);
}

FragmentCount FragmentCounter::end()
{
    FragmentCount c;
    if (!usable)
        return c;
    if (statistics)
        endQuery(fragmentShaderInvocations);
    endQuery(samplesPassed);
    // Everything drawn is done after the finish; a result the driver still does not offer
    // then is not waited for.
    glFinish();
    GLuint ready[2] = {1, 0};
    if (statistics)
        getState(queries[0], resultAvailable, &ready[0]);
    getState(queries[1], resultAvailable, &ready[1]);
    c.available = ready[0] && ready[1];
    if (!c.available)
        return c;
    if (statistics)
        getResult(queries[0], queryResult, &c.shaded);
    getResult(queries[1], queryResult, &c.passed);
    return c;
}
