// The picture paths of loading: the bilinear resize every texture whose sides are not powers of
// two goes through, and the TGA and JPEG readers, on a 1024 x 1024 picture written here and on
// the real pictures of the build's pack0.pak when there is one.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"

namespace {

// The build's program folder: bench programs live in build/bench, the pack in build/bin.
std::filesystem::path buildBin()
{
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path() : self.parent_path().parent_path() / "bin";
}

struct Services {
    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;

    // packFolder: where pack0.pak is looked for; none gives a private empty folder.
    explicit Services(const std::filesystem::path& packFolder = {})
    {
        folder = std::filesystem::temp_directory_path() / ("image-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), "ImageBench");
        memory.init(messages);
        files.init(messages, memory, packFolder.empty() ? folder.c_str() : packFolder.c_str());
    }
    ~Services()
    {
        files.release();
        memory.release();
        messages.release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A 1024 x 1024 picture with smooth gradients and fine detail, as a photograph has, so that
    // the JPEG coder does real work.
    void makePicture(Image& image, int32_t bits)
    {
        image.create(messages, memory, 1024, 1024, bits);
        uint8_t* p = image.pixels();
        const int32_t bytes = bits / 8;
        for (int32_t y = 0; y < 1024; ++y)
            for (int32_t x = 0; x < 1024; ++x)
                for (int32_t c = 0; c < bytes; ++c)
                    *p++ = uint8_t((x * (c + 1) + y * (3 - c) + ((x * 7) ^ (y * 13)) % 29) & 0xff);
    }
};

// Bilinear resize of a 1024 x 1024 picture down to 512 x 512 and up to 2048 x 2048, 24 and 32 bits.
void BM_ResizeBilinear1024(benchmark::State& state)
{
    Services s;
    Image source, result;
    s.makePicture(source, int32_t(state.range(1)));
    const int32_t side = int32_t(state.range(0));
    for (auto _ : state) {
        source.resize(side, side, Bilinear, &result);
        benchmark::DoNotOptimize(result.pixels());
    }
    if (result.width() != side || result.height() != side)
        state.SkipWithError("resize gave the wrong size");
    state.SetBytesProcessed(int64_t(state.iterations()) * source.byteCount());
    state.SetLabel("1024 -> " + std::to_string(side) + ", " + std::to_string(state.range(1)) + " bits");
}
BENCHMARK(BM_ResizeBilinear1024)->ArgsProduct({{512, 2048}, {24, 32}})->Unit(benchmark::kMillisecond);

// Reading a 1024 x 1024 TGA (32 bits) and JPEG (24 bits, quality 85) from disk.
void BM_DecodeWritten1024(benchmark::State& state)
{
    Services s;
    const bool jpeg = state.range(0) != 0;
    Image picture;
    s.makePicture(picture, jpeg ? 24 : 32);
    const std::string name = (s.folder / (jpeg ? "picture.jpg" : "picture.tga")).string();
    const bool written = jpeg ? writeJpeg(s.messages, s.memory, s.files, name.c_str(), picture)
                              : writeTga(s.messages, s.memory, s.files, name.c_str(), picture);
    if (!written) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    Image read;
    for (auto _ : state) {
        const bool ok = jpeg ? readJpeg(s.messages, s.memory, s.files, name.c_str(), read)
                             : readTga(s.messages, s.memory, s.files, name.c_str(), read);
        if (!ok || read.width() != 1024) {
            state.SkipWithError("the picture could not be read back");
            break;
        }
        benchmark::DoNotOptimize(read.pixels());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * (jpeg ? 3 : 4));
    state.SetLabel(std::string(jpeg ? "JPEG" : "TGA") + ", " +
                   std::to_string(std::filesystem::file_size(name)) + " bytes on disk");
}
BENCHMARK(BM_DecodeWritten1024)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scene's largest pictures as the shader manager loads them: by name out of pack0.pak
// (unmasking included).
void BM_LoadPackedTexture(benchmark::State& state, const char* name)
{
    const std::filesystem::path bin = buildBin();
    if (!std::filesystem::exists(bin / "pack0.pak")) {
        state.SkipWithError("no pack0.pak in the build's bin folder (build the pal_data target)");
        return;
    }
    Services s(bin);
    Image image;
    for (auto _ : state) {
        if (!loadImage(s.messages, s.memory, s.files, name, image)) {
            state.SkipWithError("the picture is not in pack0.pak");
            break;
        }
        benchmark::DoNotOptimize(image.pixels());
    }
    state.SetLabel(std::to_string(image.width()) + " x " + std::to_string(image.height()) + " x " +
                   std::to_string(image.bitsPerPixel()));
}
BENCHMARK_CAPTURE(BM_LoadPackedTexture, grass, "meadow_grass.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPackedTexture, ground, "meadow_ground0.tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPackedTexture, clouds, "sky_clouds.tga")->Unit(benchmark::kMillisecond);

} // namespace
