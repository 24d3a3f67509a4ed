// Base64, the byte scrambling and the scrambled text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/services/b64.h"
#include "common/services/scr.h"
#include "sandbox.h"
#include "win32.h"

namespace {

// The buffer has room for the terminator, but the string is cut to the reported count, which
// leaves it out. The input must not be empty: b64_Encode answers B64_ERR_LENGTH for length 0.
std::string Encode(const std::string& bytes) {
    std::vector<char> out(static_cast<size_t>(b64_EncodedSize(static_cast<int>(bytes.size()))));
    int n = -1;
    EXPECT_EQ(b64_Encode(reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<int>(bytes.size()), out.data(), &n,
                         static_cast<int>(out.size())),
              B64_OK);
    return std::string(out.data(), static_cast<size_t>(n));
}

std::string Decode(const std::string& text) {
    int length = static_cast<int>(text.size());
    // Rounds up to whole groups of four characters, three bytes each, plus one spare: 5 characters
    // give 2 * 3 + 1 = 7. White space in the text only makes the buffer roomier than needed.
    std::vector<BYTE> out(static_cast<size_t>((length + 3) / 4 * 3 + 1));
    int n = -1;
    EXPECT_EQ(b64_Decode(text.data(), length, out.data(), &n, static_cast<int>(out.size())),
              B64_OK);
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

// The lengths cover all three remainders modulo 3, hence two, one and no padding characters. The
// zero bytes need an explicit length, since a std::string made from a bare literal would end at
// the first of them.
TEST(Base64, RfcVectorsBothWays) {
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {std::string("\0\0\0\0", 4), "AAAAAA=="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Encode(bytes), text);
        EXPECT_EQ(Decode(text), bytes) << text;
    }
}

TEST(Base64, EncodeTerminatesWithoutCountingIt) {
    char out[8];
    // The filler makes sure that the terminator found below was written by the encoder and was not
    // there before.
    std::memset(out, 'x', sizeof out);
    int n = 0;
    ASSERT_EQ(b64_Encode(reinterpret_cast<const BYTE*>("a"), 1, out, &n, b64_EncodedSize(1)),
              B64_OK);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(out, "YQ==");
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd, so the first 256 steps give each byte value exactly once; the string grows by
        // one byte per round, which tests every length from 1 to 300.
        bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
        ASSERT_EQ(Decode(Encode(bytes)), bytes) << i;
    }
}

TEST(Base64, DecodeSkipsWhiteSpaceAndStopsAtPaddingOrTerminator) {
    EXPECT_EQ(Decode(" \tZm9v\r\nYm\vFy\f"), "foobar");
    EXPECT_EQ(Decode("Zm8=Zm9v"), "fo");
    // The explicit length 9 carries the text past the embedded null, so it is the decoder that has
    // to stop there.
    EXPECT_EQ(Decode(std::string("Zm9v\0YmFy", 9)), "foo");
    // A lone trailing character carries no whole byte.
    EXPECT_EQ(Decode("Zm9vY"), "foo");
}

TEST(Base64, DecodeIsLenientForEveryByteValue) {
    // Characters outside the alphabet, high bytes included, decode as 0.
    std::string text;
    // Leaves out the characters that would end the text or be skipped (null, '=' and white space),
    // so that every character pushed counts towards the decoded size.
    for (int c = 1; c < 256; ++c) {
        if (c != '=' && !b64_IsSpace(c)) {
            text.push_back(static_cast<char>(c));
        }
    }
    std::string out = Decode(text);
    // Each full group of four gives three bytes; a rest of three characters gives two more, a rest
    // of two gives one, and a single one gives none.
    EXPECT_EQ(out.size(), text.size() / 4 * 3 + (text.size() % 4 == 3   ? 2
                                                 : text.size() % 4 == 2 ? 1
                                                                        : 0));
    EXPECT_EQ(Decode("\x80\xff\x01!"), std::string(3, '\0'));
    // 'A' is the alphabet's character for 0, so it must decode just like a byte outside the
    // alphabet.
    EXPECT_EQ(Decode("\xffZ\xffZ"), Decode("AZAZ"));
}

