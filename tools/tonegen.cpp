// Makes the demo's sounds as canonical WAVE files (a 44-byte header, then
// 16-bit PCM): the sound effects sound/se001.wav .. se005.wav, the skill
// effects' hits, whooshes and booms (sound/ef037.wav and the others named
// below), and the music intro music/bgm01a.wav with its loop
// music/bgm01b.wav; the story's looping wind (sound/wind.wav). The voices
// are spoken by tools/voicegen.py.
//
//   tonegen <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// `seconds` of a signal (-1 .. 1 per channel) at `rate`, 16-bit.
bool write_wave(const std::filesystem::path& path, uint16_t channels, uint32_t rate, double seconds,
                const std::function<double(double t, int channel)>& signal) {
    const auto frames = static_cast<uint32_t>(seconds * rate);
    const uint16_t align = static_cast<uint16_t>(channels * 2);
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    put32(b, 36 + frames * align);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, frames * align);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = std::clamp(signal(static_cast<double>(i) / rate, c), -1.0, 1.0);
            put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32000.0))));
        }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

double tone(double hz, double t) { return std::sin(2 * kPi * hz * t); }

// A repeatable noise sample in -1 .. 1 for sample index i.
double noise(uint32_t i) {
    i = (i ^ 61u) ^ (i >> 16);
    i *= 9u;
    i ^= i >> 4;
    i *= 0x27D4EB2Du;
    i ^= i >> 15;
    return static_cast<double>(i) / 2147483648.0 - 1.0;
}

