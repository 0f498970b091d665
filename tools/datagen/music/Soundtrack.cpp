#include "Soundtrack.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "Loudness.h"

namespace soundtrack {

namespace {

// ---------------------------------------------------------------------------------------------
// Time, pitch and chance

constexpr double fs = sampleRate;
constexpr double beat = 60.0 / 72.0;          // seconds
constexpr int beatsPerBar = 4;
constexpr double barLength = beat * beatsPerBar;
constexpr int barCount = 32;
constexpr double tailSeconds = 8.0;           // what may ring on past the last bar

double hz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// xorshift64*: small, fast, and the same numbers on every machine.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed ? seed : 0x9e3779b97f4a7c15ull) {}
    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return double((state * 0x2545f4914f6cdd1dull) >> 11) * (1.0 / 9007199254740992.0);
    }
    double range(double low, double high) { return low + (high - low) * next(); }
    double bipolar() { return 2.0 * next() - 1.0; }
};

// ---------------------------------------------------------------------------------------------
// Where the voices play into: a stereo dry mix and a mono send to the reverberation, both
// longer than the loop by the tail.

struct Bus {
    std::vector<float> left, right, send;
    explicit Bus(size_t n) : left(n, 0.0f), right(n, 0.0f), send(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

struct Placement {
    float leftGain, rightGain, sendGain;
    // pan from -1 (left) to 1 (right), at constant power.
    Placement(double pan, double send)
        : leftGain(float(std::cos((pan + 1.0) * M_PI / 4.0))),
          rightGain(float(std::sin((pan + 1.0) * M_PI / 4.0))),
          sendGain(float(send))
    {
    }
};

inline void put(Bus& bus, size_t i, double value, const Placement& p)
{
    if (i >= bus.size())
        return;
    float v = float(value);
    bus.left[i] += v * p.leftGain;
    bus.right[i] += v * p.rightGain;
    bus.send[i] += v * p.sendGain;
}

size_t sampleAt(double seconds)
{
    return size_t(std::llround(std::max(0.0, seconds) * fs));
}

// Rises smoothly over attack, holds until length, then falls to silence over release.
double envelope(double t, double attack, double length, double release)
{
    double a = t < attack ? 0.5 - 0.5 * std::cos(M_PI * t / attack) : 1.0;
    if (t <= length)
        return a;
    double r = 1.0 - (t - length) / release;
    return r > 0.0 ? a * r * r : 0.0;
}

// A single cycle of a waveform given by its harmonics, read with linear interpolation.
struct Wavetable {
    static constexpr int size = 4096;
    std::vector<float> samples;
    explicit Wavetable(const std::vector<double>& harmonics) : samples(size + 1)
    {
        double peak = 0.0;
        std::vector<double> v(size);
        for (int i = 0; i < size; ++i) {
            double x = 0.0;
            for (size_t h = 0; h < harmonics.size(); ++h)
                x += harmonics[h] * std::sin(2.0 * M_PI * double(h + 1) * i / size);
            v[i] = x;
            peak = std::max(peak, std::fabs(x));
        }
        for (int i = 0; i < size; ++i)
            samples[i] = float(v[i] / peak);
        samples[size] = samples[0];
    }
    float at(double phase) const
    {
        double p = phase * size;
        int i = int(p);
        float f = float(p - i);
        return samples[i] + (samples[i + 1] - samples[i]) * f;
    }
};

inline double wrap(double phase)
{
    return phase - std::floor(phase);
}

// ---------------------------------------------------------------------------------------------
// Instruments

struct Instruments {
    Wavetable strings{[] {
        std::vector<double> h;
        for (int k = 1; k <= 12; ++k)
            h.push_back(1.0 / std::pow(double(k), 1.4));
        return h;
    }()};
    Wavetable flute{{1.0, 0.22, 0.07, 0.02}};
    Wavetable bass{{1.0, 0.35, 0.1}};
};

// A soft string pad note: two slightly detuned voices, darkened by a low pass that breathes.
void padNote(Bus& bus, const Instruments& ins, Random& rnd, double start, double length, double midi,
             double level, double pan)
{
    const double attack = 1.3, release = 2.2;
    const Placement place(pan, 0.35);
    const double f = hz(midi);
    const double f1 = f * std::pow(2.0, 5.0 / 1200.0), f2 = f * std::pow(2.0, -5.0 / 1200.0);
    double p1 = rnd.next(), p2 = rnd.next();
    const double wobble = rnd.range(0.0, 2.0 * M_PI);
    double low = 0.0, coefficient = 0.0;
    const size_t first = sampleAt(start);
    const size_t count = sampleAt(length + release);
    for (size_t n = 0; n < count; ++n) {
        const double t = double(n) / fs;
        if ((n & 31) == 0) {
            double cutoff = 1500.0 + 500.0 * std::sin(2.0 * M_PI * 0.11 * (start + t) + wobble);
            coefficient = 1.0 - std::exp(-2.0 * M_PI * cutoff / fs);
        }
        double x = 0.5 * (ins.strings.at(p1) + ins.strings.at(p2));
        p1 = wrap(p1 + f1 / fs);
        p2 = wrap(p2 + f2 / fs);
        low += coefficient * (x - low);
        put(bus, first + n, 0.045 * level * envelope(t, attack, length, release) * low, place);
    }
}

// A flute-like melody note: a nearly pure tone with a breath of noise and vibrato that grows in.
void fluteNote(Bus& bus, const Instruments& ins, Random& rnd, double start, double length, double midi,
               double level)
{
    const double attack = 0.07, release = 0.28;
    const Placement place(0.12, 0.4);
    const double f = hz(midi);
    double phase = rnd.next(), breathHigh = 0.0, breathLow = 0.0;
    const size_t first = sampleAt(start);
    const size_t count = sampleAt(length + release);
    for (size_t n = 0; n < count; ++n) {
        const double t = double(n) / fs;
        const double depth = 0.0045 * std::clamp((t - 0.25) / 0.6, 0.0, 1.0);
        const double vibrato = 1.0 + depth * std::sin(2.0 * M_PI * 5.1 * t);
        phase = wrap(phase + f * vibrato / fs);
        // Breath: noise kept to the band between about 300 Hz and 2.5 kHz.
        const double noise = rnd.bipolar();
        breathHigh += 0.3 * (noise - breathHigh);
        breathLow += 0.04 * (noise - breathLow);
        const double air = breathHigh - breathLow;
        const double env = envelope(t, attack, length, release);
        // A little more breath at the onset of each note.
        const double puff = 0.03 + 0.1 * std::exp(-t / 0.05);
        put(bus, first + n, 0.15 * level * env * (ins.flute.at(phase) + puff * air), place);
    }
}

// A harp-like pluck: a plucked-string loop (a delay line fed back through an averaging filter).
void harpNote(Bus& bus, Random& rnd, double start, double midi, double level, double pan)
{
    const double ring = 3.2;
    const Placement place(pan, 0.45);
    const double period = fs / hz(midi) - 0.5; // the averaging filter delays by half a sample
    const size_t size = size_t(period) + 4;
    std::vector<double> line(size, 0.0);
    // A soft pluck: noise smoothed twice, without its mean.
    double s1 = 0.0, s2 = 0.0, mean = 0.0;
    for (size_t i = 0; i < size; ++i) {
        s1 += 0.5 * (rnd.bipolar() - s1);
        s2 += 0.5 * (s1 - s2);
        line[i] = s2;
        mean += s2;
    }
    mean /= double(size);
    for (double& v : line)
        v -= mean;
    const double feedback = std::pow(0.001, 1.0 / (ring * hz(midi))); // -60 dB over the ring time
    size_t write = 0;
    double last = 0.0;
    const size_t first = sampleAt(start);
    const size_t count = sampleAt(ring);
    for (size_t n = 0; n < count; ++n) {
        double read = double(write) - period;
        if (read < 0.0)
            read += double(size);
        size_t i0 = size_t(read);
        size_t i1 = i0 + 1 == size ? 0 : i0 + 1;
        double frac = read - double(i0);
        double y = line[i0] + (line[i1] - line[i0]) * frac;
        line[write] = feedback * 0.5 * (y + last);
        last = y;
        if (++write == size)
            write = 0;
        const double t = double(n) / fs;
        const double fade = t > ring - 0.4 ? (ring - t) / 0.4 : 1.0;
        put(bus, first + n, 0.11 * level * fade * y, place);
    }
}

void bassNote(Bus& bus, const Instruments& ins, double start, double length, double midi, double level)
{
    const double attack = 0.05, release = 0.7;
    const Placement place(0.0, 0.08);
    const double f = hz(midi);
    double phase = 0.0;
    const size_t first = sampleAt(start);
    const size_t count = sampleAt(length + release);
    for (size_t n = 0; n < count; ++n) {
        const double t = double(n) / fs;
        phase = wrap(phase + f / fs);
        put(bus, first + n, 0.16 * level * envelope(t, attack, length, release) * ins.bass.at(phase), place);
    }
}

// A soft frame drum: a falling low tone and a short muffled touch of the skin.
void drumHit(Bus& bus, Random& rnd, double start, double level)
{
    const Placement place(-0.12, 0.15);
    double phase = 0.0, touch = 0.0;
    const size_t first = sampleAt(start);
    const size_t count = sampleAt(0.7);
    for (size_t n = 0; n < count; ++n) {
        const double t = double(n) / fs;
        const double f = 58.0 + 52.0 * std::exp(-t / 0.035);
        phase = wrap(phase + f / fs);
        touch += 0.15 * (rnd.bipolar() - touch);
        const double body = std::sin(2.0 * M_PI * phase) * std::exp(-t / 0.2);
        const double skin = touch * std::exp(-t / 0.012);
        const double fade = t > 0.6 ? (0.7 - t) / 0.1 : 1.0;
        put(bus, first + n, 0.2 * level * fade * (body + 0.6 * skin), place);
    }
}

// A shaker grain: noise in the upper middle band with a quick rise and fall.
void shakerHit(Bus& bus, Random& rnd, double start, double level)
{
    const Placement place(0.35, 0.2);
    double previous = 0.0, bright = 0.0;
    const size_t first = sampleAt(start);
    const size_t count = sampleAt(0.14);
    for (size_t n = 0; n < count; ++n) {
        const double t = double(n) / fs;
        // Noise without its low part, and without the very top either (about 5 kHz and down).
        const double noise = rnd.bipolar();
        bright += 0.5 * ((noise - previous) - bright);
        previous = noise;
        const double env = (t < 0.008 ? t / 0.008 : std::exp(-(t - 0.008) / 0.03)) * (t > 0.12 ? (0.14 - t) / 0.02 : 1.0);
        put(bus, first + n, 0.03 * level * env * bright, place);
    }
}

// A bird's call: a few quick chirps, each a gliding (sometimes trilled) whistle.
void birdCall(Bus& bus, Random& rnd, double start)
{
    const Placement place(rnd.range(-0.8, 0.8), 0.55);
    const int chirps = 2 + int(rnd.next() * 5.0);
    const double base = rnd.range(2600.0, 4200.0);
    const double glide = rnd.range(-1200.0, 1500.0);
    const bool trill = rnd.next() < 0.4;
    const double trillRate = rnd.range(18.0, 34.0), trillDepth = rnd.range(120.0, 380.0);
    const double loudness = rnd.range(0.5, 1.0);
    double t0 = start;
    for (int c = 0; c < chirps; ++c) {
        const double length = rnd.range(0.05, 0.13);
        const double f0 = base * rnd.range(0.94, 1.06);
        double phase = 0.0;
        const size_t first = sampleAt(t0);
        const size_t count = sampleAt(length);
        for (size_t n = 0; n < count; ++n) {
            const double t = double(n) / fs;
            const double x = t / length;
            double f = f0 + glide * x * x;
            if (trill)
                f += trillDepth * std::sin(2.0 * M_PI * trillRate * t);
            phase = wrap(phase + f / fs);
            const double env = std::pow(std::sin(M_PI * x), 2.0);
            put(bus, first + n, 0.022 * loudness * env * std::sin(2.0 * M_PI * phase), place);
        }
        t0 += length + rnd.range(0.03, 0.11);
    }
}

// ---------------------------------------------------------------------------------------------
// The score

enum Quality { Major, Minor, Sus4 };

struct Chord {
    int root;  // pitch class, C = 0
    Quality quality;
    int bass;  // pitch class of the bass note
};

constexpr int D = 2, E = 4, Fs = 6, G = 7, A = 9, B = 11;

// Four eight-bar sections: the theme, a second strain, the theme again, and a quiet close that
// turns back to the theme (the last bar's A leads into the first bar's D).
const Chord chords[barCount] = {
    {D, Major, D}, {B, Minor, B}, {G, Major, G}, {A, Major, A}, {D, Major, D}, {Fs, Minor, Fs}, {G, Major, G}, {A, Major, A},
    {G, Major, G}, {D, Major, Fs}, {E, Minor, E}, {A, Major, A}, {B, Minor, B}, {G, Major, G}, {E, Minor, E}, {A, Major, A},
    {D, Major, D}, {B, Minor, B}, {G, Major, G}, {A, Major, A}, {D, Major, D}, {Fs, Minor, Fs}, {G, Major, G}, {D, Major, D},
    {G, Major, G}, {A, Major, A}, {Fs, Minor, Fs}, {B, Minor, B}, {G, Major, G}, {E, Minor, E}, {A, Sus4, A}, {A, Major, A},
};

std::vector<int> chordClasses(const Chord& c)
{
    int third = c.quality == Major ? 4 : c.quality == Minor ? 3 : 5;
    return {c.root % 12, (c.root + third) % 12, (c.root + 7) % 12};
}

// The note of a pitch class at or above low (MIDI numbers).
int placeAbove(int pitchClass, int low)
{
    int n = low + ((pitchClass - low) % 12 + 12) % 12;
    return n;
}

struct MelodyNote {
    double beat;    // from the start of the section
    double length;  // beats
    int midi;
};

// The theme (bars 1-8), with its last bar replaced for the return in the third section.
const MelodyNote theme[] = {
    {0, 2, 78}, {2, 1, 76}, {3, 1, 74},
    {4, 1.5, 74}, {5.5, 0.5, 76}, {6, 2, 78},
    {8, 1, 79}, {9, 1, 78}, {10, 1, 76}, {11, 1, 74},
    {12, 3, 76},
    {16, 2, 81}, {18, 1, 78}, {19, 1, 81},
    {20, 1.5, 81}, {21.5, 0.5, 78}, {22, 1, 76}, {23, 1, 73},
    {24, 1, 74}, {25, 1, 76}, {26, 1, 79}, {27, 1, 78},
};
const MelodyNote themeEndOpen[] = {{28, 4, 76}};
const MelodyNote themeEndClosed[] = {{28, 3.5, 74}};

const MelodyNote secondStrain[] = {
    {0, 2, 83}, {2, 1, 81}, {3, 1, 79},
    {4, 2, 78}, {6, 2, 81},
    {8, 1, 79}, {9, 1, 78}, {10, 2, 76},
    {12, 1, 73}, {13, 1, 76}, {14, 2, 81},
    {16, 1.5, 83}, {17.5, 0.5, 81}, {18, 2, 78},
    {20, 1, 79}, {21, 1, 81}, {22, 1, 83}, {23, 1, 86},
    {24, 2, 83}, {26, 1, 79}, {27, 1, 76},
    {28, 3, 81},
};

// The close: silence for the birds, then a short line that leads home.
const MelodyNote closing[] = {
    {16, 4, 74},
    {20, 2, 76}, {22, 2, 79},
    {24, 2, 81}, {26, 1, 79}, {27, 1, 76},
    {28, 2, 76}, {30, 2, 73},
};

template <size_t N>
void playMelody(Bus& bus, const Instruments& ins, Random& rnd, const MelodyNote (&notes)[N], int section, double level)
{
    const double sectionStart = section * 8 * barLength;
    for (const MelodyNote& m : notes) {
        const double start = sectionStart + m.beat * beat + rnd.range(-0.006, 0.006);
        fluteNote(bus, ins, rnd, start, m.length * beat * 0.94, m.midi, level * rnd.range(0.9, 1.05));
    }
}

void playHarmony(Bus& bus, const Instruments& ins, Random& rnd)
{
    for (int bar = 0; bar < barCount; ++bar) {
        const Chord& c = chords[bar];
        const int section = bar / 8;
        const double start = bar * barLength;
        const std::vector<int> classes = chordClasses(c);

        // Pads: the chord in close position above A3, and its root an octave lower.
        const double padLevel = section == 3 ? 0.85 : section == 1 ? 0.95 : 1.0;
        const double spread[3] = {-0.35, 0.05, 0.4};
        for (int i = 0; i < 3; ++i)
            padNote(bus, ins, rnd, start, barLength + 0.2, placeAbove(classes[i], 57), padLevel, spread[i]);
        padNote(bus, ins, rnd, start, barLength + 0.2, placeAbove(classes[0], 45), 0.8 * padLevel, -0.1);

        // Bass: whole notes in the outer sections, root and fifth in the middle ones.
        const int bassNoteMidi = placeAbove(c.bass, 38);
        if (section == 0 || section == 3) {
            bassNote(bus, ins, start, barLength * 0.95, bassNoteMidi, 0.9);
        } else {
            bassNote(bus, ins, start, beat * 1.9, bassNoteMidi, 1.0);
            bassNote(bus, ins, start + 2 * beat, beat * 1.9, placeAbove(classes[2], 38), 0.85);
        }

        // Harp: the chord's notes from A3 to A5 broken in a rising and falling figure.
        std::vector<int> tones;
        for (int n = 57; n < 81; ++n)
            if (std::find(classes.begin(), classes.end(), n % 12) != classes.end())
                tones.push_back(n);
        const int figure[8] = {0, 2, 3, 4, 5, 4, 3, 2};
        for (int e = 0; e < 8; ++e) {
            bool sounds;
            double level;
            if (section == 0) {
                sounds = e % 2 == 0;
                level = 0.7;
            } else if (section == 3) {
                sounds = e == 0 || e == 3 || e == 4 || e == 7;
                level = 0.75;
            } else {
                sounds = true;
                level = e % 2 == 0 ? 0.9 : 0.7;
            }
            if (!sounds)
                continue;
            const int index = std::min<int>(figure[e], int(tones.size()) - 1);
            const double when = start + e * beat / 2 + rnd.range(-0.008, 0.008);
            harpNote(bus, rnd, when, tones[size_t(index)], level * rnd.range(0.85, 1.1), rnd.range(-0.45, 0.3));
        }
    }
}

void playPercussion(Bus& bus, Random& rnd)
{
    for (int bar = 0; bar < barCount; ++bar) {
        const int section = bar / 8, inSection = bar % 8;
        const double start = bar * barLength;
        for (int e = 0; e < 8; ++e) {
            const double when = start + e * beat / 2 + rnd.range(-0.005, 0.005);
            const bool offbeat = e % 2 == 1;
            if (section == 0 && inSection >= 4 && offbeat)
                shakerHit(bus, rnd, when, 0.7);
            if (section == 1 || section == 2)
                shakerHit(bus, rnd, when, offbeat ? 1.0 : 0.6);
            if (section == 3 && inSection < 4 && offbeat)
                shakerHit(bus, rnd, when, 0.5);
        }
        if (section == 1)
            drumHit(bus, rnd, start, 0.8);
        if (section == 2) {
            drumHit(bus, rnd, start, 0.9);
            drumHit(bus, rnd, start + 2 * beat, 0.6);
        }
        if (section == 3 && (inSection < 4 || inSection == 7))
            drumHit(bus, rnd, start, 0.6);
    }
}

void playBirds(Bus& bus, Random& rnd, double loopSeconds)
{
    double t = rnd.range(0.5, 2.0);
    while (t < loopSeconds) {
        birdCall(bus, rnd, t);
        const bool quietClose = t > 24 * barLength;
        t += quietClose ? rnd.range(1.2, 3.0) : rnd.range(2.5, 6.5);
    }
}

// ---------------------------------------------------------------------------------------------
// Reverberation: eight damped feedback combs in parallel and four all-passes in series per
// side, the right side's delays a little longer for width. The input is one period of a loop;
// running it twice and keeping the second pass gives the reverberation of the endless loop.

struct Comb {
    std::vector<float> line;
    size_t at = 0;
    float store = 0.0f;
    explicit Comb(size_t n) : line(n, 0.0f) {}
    float run(float x, float feedback, float damp)
    {
        float y = line[at];
        store = y * (1.0f - damp) + store * damp;
        line[at] = x + store * feedback;
        if (++at == line.size())
            at = 0;
        return y;
    }
};

struct AllPass {
    std::vector<float> line;
    size_t at = 0;
    explicit AllPass(size_t n) : line(n, 0.0f) {}
    float run(float x)
    {
        float b = line[at];
        float y = b - x;
        line[at] = x + b * 0.5f;
        if (++at == line.size())
            at = 0;
        return y;
    }
};

void reverberate(const std::vector<float>& loopSend, std::vector<float>& outLeft, std::vector<float>& outRight)
{
    const size_t combDelays[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const size_t allPassDelays[4] = {556, 441, 341, 225};
    const size_t spread = 23;
    const float feedback = 0.85f, damp = 0.3f;
    std::vector<Comb> combsL, combsR;
    std::vector<AllPass> passesL, passesR;
    for (size_t d : combDelays) {
        combsL.emplace_back(d);
        combsR.emplace_back(d + spread);
    }
    for (size_t d : allPassDelays) {
        passesL.emplace_back(d);
        passesR.emplace_back(d + spread);
    }
    const size_t n = loopSend.size();
    outLeft.assign(n, 0.0f);
    outRight.assign(n, 0.0f);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            const float x = loopSend[i] * 0.02f;
            float l = 0.0f, r = 0.0f;
            for (int c = 0; c < 8; ++c) {
                l += combsL[c].run(x, feedback, damp);
                r += combsR[c].run(x, feedback, damp);
            }
            for (int a = 0; a < 4; ++a) {
                l = passesL[a].run(l);
                r = passesR[a].run(r);
            }
            if (pass == 1) {
                outLeft[i] = l;
                outRight[i] = r;
            }
        }
    }
}

// Adds what lies past the loop's end onto its start.
std::vector<float> foldedLoop(const std::vector<float>& v, size_t loop)
{
    std::vector<float> out(v.begin(), v.begin() + long(loop));
    for (size_t i = loop; i < v.size(); ++i)
        out[(i - loop) % loop] += v[i];
    return out;
}

double rms(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(a[i]) * a[i] + double(b[i]) * b[i];
    return std::sqrt(sum / double(2 * a.size()));
}

// ---------------------------------------------------------------------------------------------
// Limiting for the master: the gain each sample needs, spread so that it rises and falls
// smoothly around every peak, on a circular signal.

std::vector<float> slidingMinimum(const std::vector<float>& v, size_t radius)
{
    const size_t n = v.size();
    std::vector<float> out(n);
    std::deque<size_t> window; // indices into the unrolled signal, values increasing
    auto value = [&](size_t k) { return v[k % n]; };
    // Unrolled index k covers v[(k) % n]; the output at i uses k in [i + n - radius, i + n + radius].
    size_t next = n - radius;
    for (size_t i = 0; i < n; ++i) {
        const size_t high = i + n + radius;
        while (next <= high) {
            while (!window.empty() && value(window.back()) >= value(next))
                window.pop_back();
            window.push_back(next);
            ++next;
        }
        while (window.front() < i + n - radius)
            window.pop_front();
        out[i] = value(window.front());
    }
    return out;
}

std::vector<float> circularAverage(const std::vector<float>& v, size_t radius)
{
    const size_t n = v.size();
    const size_t width = 2 * radius + 1;
    std::vector<float> out(n);
    double sum = 0.0;
    for (size_t k = n - radius; k <= n + radius; ++k)
        sum += v[k % n];
    for (size_t i = 0; i < n; ++i) {
        out[i] = float(sum / double(width));
        sum += v[(i + radius + 1) % n];
        sum -= v[(i + n - radius) % n];
    }
    return out;
}

bool limit(Stereo& sound, float ceiling)
{
    const size_t n = sound.left.size();
    std::vector<float> need(n);
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        const float peak = std::max(std::fabs(sound.left[i]), std::fabs(sound.right[i]));
        need[i] = peak > ceiling ? ceiling / peak : 1.0f;
        any = any || peak > ceiling;
    }
    if (!any)
        return false;
    const size_t radius = size_t(0.004 * fs);
    std::vector<float> gain = circularAverage(slidingMinimum(need, 2 * radius), radius);
    // Slow recovery after a reduction (about 80 ms), run round the loop twice.
    const float recover = float(1.0 - std::exp(-1.0 / (0.08 * fs)));
    float g = 1.0f;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            g = std::min(gain[i], g + recover * (1.0f - g));
            if (pass == 1)
                gain[i] = g;
        }
    for (size_t i = 0; i < n; ++i) {
        sound.left[i] *= gain[i];
        sound.right[i] *= gain[i];
    }
    return true;
}

} // namespace

