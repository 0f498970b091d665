#include "MusicFixture.h"

#include <cerrno>
#include <fcntl.h>

#include "files/PackWriter.h"

using namespace musictest;

namespace {

constexpr int64_t ms = 1000000;

} // namespace

class MusicPlayerTest : public MusicFixture {};

TEST_F(MusicPlayerTest, LoopingStartsOverAtTheEndWithoutAnotherPlay)
{
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 1.0);
    music.open(wav.c_str());
    music.setLooping(true);
    music.play();

    int64_t duration = 0;
    ASSERT_TRUE(framesUntil([&] { return platform::mediaDuration(music.mediaPlayer(), &duration); }, 2000));
    // Watch the position frame by frame; each time it falls back, the frame before it was at
    // the end and the frame after it at the start.
    int wraps = 0;
    int64_t last = position();
    framesUntil([&] {
        int64_t now = position();
        EXPECT_TRUE(playing());
        if (now >= 0 && last >= 0 && now < last) {
            ++wraps;
            EXPECT_GT(last, duration - 100 * ms) << "fell back before the end";
            EXPECT_LT(now, 100 * ms) << "did not start over at the start";
        }
        if (now >= 0)
            last = now;
        return wraps == 2;
    }, 4000);
    EXPECT_EQ(wraps, 2);
}

TEST_F(MusicPlayerTest, WithoutLoopingTheEndStopsAtTheStart)
{
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 0.5);
    music.open(wav.c_str());
    music.setLooping(false);
    music.play();
    ASSERT_TRUE(isHeard());
    ASSERT_TRUE(framesUntil([&] { return !playing(); }, 2000));
    EXPECT_EQ(position(), 0);
    // It stays there: no restart follows.
    framesUntil([] { return false; }, 300);
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), 0);
    // and a later play starts from the beginning again.
    music.play();
    EXPECT_TRUE(isHeard());
}

TEST_F(MusicPlayerTest, PackEntryIsCopiedAndPlayedFromTheCopy)
{
    const std::string wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
    writeWav(wav, 1.0);
    ASSERT_TRUE(convert(wav, "-c:a libmp3lame -b:a 128k", mp3));
    PackWriter pack;
    ASSERT_TRUE(pack.addFile("Data\\Music\\soundtrack.mp3", mp3));
    ASSERT_TRUE(pack.write(dir + "/pack0.pak")) << pack.error();
    unlink(mp3.c_str());
    files.release();
    files.init(messages, memory, dir.c_str());

    // A copy of another file left there earlier is replaced.
    ASSERT_EQ(mkdir((runtime + "/palomire").c_str(), 0700), 0);
    writeBytes(copyPath, "stale", 5);

    ASSERT_FALSE(files.exists("Data\\Music\\soundtrack.mp3"));
    EXPECT_FALSE(music.open("Data\\Music\\soundtrack.mp3")); // sound without pictures
    EXPECT_EQ(std::string(music.playedPath()), copyPath);
    File original;
    ASSERT_TRUE(files.openFile(original, "Data\\Music\\soundtrack.mp3", ReadData, false));
    std::vector<uint8_t> packed(size_t(original.size()));
    ASSERT_TRUE(original.read(packed.data(), original.size()));
    EXPECT_EQ(readBytes(copyPath), packed);

    struct stat st;
    ASSERT_EQ(lstat(copyPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat((runtime + "/palomire").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    music.play();
    EXPECT_TRUE(isHeard());

    // The copy is the player's: a file of the disk opened next, or the end of the player,
    // takes it away (the private folder holds nothing of a run that has ended).
    const std::string onDisk = dir + "/tone2.wav";
    writeWav(onDisk, 0.5);
    music.open(onDisk.c_str());
    EXPECT_NE(access(copyPath.c_str(), F_OK), 0) << "the copy outlived the music it held";
    EXPECT_FALSE(music.open("Data\\Music\\soundtrack.mp3"));
    EXPECT_EQ(access(copyPath.c_str(), F_OK), 0);
    music.release();
    EXPECT_NE(access(copyPath.c_str(), F_OK), 0) << "the copy stayed after the player's release";
}

TEST_F(MusicPlayerTest, CopyReplacesALinkAtItsNameWithoutWritingThroughIt)
{
    const std::string wav = dir + "/tone.wav", victim = dir + "/victim.txt";
    writeWav(wav, 0.5);
    PackWriter pack;
    ASSERT_TRUE(pack.addFile("Data\\Music\\soundtrack.mp3", wav));
    ASSERT_TRUE(pack.write(dir + "/pack0.pak")) << pack.error();
    files.release();
    files.init(messages, memory, dir.c_str());

    writeBytes(victim, "keep", 4);
    ASSERT_EQ(mkdir((runtime + "/palomire").c_str(), 0700), 0);
    ASSERT_EQ(symlink(victim.c_str(), copyPath.c_str()), 0);

    music.open("Data\\Music\\soundtrack.mp3");
    EXPECT_EQ(readBytes(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(isRegularFile(copyPath));
    EXPECT_EQ(readBytes(copyPath), readBytes(wav));
    music.play();
    EXPECT_TRUE(isHeard());
}

// A folder of someone else's in the copy's place is not used: the log says so (not a failed
// write of the music) and nothing plays.
TEST_F(MusicPlayerTest, CopyIsNotWrittenIntoAFolderOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can set up another user's folder";
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 0.5);
    PackWriter pack;
    ASSERT_TRUE(pack.addFile("Data\\Music\\soundtrack.mp3", wav));
    ASSERT_TRUE(pack.write(dir + "/pack0.pak")) << pack.error();
    files.release();
    files.init(messages, memory, dir.c_str());
    const std::string folder = runtime + "/palomire";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);

    EXPECT_FALSE(music.open("Data\\Music\\soundtrack.mp3"));
    EXPECT_EQ(countMessages(Error, (folder + " belongs to another user").c_str()), 1);
    EXPECT_EQ(countMessages(Error, "Failed to write"), 0);
    EXPECT_FALSE(isRegularFile(copyPath));
    music.play();
    framesUntil([] { return false; }, 200);
    EXPECT_FALSE(playing());
}

TEST_F(MusicPlayerTest, FileOnDiskIsPlayedInPlaceAndNotCopied)
{
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 1.0);
    EXPECT_FALSE(music.open(wav.c_str()));
    EXPECT_EQ(std::string(music.playedPath()), wav);
    EXPECT_FALSE(isRegularFile(copyPath));
    music.play();
    EXPECT_TRUE(isHeard());
}

TEST_F(MusicPlayerTest, MissingFileLogsTheFileErrorAndPlaysNothing)
{
    EXPECT_FALSE(music.open("Data\\Music\\nowhere.mp3"));
    EXPECT_EQ(countMessages(Error, "Failed to open Data\\Music\\nowhere.mp3 file"), 1);
    EXPECT_STREQ(music.playedPath(), "");
    EXPECT_FALSE(isRegularFile(copyPath));
    music.play();
    framesUntil([] { return false; }, 200);
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), -1);
}

