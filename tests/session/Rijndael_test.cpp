/*
 * Runs CRijndael against fixed vectors, a hand-built CBC chain and bad arguments. Hex turns the
 * table's text into bytes, and the lengths of those byte strings choose the key and block sizes
 * given to MakeKey. MakeKey has to succeed before any block or buffer call. The single-block tests
 * pass null for the chain block, while the CBC tests supply one of block size. A refused call
 * returns false and leaves its reason in GetLastError.
 */
#include "session/Rijndael.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "2b7e" gives 0x2b, 0x7e. Testing i + 1 against the size keeps an
// empty string from underflowing and drops an odd last digit.
std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Sizes are implied by the text: 48 digits in plain mean a 24-byte block, 32 digits in key a
// 16-byte key. cipher needs as many digits as plain, because both directions share one output
// buffer sized from plain.
struct KnownAnswer {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// 16-byte blocks: FIPS-197 appendix vectors. 24- and 32-byte blocks: Brian Gladman's
// Rijndael vector set (key and plaintext are prefixes of the same two byte strings).
const KnownAnswer kVectors[] = {
    {"fips197_c1_k16", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"fips197_c2_k24", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"fips197_c3_k32", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"fips197_b_k16", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"b24_k16", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
    {"b24_k24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d", "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
    {"b24_k32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d", "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
    {"b32_k16", "2b7e151628aed2a6abf7158809cf4f3c",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
    {"b32_k24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
    {"b32_k32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
};

TEST(Rijndael, KnownAnswerVectorsBothWays) {
    for (const KnownAnswer& v : kVectors) {
        SCOPED_TRACE(v.name);
        const auto key = Hex(v.key);
        const auto plain = Hex(v.plain);
        const auto cipher = Hex(v.cipher);
        CRijndael r;
        // Both sizes are byte counts, key first and block second: 16 and 24 for b24_k16.
        ASSERT_TRUE(
            r.MakeKey(key.data(), nullptr, static_cast<int>(key.size()), static_cast<int>(plain.size())));
        std::vector<uint8_t> out(plain.size());
        ASSERT_TRUE(r.EncryptBlock(plain.data(), out.data()));
        EXPECT_EQ(out, cipher);
        // out still holds ciphertext from the encryption, so the next comparison passes only if
        // DecryptBlock overwrites it. One MakeKey serves both directions.
        ASSERT_TRUE(r.DecryptBlock(cipher.data(), out.data()));
        EXPECT_EQ(out, plain);
    }
}

// The count is the larger size in 32-bit words plus 6. A 32-byte block is 8 words, so 14 rounds
// even with a 16-byte key; 24 bytes give 6 + 6 = 12 and 16 give 4 + 6 = 10. The sizes shrink on
// one object, so a count kept from an earlier key would show.
TEST(Rijndael, RoundCountFollowsLargerOfBlockAndKey) {
    const uint8_t key[32] = {};
    CRijndael r;
    ASSERT_TRUE(r.MakeKey(key, nullptr, 16, 32));  // the host list file's shape
    EXPECT_EQ(r.GetRounds(), 14);
    ASSERT_TRUE(r.MakeKey(key, nullptr, 24, 16));
    EXPECT_EQ(r.GetRounds(), 12);
    ASSERT_TRUE(r.MakeKey(key, nullptr, 16, 16));
    EXPECT_EQ(r.GetRounds(), 10);
}

// CBC across several blocks for every block and key size, in place and across calls.
TEST(Rijndael, CbcRoundTripAllSizes) {
    for (int blockSize : {16, 24, 32}) {
        for (int keyLength : {16, 24, 32}) {
            SCOPED_TRACE("block " + std::to_string(blockSize) + " key " + std::to_string(keyLength));
            std::vector<uint8_t> key(static_cast<size_t>(keyLength)), iv(static_cast<size_t>(blockSize));
            // Adding keyLength stops a shorter key from being a prefix of a longer one: the first
            // byte is 16, 24 or 32.
            for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + keyLength);
            for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(0xA5 ^ i);
            std::vector<uint8_t> plain(static_cast<size_t>(blockSize) * 5);
            // The pattern repeats every 3 bytes, so blocks three apart are identical at each block
            // size. The check on equal plaintext blocks relies on this, and five blocks leave room
            // for block 3.
            for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 3);

            CRijndael enc;
            ASSERT_TRUE(enc.MakeKey(key.data(), iv.data(), keyLength, blockSize));
            std::vector<uint8_t> cipher(plain.size());
            // Two calls must chain exactly like one.
            const size_t first = static_cast<size_t>(blockSize) * 2;
            // The split is two blocks and then three. If the object lost its chain between the
            // calls, the comparison below would fail at the third block.
            ASSERT_TRUE(enc.Encrypt(plain.data(), cipher.data(), first));
            ASSERT_TRUE(enc.Encrypt(plain.data() + first, cipher.data() + first, plain.size() - first));

            // CBC by hand from single blocks: c[i] = E(p[i] ^ c[i-1]).
            CRijndael ecb;
            ASSERT_TRUE(ecb.MakeKey(key.data(), nullptr, keyLength, blockSize));
            std::vector<uint8_t> prev = iv, block(iv.size()), expect(iv.size());
            for (size_t off = 0; off < plain.size(); off += iv.size()) {
                // prev is the initial chain block on the first pass and the preceding cipher block
                // after that.
                for (size_t i = 0; i < iv.size(); ++i) block[i] = plain[off + i] ^ prev[i];
                ecb.EncryptBlock(block.data(), expect.data());
                ASSERT_EQ(0, std::memcmp(expect.data(), cipher.data() + off, iv.size())) << off;
                prev = expect;
            }
            // Equal plaintext blocks must not give equal cipher blocks.
            EXPECT_NE(0, std::memcmp(cipher.data(), cipher.data() + 3 * blockSize, iv.size()));

            CRijndael dec;
            ASSERT_TRUE(dec.MakeKey(key.data(), iv.data(), keyLength, blockSize));
            std::vector<uint8_t> buf = cipher;
            // Source and destination are the same buffer, so each cipher block must be kept before
            // its plaintext overwrites it: the next block is chained to it.
            ASSERT_TRUE(dec.Decrypt(buf.data(), buf.data(), buf.size()));
            EXPECT_EQ(buf, plain);

            // The first pass moved the chain on to the last cipher block. Without the reset, only
            // the first block of the second pass would come out wrong, since later blocks chain to
            // ciphertext found in the buffer.
            dec.ResetChain();
            buf = cipher;
            ASSERT_TRUE(dec.Decrypt(buf.data(), buf.data(), buf.size()));
            EXPECT_EQ(buf, plain) << "ResetChain must restart from the initial chain block";
        }
    }
}

TEST(Rijndael, ErrorsLeaveBuffersAlone) {
    uint8_t buf[40] = {1, 2, 3};
    uint8_t before[40];
    std::memcpy(before, buf, sizeof buf);
    const uint8_t key[16] = {};
    const uint8_t iv[32] = {};

    CRijndael r;
    // No key has been set yet, so a whole-block length is refused as well.
    EXPECT_FALSE(r.Decrypt(buf, buf, 32));
    EXPECT_STREQ(r.GetLastError(), "Object not Initialized");
    EXPECT_FALSE(r.EncryptBlock(buf, buf));
    EXPECT_STREQ(r.GetLastError(), "Object not Initialized");

    EXPECT_FALSE(r.MakeKey(nullptr, iv, 16, 32));
    EXPECT_STREQ(r.GetLastError(), "Empty key");
    // 20 is not a key size and 8 is not a block size; neither attempt may leave the object
    // initialized.
    EXPECT_FALSE(r.MakeKey(key, iv, 20, 32));
    EXPECT_FALSE(r.MakeKey(key, iv, 16, 8));
    EXPECT_FALSE(r.IsInitialized());

    ASSERT_TRUE(r.MakeKey(key, iv, 16, 32));
    EXPECT_FALSE(r.Decrypt(buf, buf, 33));
    EXPECT_STREQ(r.GetLastError(), "Data not multiple of Block Size");
    // 16 bytes would be a whole block at another setting, but the block size in force is 32.
    EXPECT_FALSE(r.Encrypt(buf, buf, 16));
    EXPECT_STREQ(r.GetLastError(), "Data not multiple of Block Size");
    EXPECT_EQ(0, std::memcmp(buf, before, sizeof buf));

    // Zero bytes is a multiple of the block size, so the call succeeds and also clears the message
    // left by the failure before it.
    EXPECT_TRUE(r.Decrypt(buf, buf, 0));
    EXPECT_STREQ(r.GetLastError(), "");

    // A failed re-key must not leave the old schedule usable under the new sizes.
    EXPECT_FALSE(r.MakeKey(key, iv, 17, 32));
    EXPECT_FALSE(r.Decrypt(buf, buf, 32));
}

}  // namespace