Stereo renderSoundtrack()
{
    const double loopSeconds = barCount * barLength;
    const size_t loop = sampleAt(loopSeconds);
    Bus bus(loop + sampleAt(tailSeconds));
    const Instruments ins;

    // Each part draws from its own sequence, so that changing one part leaves the others as
    // they were.
    Random harmonyRandom(0x5041535455524531ull), melodyRandom(0x464c555445000001ull),
        percussionRandom(0x4452554d53000001ull), birdRandom(0x4249524453000001ull);

    playHarmony(bus, ins, harmonyRandom);
    playMelody(bus, ins, melodyRandom, theme, 0, 1.0);
    playMelody(bus, ins, melodyRandom, themeEndOpen, 0, 1.0);
    playMelody(bus, ins, melodyRandom, secondStrain, 1, 1.0);
    playMelody(bus, ins, melodyRandom, theme, 2, 0.95);
    playMelody(bus, ins, melodyRandom, themeEndClosed, 2, 0.95);
    playMelody(bus, ins, melodyRandom, closing, 3, 0.85);
    playPercussion(bus, percussionRandom);
    playBirds(bus, birdRandom, loopSeconds);

    Stereo out;
    out.left = foldedLoop(bus.left, loop);
    out.right = foldedLoop(bus.right, loop);
    const std::vector<float> send = foldedLoop(bus.send, loop);
    bus = Bus(0);

    std::vector<float> wetLeft, wetRight;
    reverberate(send, wetLeft, wetRight);
    // The room sits about 9 dB under the dry sound.
    const double dry = rms(out.left, out.right), wet = rms(wetLeft, wetRight);
    const float wetGain = wet > 0.0 ? float(0.35 * dry / wet) : 0.0f;
    for (size_t i = 0; i < loop; ++i) {
        out.left[i] += wetGain * wetLeft[i];
        out.right[i] += wetGain * wetRight[i];
    }
    return out;
}

MasterReport master(Stereo& sound, const Mastering& settings)
{
    MasterReport report;
    const float ceiling = float(std::pow(10.0, settings.ceilingDb / 20.0));
    double loudness = integratedLoudness(sound.left, sound.right, fs);
    if (!std::isfinite(loudness))
        return report;
    report.gainDb = settings.targetLufs - loudness;
    // Gain to the target, then hold the peaks; limiting lowers the loudness a little, so the
    // gain is corrected and the peaks held again until the two agree.
    double gainDb = report.gainDb;
    for (int round = 0; round < 4; ++round) {
        const float gain = float(std::pow(10.0, gainDb / 20.0));
        for (size_t i = 0; i < sound.left.size(); ++i) {
            sound.left[i] *= gain;
            sound.right[i] *= gain;
        }
        report.limited = limit(sound, ceiling) || report.limited;
        loudness = integratedLoudness(sound.left, sound.right, fs);
        gainDb = settings.targetLufs - loudness;
        if (std::fabs(gainDb) < 0.05)
            break;
    }
    report.loudnessLufs = loudness;
    report.peakDb = toDecibels(samplePeak(sound.left, sound.right));
    return report;
}

} // namespace soundtrack