TEST_F(MusicPlayerTest, UnplayableFileRunsSilently)
{
    const std::string junk = dir + "/notes.mp3";
    writeBytes(junk, "these are not sounds\n", 21);
    EXPECT_FALSE(music.open(junk.c_str()));
    music.setLooping(true);
    music.play();
    framesUntil([] { return false; }, 200);
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), -1);
}

// Every kind of file the settings dialog offers plays; only a file with pictures opens as
// fully rendered.
TEST_F(MusicPlayerTest, OfferedFormatsPlay)
{
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 1.0);
    writeMidi(dir + "/tune.mid");
    struct Case { const char* file; const char* encode; bool pictures; };
    const Case cases[] = {
        {"tone.wav", nullptr, false},
        {"tone.mp3", "-c:a libmp3lame", false},
        {"tone.mp2", "-c:a mp2", false},
        {"tone.au", "-c:a pcm_s16be", false},
        {"tone.aiff", "-c:a pcm_s16be", false},
        {"tune.mid", nullptr, false},
        {"clip.avi", "-f lavfi -i testsrc=d=1:s=64x48 -map 1:v -map 0:a -c:v mjpeg -c:a pcm_s16le -shortest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        if (c.encode) {
            ASSERT_TRUE(convert(wav, c.encode, path));
        }
        EXPECT_EQ(music.open(path.c_str()), c.pictures);
        music.play();
        EXPECT_TRUE(isHeard());
    }
}

TEST_F(MusicPlayerTest, ShortFormOfAUserPathIsDecoded)
{
    ASSERT_EQ(mkdir((dir + "/My Music").c_str(), 0755), 0);
    const std::string spaced = dir + "/My Music/a tune.wav", literal = dir + "/100%.wav";
    writeWav(spaced, 0.5);
    writeWav(literal, 0.5);
    struct Case { std::string given, played; };
    const Case cases[] = {
        {dir + "/My%20Music/a%20tune.wav", spaced},
        {dir + "/100%25.wav", literal},
        {literal, literal}, // nothing to decode: the name as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        music.open(c.given.c_str());
        EXPECT_EQ(std::string(music.playedPath()), c.played);
        music.play();
        EXPECT_TRUE(isHeard());
    }
}