// A skill-effect sound: a tone gliding from `from` to `to` Hz mixed with
// `grit` of noise, decaying over `seconds`.
struct EffectSound {
    const char* name;
    double seconds, from, to, grit;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tonegen <output folder>\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    bool ok = true;
    // Five short blips, a fifth apart, fading out.
    for (int k = 1; k <= 5; ++k) {
        char name[32];
        std::snprintf(name, sizeof(name), "se%03d.wav", k);
        const double hz = 440.0 * std::pow(1.5, k - 1);
        ok = ok && write_wave(out / "sound" / name, 1, 22050, 0.25, [hz](double t, int) {
                 return 0.6 * tone(hz, t) * (1.0 - t / 0.25);
             });
    }
    const EffectSound effect_sounds[] = {
        {"ef037", 0.30, 1400.0, 500.0, 0.5},  // a whoosh
        {"ef044", 0.20, 900.0, 1800.0, 0.2},  // a bow string
        {"ef060", 0.50, 120.0, 50.0, 0.6},    // a heavy thud
        {"ef061", 0.60, 300.0, 80.0, 0.8},    // rubble
        {"ef073", 0.35, 200.0, 90.0, 0.4},    // a blow
        {"ef803", 0.40, 700.0, 200.0, 0.7},   // an impact burst
        {"ef933", 0.30, 1200.0, 2400.0, 0.1}, // a shimmer
        {"sb023", 0.25, 1800.0, 900.0, 0.3},  // a slash
        {"sb024", 0.30, 2200.0, 1100.0, 0.2}, // a bright hit
        {"sb050", 0.20, 900.0, 1600.0, 0.1},  // an item picked up
    };
    // The catalogue's other sounds: one short glide each, its pitch and grit
    // taken from its name so that they tell apart.
    const char* const catalogue_sounds[] = {
        "ef014", "ef048", "ef063", "ef064", "ef071", "ef072", "ef075", "ef077", "ef077b", "ef077c", "ef078c",
        "ef079", "ef082", "ef098", "ef103", "ef104", "ef108", "ef109", "ef117c", "ef121", "ef146b", "ef153",
        "ef228", "ef70z", "ef70z2", "ef703", "ef704", "ef805", "ef807z", "ef810", "ef907", "ef925b", "ef931",
        "ef940", "sb002", "sb005", "sb006", "sb020", "sb021", "sb022",
        "sb000", "ef095", "ef109b",
        "ef051", "ef093", "ef806", "ef005", "ef376", "ef382", "ef147", "ef148", "ef117b", "ef940b",
        "ef908", "ef909", "sb001", "se910", "se911", "ef026", "sc700", "ef075b",
        "ef802", "ef929", "ef078",
        "ef925c", "ef077d", "ef906", "ef930", "ef929b", "ef078b", "ef930b", "ef107", "ef112", "se027", "se070",
        "ef720", "ef300", "se076", "ef600", "ef105",
        "se089",
        "ef096b"};
    std::vector<EffectSound> sounds(std::begin(effect_sounds), std::end(effect_sounds));
    for (const char* name : catalogue_sounds) {
        uint32_t h = 2166136261u;
        for (const char* c = name; *c; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
        const double from = 200.0 + (h % 1800u), to = 150.0 + ((h >> 11) % 1800u);
        sounds.push_back({name, 0.2 + ((h >> 22) % 4u) * 0.1, from, to, ((h >> 5) % 8u) / 10.0});
    }
    for (const EffectSound& e : sounds) {
        ok = ok && write_wave(out / "sound" / (std::string(e.name) + ".wav"), 1, 22050, e.seconds,
                              [e](double t, int) {
                                  const double f = e.from + (e.to - e.from) * t / e.seconds;
                                  const double body = std::sin(2 * kPi * f * t);
                                  const double n = noise(static_cast<uint32_t>(t * 22050.0));
                                  return 0.6 * ((1.0 - e.grit) * body + e.grit * n) * std::pow(1.0 - t / e.seconds, 2.0);
                              });
    }
    // The intro climbs C E G C; the loop sways between two chords.
    const double intro[] = {261.63, 329.63, 392.00, 523.25};
    ok = ok && write_wave(out / "music" / "bgm01a.wav", 2, 44100, 2.0, [&](double t, int c) {
             const int step = std::min(3, static_cast<int>(t / 0.5));
             const double local = t - step * 0.5;
             return 0.4 * tone(intro[step], t) * std::exp(-3.0 * local) * (c == 0 ? 1.0 : 0.8);
         });
    ok = ok && write_wave(out / "music" / "bgm01b.wav", 2, 44100, 4.0, [](double t, int c) {
             const bool first = std::fmod(t, 2.0) < 1.0;
             const double root = first ? 261.63 : 220.00;
             const double third = first ? 329.63 : 261.63;
             return 0.2 * (tone(root, t) + tone(third, t) + tone(root * 1.5, t + c * 0.001));
         });
    // The title's tune: a rising call in A minor (music/bgm02a.wav), then an
    // eight-second melody over a held chord (music/bgm02b.wav). Each note dies
    // away to nothing before the next, and the chords' pitches finish whole
    // cycles at each change and at the loop's end, so neither the changes nor
    // the loop's seam click.
    const double call[] = {220.00, 261.63, 329.63, 440.00};
    const auto note = [](double hz, double local, double length) {
        const double fall = std::max(0.0, 1.0 - local / length);
        return std::min(1.0, local / 0.01) * fall * fall * (tone(hz, local) + 0.3 * tone(2 * hz, local));
    };
    ok = ok && write_wave(out / "music" / "bgm02a.wav", 2, 44100, 2.0, [&](double t, int c) {
             const int step = std::min(3, static_cast<int>(t / 0.5));
             return 0.3 * note(call[step], t - step * 0.5, step == 3 ? 1.5 : 0.5) * (c == 0 ? 0.8 : 1.0);
         });
    // 0 is a rest.
    const double melody[16] = {659.25, 0.0,    587.33, 523.25, 440.00, 0.0,    523.25, 587.33,
                               659.25, 783.99, 659.25, 587.33, 523.25, 0.0,    440.00, 0.0};
    ok = ok && write_wave(out / "music" / "bgm02b.wav", 2, 44100, 8.0, [&](double t, int c) {
             const int step = std::min(15, static_cast<int>(t / 0.5));
             const double root = t < 4.0 ? 110.0 : 87.5;  // A, then F
             const double pad = tone(root, t) + tone(root * 1.5, t) + 0.5 * tone(root * 2, t);
             const double lead = melody[step] > 0 ? note(melody[step], t - step * 0.5, 0.5) : 0.0;
             return 0.07 * pad * (c == 0 ? 0.9 : 1.0) + 0.25 * lead * (c == 0 ? 1.0 : 0.85);
         });
    // Wind: noise swelling and ebbing over its two-second loop, so the seam
    // does not show.
    ok = ok && write_wave(out / "sound" / "wind.wav", 1, 22050, 2.0, [](double t, int) {
             double smooth = 0.0;
             for (int k = 0; k < 8; ++k) smooth += noise(static_cast<uint32_t>(t * 22050.0) + 7u * k);
             return 0.05 * smooth * (0.6 + 0.4 * std::sin(kPi * t));
         });
    if (!ok) {
        std::fprintf(stderr, "tonegen: cannot write to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
