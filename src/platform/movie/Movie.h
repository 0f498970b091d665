#pragma once
// AVI movies written through the system's video libraries (libavformat, libavcodec,
// libswscale): which encoders can go into an AVI file here, and a movie file that takes one
// captured frame at a time. Plain functions over an opaque movie; no library header leaks out
// of this folder's sources.
//
// Frames are handed over as the engine reads them back from OpenGL: width x height pixels of
// 4 bytes (blue, green, red, ignored), rows directly after each other, bottom row first.

#include <cstdint>

namespace platform {

// The oldest library versions the movie writer is built and tested against (Debian 12's
// FFmpeg 5.1): libavformat 59.27 and libavcodec 59.37.
constexpr int32_t oldestAvformatMajor = 59, oldestAvformatMinor = 27;
constexpr int32_t oldestAvcodecMajor = 59, oldestAvcodecMinor = 37;

// The program opens the video libraries only when a movie is made: they live in a module of
// their own (MovieModules.h), loaded by the first of the calls below. nullptr once it is loaded;
// otherwise what is missing or failed, for the log.
const char* movieModuleProblem();

// True when the libavformat and libavcodec loaded at run time are at least the oldest above.
bool movieLibrariesRecentEnough();
// The loaded versions, "libavformat 59.27.100, libavcodec 59.37.100", for messages.
const char* movieLibraryVersions();

// The uncompressed encoder's name: bottom-up BGR rows padded to 4 bytes, as classic AVI
// players expect them.
constexpr const char* uncompressedEncoder = "rawvideo";

struct MovieEncoder {
    char name[32];        // libavcodec's name ("rawvideo", "mjpeg", "ffv1", "mpeg4", ...)
    char description[96]; // for the compression dialog
    uint8_t hasQuality;   // the quality setting means something to this encoder
};

// What the compression dialog (or PALOMIRE_AVI_CODEC) chose.
struct MovieOptions {
    char encoder[32]; // a MovieEncoder name; empty: nothing chosen
    int32_t quality;  // 0 smallest .. 100 best; ignored by encoders without a quality
};
constexpr int32_t defaultMovieQuality = 75;

// Encoders that libavcodec can put into an AVI file and that open at width x height on this
// machine (hardware and experimental ones left out), the uncompressed one first. Fills at most
// capacity entries and returns how many it filled.
int32_t listMovieEncoders(int32_t width, int32_t height, MovieEncoder* encoders, int32_t capacity);

struct Movie;

// Creates the AVI file at diskPath, a name nothing has yet (a file, a folder or a link, even a
// dangling one, there makes it fail: the name is taken in one step), with one video stream of
// width x height frames declared at framesPerSecond, encoded as options say. Every frame is
// stored as a key frame. None when the file, the encoder or the header cannot be made; no
// file is left behind then.
Movie* createMovie(const char* diskPath, int32_t width, int32_t height, int32_t framesPerSecond,
                   const MovieOptions& options);
// Encodes one frame (layout above, the movie's size) as frame number frameNumber and pushes
// it to the file, so that a movie whose process dies still plays up to its last whole frame.
// False when encoding or writing fails.
bool writeMovieFrame(Movie* movie, const uint8_t* rows, int32_t frameNumber);
// Drains the encoder, writes the index and the final header, closes the file. None is accepted.
void closeMovie(Movie* movie);

} // namespace platform
