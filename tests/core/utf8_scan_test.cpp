#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The check of UTF-8 done one sequence at a time, by the walker every reader uses: what the
// check of many bytes at once must agree with.
bool ValidBySequence(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code;
        const std::size_t length =
            static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : Utf8SequenceAt(bytes, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool BeyondAscii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// In each of the ways the processor may check; bytes that lie just past those checked, as a
// block's next bytes do, are never read.
void ExpectAsBySequence(const std::string &bytes)
{
    const bool valid = ValidBySequence(bytes);
    const std::string followed = bytes + "\xFF";
    for (const int width : {32, 16, 1}) {
        SetUtf8CheckWidth(width);
        EXPECT_EQ(IsValidUtf8(bytes), valid)
            << width << ": " << QByteArray::fromStdString(bytes).toHex().toStdString();
        EXPECT_EQ(IsValidUtf8(std::string_view(followed).substr(0, bytes.size())), valid)
            << width << ": " << QByteArray::fromStdString(bytes).toHex().toStdString();
        EXPECT_EQ(IsUtf8Text(bytes), valid && BeyondAscii(bytes))
            << width << ": " << QByteArray::fromStdString(bytes).toHex().toStdString();
    }
    SetUtf8CheckWidth(32);
}

} // namespace

// Each sequence at the edges of what UTF-8 holds, good and bad, at every place across the
// sixteen- and thirty-two-byte steps of the check, among ASCII and among Chinese characters, and at
// the text's very end, where a sequence cut off is wrong.
TEST(Utf8Scan, EdgeSequencesAnywhereAgreeWithTheSequenceWalker)
{
    const char *const sequences[] = {
        "\xC2\x80",
        "\xDF\xBF",
        "\xC1\xBF",
        "\xC0\x80",
        "\xE0\xA0\x80",
        "\xE0\x9F\xBF",
        "\xED\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xEE\x80\x80",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80",
        "\xE4\xB8",
        "\xE4\x38\xAD",
        "\xE4\xB8\xED",
        "\x80",
        "\xBF\x80",
        "\xF0\x90\x80",
        "\xF0\x90",
        "\xFF",
        "\xFE",
        "\xC2",
        "\xE4\xB8\xAD\x80",
    };
    const std::string chinese = "\xE4\xB8\xAD"; // 中
    for (const char *sequence : sequences) {
        for (std::size_t at = 0; at <= 70; ++at) {
            SCOPED_TRACE(at);
            const std::string ascii(at, 'a');
            ExpectAsBySequence(ascii + sequence + "tail of plain ASCII bytes");
            ExpectAsBySequence(ascii + sequence);
            std::string run;
            while (run.size() < at)
                run += chinese;
            run += sequence;
            ExpectAsBySequence(run);
            for (int i = 0; i < 5; ++i)
                run += chinese;
            ExpectAsBySequence(run);
        }
    }
}

// Random texts of whole characters of each length, most of them with a few bytes where UTF-8's
// rules change put in somewhere: a text is wrong only by what was put in.
TEST(Utf8Scan, RandomTextsAgreeWithTheSequenceWalker)
{
    const std::string characters[] = {"a",        "\n",           "\x7F",
                                      "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    const char edges[] = {'\x00', '\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF',
                          '\xC0', '\xC1', '\xC2', '\xDF', '\xE0', '\xED', '\xEF',
                          '\xF0', '\xF4', '\xF5', '\xFF', 'a'};
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> character(0, std::size(characters) - 1);
    std::uniform_int_distribution<std::size_t> edge(0, std::size(edges) - 1);
    std::uniform_int_distribution<std::size_t> length(0, 100);
    std::uniform_int_distribution<std::size_t> inserted(0, 4);
    for (int run = 0; run < 20000; ++run) {
        std::string text;
        for (const std::size_t n = length(random); text.size() < n;)
            text += characters[character(random)];
        std::string bytes;
        for (std::size_t k = inserted(random); k > 0; --k)
            bytes += edges[edge(random)];
        text.insert(std::uniform_int_distribution<std::size_t>(0, text.size())(random), bytes);
        ExpectAsBySequence(text);
    }
}
