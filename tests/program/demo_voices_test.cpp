// The demo's voiced lines as the build made them: each line of
// content/demo/voicedata/lines.txt is a WAVE file of the demo's voice format
// (a 44-byte header, mono 16-bit PCM at 22050 Hz) that speaks its text: long
// enough for the words, and with the mix of voiced and hissed sounds of
// speech, which a hummed tone has not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace demo_voices_test {

struct line_t {
    std::string name, voice, text;
};

std::vector<line_t> voiced_lines() {
    std::ifstream in(std::string(DV_SOURCE_DIR) + "/content/demo/voicedata/lines.txt");
    std::vector<line_t> out;
    for (std::string row; std::getline(in, row);) {
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        line_t line;
        std::string speed, pitch, gain;
        fields >> line.name >> line.voice >> speed >> pitch >> gain;
        std::getline(fields >> std::ws, line.text);
        out.push_back(line);
    }
    return out;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Letters of a text: ASCII letters one each, a kana (three bytes of UTF-8) one.
size_t letters(const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isalpha(c) || c >= 0xE0) ++n;
    }
    return n;
}

// Zero crossings a second in the sounding 20 ms windows, at the 10th and
// the 90th percentile: vowels cross slowly, hissed consonants fast.
std::pair<double, double> crossing_spread(const std::vector<int16_t>& s) {
    const size_t w = 22050 / 50;
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int{v}));
    std::vector<double> rates;
    for (size_t i = 0; i + w <= s.size(); i += w) {
        double energy = 0;
        int crossings = 0;
        for (size_t k = i; k < i + w; ++k) {
            energy += double(s[k]) * s[k];
            if (k > i && (s[k] < 0) != (s[k - 1] < 0)) ++crossings;
        }
        if (std::sqrt(energy / w) >= 0.02 * peak) rates.push_back(crossings * 25.0);
    }
    if (rates.empty()) return {0, 0};
    std::sort(rates.begin(), rates.end());
    return {rates[rates.size() / 10], rates[rates.size() * 9 / 10]};
}

TEST(DemoVoices, EachLineIsSpokenInTheDemoVoiceFormat) {
    const std::vector<line_t> lines = voiced_lines();
    ASSERT_EQ(lines.size(), 10u);
    for (const line_t& line : lines) {
        SCOPED_TRACE(line.name);
        std::ifstream in(std::string(DV_BINARY_DIR) + "/demo/voice/" + line.name + ".wav", std::ios::binary);
        const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(u32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(b, 16), 16u);
        EXPECT_EQ(u16(b, 20), 1u) << "PCM";
        EXPECT_EQ(u16(b, 22), 1u) << "mono";
        EXPECT_EQ(u32(b, 24), 22050u);
        EXPECT_EQ(u16(b, 34), 16u);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        ASSERT_EQ(u32(b, 40), b.size() - 44);
        std::vector<int16_t> samples((b.size() - 44) / 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(u16(b, 44 + 2 * i));

        // The words take their time: at least 40 ms a letter.
        EXPECT_GE(samples.size() / 22050.0, 0.04 * letters(line.text)) << line.text;
        const auto [slow, fast] = crossing_spread(samples);
        EXPECT_GT(fast, 1500.0) << "no hissed sounds";
        EXPECT_GT(fast, 2.5 * slow) << "one even sound throughout";
    }
}

}  // namespace demo_voices_test