TEST(Base64, ArgumentErrors) {
    BYTE bytes[8] = {1, 2, 3};
    char text[16] = "Zm9v";
    int n = 77;
    EXPECT_EQ(b64_Encode(nullptr, 3, text, &n, 16), B64_ERR_NULL);
    EXPECT_EQ(b64_Encode(bytes, 3, text, nullptr, 16), B64_ERR_NULL);
    EXPECT_EQ(b64_Encode(bytes, 0, text, &n, 16), B64_ERR_LENGTH);
    EXPECT_EQ(b64_Encode(bytes, 3, text, &n, 0), B64_ERR_LENGTH);
    EXPECT_EQ(b64_Encode(bytes, 3, text, &n, 4), B64_ERR_CAPACITY); // needs 5
    EXPECT_EQ(b64_Decode(text, 4, bytes, &n, 2), B64_ERR_CAPACITY); // needs 3
    EXPECT_EQ(b64_Decode(text, -1, bytes, &n, 8), B64_ERR_LENGTH);
    // None of the failed calls above may touch the count.
    EXPECT_EQ(n, 77);
    EXPECT_EQ(b64_EncodedSize(-1), B64_ERR_MEMORY);
    EXPECT_EQ(b64_EncodedSize(0x7FFFFFFF), B64_ERR_MEMORY); // past the int range
    EXPECT_EQ(b64_DecodedSize(-1), B64_ERR_MEMORY);
    EXPECT_EQ(b64_EncodedSize(0), 1);
    // Two groups of four characters and the terminator: 2 * 4 + 1 = 9.
    EXPECT_EQ(b64_EncodedSize(4), 9);
    EXPECT_EQ(b64_DecodedSize(8), 7);
}

// The key the printer side expects; written out here so that a changed
// default in the code is caught.
constexpr BYTE kShippedKey[4] = {0x5A, 0xC3, 0x27, 0x9E};

// The scramble key is a machine setting read once per process: each test
// starts with a fresh registry and forgets the cached key.
class Scramble : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Forgets a key cached by an earlier test, so that the next use reads this sandbox's
        // registry.
        scr_ResetKey();
    }
    void TearDown() override {
        // Keeps a key configured by this test from reaching whatever runs next in the process.
        scr_ResetKey();
        SandboxTest::TearDown();
    }
    // Takes any type and size so that malformed settings can be written too. It leaves the cached
    // key alone: once a key has been read, a new value counts only after scr_ResetKey.
    void SetKeyValue(DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SCR_KEY_REGISTRY_PATH, 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExW(key, SCR_KEY_VALUE_NAME, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::vector<BYTE> Scrambled(const std::vector<BYTE>& plain) {
        std::vector<BYTE> out(plain.size());
        int n = 0;
        EXPECT_EQ(scr_Scramble(plain.data(), static_cast<int>(plain.size()), out.data(), &n,
                               static_cast<int>(out.size())),
                  B64_OK);
        EXPECT_EQ(n, static_cast<int>(plain.size()));
        return out;
    }
    // A separate model of the scrambling to compare with: the key repeats every four bytes, so
    // byte 5 is combined with key[1].
    static std::vector<BYTE> Xor(const std::vector<BYTE>& plain, const BYTE* key) {
        std::vector<BYTE> out(plain);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<BYTE>(out[i] ^ key[i % 4]);
        }
        return out;
    }
};

TEST_F(Scramble, ShippedKeyWithoutASettingAndItsOwnInverse) {
    // Seven bytes make one full run of the key and a partial one of three.
    const std::vector<BYTE> plain = {0, 1, 2, 3, 0xFF, 0x80, 0x7F};
    BYTE key[SCR_KEY_SIZE] = {};
    scr_GetKey(key);
    EXPECT_EQ(std::memcmp(key, kShippedKey, 4), 0);
    std::vector<BYTE> once = Scrambled(plain);
    EXPECT_EQ(once, Xor(plain, kShippedKey));
    // XOR with the same key twice restores the input, so one function both scrambles and
    // unscrambles.
    EXPECT_EQ(Scrambled(once), plain);
}

