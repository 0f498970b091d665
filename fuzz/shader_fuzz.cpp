// The shader file beside a model or a lens flare file, read for one description and for eight.
// Whatever the file holds, each description asked for is filled (read or the default) in every
// field a layer in use has, and each texture name is a terminated string.

#include <cstring>

#include "FuzzServices.h"
#include "shaders/ShaderFile.h"

// The descriptions asked for, read over a table first filled with fill: equal whatever the fill
// when the reader wrote every field it hands out.
bool sameDescription(const ShaderDescription& a, const ShaderDescription& b)
{
    if (a.layerCount != b.layerCount)
        return false;
    const uint32_t layers = a.layerCount < 2 ? a.layerCount : 2;
    for (uint32_t l = 0; l < layers; ++l) {
        const ShaderLayer &x = a.layers[l], &y = b.layers[l];
        if (!std::memchr(x.textureName, 0, sizeof(x.textureName)) || std::strcmp(x.textureName, y.textureName) != 0 ||
            x.flags != y.flags || x.frameCount != y.frameCount || x.frameDuration != y.frameDuration ||
            x.wrap != y.wrap || x.environment != y.environment || x.sourceBlend != y.sourceBlend ||
            x.destinationBlend != y.destinationBlend)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    const std::string path = s.put("input.srf", data, size);
    for (int32_t required : {1, 8}) {
        ShaderDescription first[8], second[8];
        std::memset(first, 0xA5, sizeof(first));
        std::memset(second, 0x5A, sizeof(second));
        s.begin();
        const bool read = readShaderFile(s.messages, s.memory, s.files, path.c_str(), required, first);
        if (readShaderFile(s.messages, s.memory, s.files, path.c_str(), required, second) != read)
            FUZZ_FAIL("the same file read twice gives two answers");
        s.end();
        for (int32_t i = 0; i < required; ++i)
            if (!sameDescription(first[i], second[i]))
                FUZZ_FAIL("description %d of %d is not wholly filled (or its name is not terminated)", i, required);
    }
    return 0;
}