TEST_F(MusicPlayerTest, OpenStartsFromAFreshPlayerAndReleaseStopsIt)
{
    const std::string first = dir + "/first.wav", second = dir + "/second.wav";
    writeWav(first, 1.0);
    writeWav(second, 1.0);
    music.open(first.c_str());
    music.play();
    ASSERT_TRUE(isHeard());

    // The first file is gone with its player; the second waits at its start for play.
    music.open(second.c_str());
    EXPECT_EQ(std::string(music.playedPath()), second);
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), 0);

    music.play();
    ASSERT_TRUE(isHeard());
    music.release();
    EXPECT_EQ(music.mediaPlayer(), nullptr);
    music.frame();
    music.play();
    music.release();
}

TEST(MusicPlayerLifecycle, ReleaseIsSafeBeforeInit)
{
    MusicPlayer music;
    music.release();
    music.frame();
    music.play();
    EXPECT_FALSE(music.open("anything.mp3"));
    music.release();
}

// On a machine without any sound device the automatic output would play into nothing: the
// music is not decoded at all, and the log says so once, however many files are opened. The
// same file plays through a sink that is there (the configured one).
TEST_F(MusicPlayerTest, NoSoundDeviceDecodesNothingAndIsSaidOnce)
{
    struct stat st;
    const char* pulse = std::getenv("PULSE_SERVER");
    if (stat("/dev/snd", &st) == 0 || (pulse && pulse[0]))
        GTEST_SKIP() << "this machine has a sound device";
    unsetenv("PALOMIRE_AUDIO_SINK");
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 1.0);
    EXPECT_FALSE(music.open(wav.c_str()));
    EXPECT_FALSE(music.open(wav.c_str()));
    EXPECT_EQ(countMessages(Warning, "No sound device"), 1);
    EXPECT_EQ(countMessages(Info, "it is not decoded"), 1);
    music.play();
    for (int i = 0; i < 20; ++i)
        music.frame();
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), -1);

    setenv("PALOMIRE_AUDIO_SINK", "fakesink sync=true", 1);
    music.open(wav.c_str());
    music.play();
    EXPECT_TRUE(isHeard());
    EXPECT_EQ(countMessages(Info, "it is not decoded"), 1);
}

// The folder of the copy: the user's own, closed to others, never reached through a link.
TEST(PrivateTempFolder, IsTheUsersOwnAndClosedToOthers)
{
    char pattern[] = PALOMIRE_TEST_DIR "/private-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    const std::string uid = std::to_string(geteuid());
    char out[4096];
    struct stat st;

    // Under the runtime folder when there is one.
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    ASSERT_TRUE(platform::privateTempFolder(out, sizeof(out)));
    EXPECT_EQ(std::string(out), base + "/palomire");
    ASSERT_EQ(lstat(out, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Else under TMPDIR, named with the user id; a folder of ours left open is closed.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", base.c_str(), 1);
    const std::string shared = base + "/palomire-" + uid;
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    chmod(shared.c_str(), 0777);
    ASSERT_TRUE(platform::privateTempFolder(out, sizeof(out)));
    EXPECT_EQ(std::string(out), shared);
    ASSERT_EQ(lstat(out, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in its place is refused, and so is a plain file.
    std::system(("rm -rf '" + shared + "'").c_str());
    ASSERT_EQ(mkdir((base + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((base + "/elsewhere").c_str(), shared.c_str()), 0);
    char problem[4200];
    EXPECT_FALSE(platform::privateTempFolder(out, sizeof(out), problem, sizeof(problem)));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(std::string(problem), shared + " is a symbolic link, which is not followed");
    unlink(shared.c_str());
    writeBytes(shared, "x", 1);
    EXPECT_FALSE(platform::privateTempFolder(out, sizeof(out)));
    unlink(shared.c_str());

    // A folder of another user is refused (only root can set one up to show it).
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chown(shared.c_str(), 4242, 4242), 0);
        EXPECT_FALSE(platform::privateTempFolder(out, sizeof(out), problem, sizeof(problem)));
        // Said as it is, not as a failed write of the music.
        EXPECT_EQ(std::string(problem), shared + " belongs to another user, so nothing of ours is kept there");
    }
    unsetenv("TMPDIR");
    std::system(("rm -rf '" + base + "'").c_str());
}