TEST_F(Scramble, KeySettingIsHonouredAndReadOnce) {
    const BYTE configured[4] = {0x01, 0x02, 0x03, 0x04};
    // No reset is needed here: SetUp has cleared the cache and nothing has read the key since.
    SetKeyValue(REG_BINARY, configured, 4);
    const std::vector<BYTE> plain = {'s', 'e', 'c', 'r', 'e', 't'};
    EXPECT_EQ(Scrambled(plain), Xor(plain, configured));

    // Changed later: the process keeps the key it read until it is reset.
    const BYTE other[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    SetKeyValue(REG_BINARY, other, 4);
    EXPECT_EQ(Scrambled(plain), Xor(plain, configured));
    scr_ResetKey();
    EXPECT_EQ(Scrambled(plain), Xor(plain, other));
}

TEST_F(Scramble, MalformedKeySettingKeepsTheShippedKey) {
    const BYTE three[3] = {1, 2, 3};
    const BYTE five[5] = {1, 2, 3, 4, 5};
    // Four bytes long like a valid key, so only its registry type can get it refused.
    const DWORD dword = 0x04030201;
    struct Case {
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {{REG_BINARY, three, 3}, {REG_BINARY, five, 5}, {REG_DWORD, &dword, 4}};
    for (const Case& c : cases) {
        SetKeyValue(c.type, c.data, c.size);
        // Without this the key cached in the first round would answer for the later cases as well.
        scr_ResetKey();
        BYTE key[SCR_KEY_SIZE] = {};
        scr_GetKey(key);
        EXPECT_EQ(std::memcmp(key, kShippedKey, 4), 0) << c.type << " " << c.size;
    }
}

TEST_F(Scramble, CapacityTooSmallLeavesCountAlone) {
    BYTE in[6] = {}, out[6] = {};
    int n = 42;
    EXPECT_EQ(scr_Scramble(in, 6, out, &n, 3), B64_ERR_CAPACITY); // first group of 4
    EXPECT_EQ(scr_Scramble(in, 6, out, &n, 5), B64_ERR_CAPACITY); // the 2-byte rest
    EXPECT_EQ(n, 42);
    EXPECT_EQ(scr_Scramble(nullptr, 6, out, &n, 6), B64_ERR_NULL);
    EXPECT_EQ(scr_Scramble(in, 0, out, &n, 6), B64_ERR_LENGTH);
}

TEST_F(Scramble, ScrambledTextRoundTripsUnderAConfiguredKey) {
    LPWSTR shipped = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_ENCODE, u"Job owner 7", &shipped));
    const BYTE configured[4] = {0x10, 0x20, 0x30, 0x40};
    SetKeyValue(REG_BINARY, configured, 4);
    scr_ResetKey();
    LPWSTR encoded = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_ENCODE, u"Job owner 7", &encoded));
    // The round trip below would also succeed if the setting were ignored; the differing text
    // shows that the configured key was used.
    EXPECT_NE(std::u16string(encoded), std::u16string(shipped));
    LPWSTR decoded = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_DECODE, encoded, &decoded));
    EXPECT_EQ(std::u16string(decoded), u"Job owner 7");
    // The caller owns the strings that b64_Convert returns and releases them with GlobalFree.
    GlobalFree(shipped);
    GlobalFree(encoded);
    GlobalFree(decoded);
}

// Inherits the fresh registry and key cache, on which the comparison with kShippedKey depends.
class Base64Text : public Scramble {};

TEST_F(Base64Text, ConvertMatchesScrambledAnsiBytes) {
    // Independent truth: XOR the ANSI bytes (1252: e-acute is 0xE9) with the
    // key and encode them with the plain encoder.
    const std::string ansi = "Caf\xe9 42";
    std::string scrambled = ansi;
    for (size_t i = 0; i < scrambled.size(); ++i) {
        scrambled[i] = static_cast<char>(scrambled[i] ^ kShippedKey[i % 4]);
    }
    std::string expected = Encode(scrambled);

    LPWSTR encoded = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_ENCODE, u"Caf\u00e9 42", &encoded));
    // Base64 text is plain ASCII, so widening it character by character gives the same UTF-16
    // text.
    EXPECT_EQ(std::u16string(encoded), std::u16string(expected.begin(), expected.end()));

    LPWSTR decoded = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_DECODE, encoded, &decoded));
    EXPECT_EQ(std::u16string(decoded), u"Caf\u00e9 42");
    GlobalFree(encoded);
    GlobalFree(decoded);
}

TEST_F(Base64Text, ConvertRefusesEmptyText) {
    // Starts as a non-null dummy, so the check below proves that a refused conversion clears the
    // output.
    LPWSTR out = reinterpret_cast<LPWSTR>(1);
    EXPECT_FALSE(b64_Convert(B64_MODE_ENCODE, u"", &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(b64_Convert(B64_MODE_DECODE, nullptr, &out));
    EXPECT_FALSE(b64_Convert(B64_MODE_ENCODE, u"x", nullptr));
}

} // namespace
