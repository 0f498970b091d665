// The shader file beside a model or a lens flare file, read for one description and for eight.
// Whatever the file holds, each description asked for is filled (read or the default) and each
// texture name is a terminated string.

#include <cstring>

#include "FuzzServices.h"
#include "shaders/ShaderFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    const std::string path = s.put("input.srf", data, size);
    for (int32_t required : {1, 8}) {
        ShaderDescription descriptions[8];
        std::memset(descriptions, 0xA5, sizeof(descriptions));
        s.begin();
        readShaderFile(s.messages, s.memory, s.files, path.c_str(), required, descriptions);
        s.end();
        for (int32_t i = 0; i < required; ++i) {
            const ShaderDescription& d = descriptions[i];
            if (d.layerCount == 0xA5A5A5A5u)
                __builtin_trap(); // never filled
            const uint32_t layers = d.layerCount < 2 ? d.layerCount : 2;
            for (uint32_t l = 0; l < layers; ++l)
                if (!std::memchr(d.layers[l].textureName, 0, sizeof(d.layers[l].textureName)))
                    __builtin_trap();
        }
    }
    return 0;
}
