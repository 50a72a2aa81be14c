/*
 * Expands a key into round keys and runs blocks through them, one at a time or as a chain. A
 * successful MakeKey has to come first, since it sets the sizes, row shifts, round keys and
 * starting chain block that the cipher calls read. The single-block calls work on a local copy of
 * the state and leave the chain alone. Encrypt and Decrypt build on them and carry m_chain from
 * block to block and from call to call.
 */
#include "session/Rijndael.h"

#include <array>
#include <cstring>

namespace {

// Doubles a in the cipher's byte field: a top bit that is shifted out comes back as an XOR with
// 0x1B. So 0x40 becomes 0x80, and 0x80 becomes 0x1B.
constexpr uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00)); }

// Shift-and-add product with XOR as the addition: each set bit of b adds the matching doubling of
// a. Mul(a, 3) is a ^ XTime(a).
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t RotL8(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

// Built from the field inverse and the affine map rather than typed in, so a typo cannot
// hide in a 256-entry table.
constexpr std::array<uint8_t, 256> MakeSBox() {
    std::array<uint8_t, 256> s{};
    for (int a = 0; a < 256; ++a) {
        // Zero has no inverse, so for a = 0 the search is skipped, inv stays 0 and s[0] becomes
        // 0x63. For a = 1 the inverse is 1 and the result is 0x1F ^ 0x63 = 0x7C.
        uint8_t inv = 0;
        for (int b = 1; a != 0 && b < 256; ++b) {
            if (Mul(static_cast<uint8_t>(a), static_cast<uint8_t>(b)) == 1) {
                inv = static_cast<uint8_t>(b);
                break;
            }
        }
        s[a] =
            static_cast<uint8_t>(inv ^ RotL8(inv, 1) ^ RotL8(inv, 2) ^ RotL8(inv, 3) ^ RotL8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, 256>& s) {
    std::array<uint8_t, 256> inv{};
    for (int i = 0; i < 256; ++i) inv[s[i]] = static_cast<uint8_t>(i);
    return inv;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();
constexpr std::array<uint8_t, 256> kInvSBox = MakeInverse(kSBox);
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);

bool ValidSize(int n) { return n == 16 || n == 24 || n == 32; }

// Works in place, so each column is copied first; otherwise col[1] would be computed from the new
// col[0].
void MixColumns(uint8_t* state, int nb) {
    for (int c = 0; c < nb; ++c) {
        uint8_t* col = state + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<uint8_t>(Mul(a0, 2) ^ Mul(a1, 3) ^ a2 ^ a3);
        col[1] = static_cast<uint8_t>(a0 ^ Mul(a1, 2) ^ Mul(a2, 3) ^ a3);
        col[2] = static_cast<uint8_t>(a0 ^ a1 ^ Mul(a2, 2) ^ Mul(a3, 3));
        col[3] = static_cast<uint8_t>(Mul(a0, 3) ^ a1 ^ a2 ^ Mul(a3, 2));
    }
}

void InvMixColumns(uint8_t* state, int nb) {
    for (int c = 0; c < nb; ++c) {
        uint8_t* col = state + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<uint8_t>(Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9));
        col[1] = static_cast<uint8_t>(Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13));
        col[2] = static_cast<uint8_t>(Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11));
        col[3] = static_cast<uint8_t>(Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14));
    }
}

void SubBytes(uint8_t* state, int n, const std::array<uint8_t, 256>& box) {
    for (int i = 0; i < n; ++i) state[i] = box[state[i]];
}

// Keeps key material from lingering in memory the optimiser thinks is dead.
void Wipe(void* p, size_t n) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

CRijndael::~CRijndael() {
    Wipe(m_roundKeys, sizeof m_roundKeys);
    Wipe(m_chain0, sizeof m_chain0);
    Wipe(m_chain, sizeof m_chain);
}

bool CRijndael::MakeKey(const uint8_t* key, const uint8_t* chain, int keyLength, int blockSize) {
    // Cleared before the checks, so a failed call also disables a key set up earlier.
    m_initialized = false;
    if (key == nullptr) {
        m_lastError = sm_szEmptyKey;
        return false;
    }
    if (!ValidSize(keyLength)) {
        m_lastError = sm_szBadKeyLength;
        return false;
    }
    if (!ValidSize(blockSize)) {
        m_lastError = sm_szBadBlockSize;
        return false;
    }
    m_keyLength = keyLength;
    m_blockSize = blockSize;
    m_nb = blockSize / 4;
    const int nk = keyLength / 4;
    // The longer of block and key decides: 16 and 16 bytes give 10 rounds, a 32-byte block gives
    // 14. The largest schedule, 15 round keys of 32 bytes, exactly fills m_roundKeys.
    m_rounds = (m_nb > nk ? m_nb : nk) + 6;
    // Row rotations of the Rijndael proposal: a 32-byte block shifts rows by 1, 3 and 4.
    m_shift[0] = 0;
    m_shift[1] = 1;
    m_shift[2] = m_nb == 8 ? 3 : 2;
    m_shift[3] = m_nb == 8 ? 4 : 3;

    // Key expansion into consecutive 4-byte words; round r is the run of m_nb words from r * m_nb.
    const int words = m_nb * (m_rounds + 1);
    uint8_t* w = m_roundKeys;
    std::memcpy(w, key, static_cast<size_t>(keyLength));
    uint8_t rcon = 1;
    for (int i = nk; i < words; ++i) {
        uint8_t t[4];
        std::memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // The word is rotated while it is substituted, so the old t[0] must be kept for t[3].
            const uint8_t t0 = t[0];
            t[0] = static_cast<uint8_t>(kSBox[t[1]] ^ rcon);
            t[1] = kSBox[t[2]];
            t[2] = kSBox[t[3]];
            t[3] = kSBox[t0];
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys (nk = 8) get here, at words 12, 20, 28 and so on.
            for (uint8_t& b : t) b = kSBox[b];
        }
        for (int j = 0; j < 4; ++j) w[4 * i + j] = static_cast<uint8_t>(w[4 * (i - nk) + j] ^ t[j]);
    }

    if (chain != nullptr)
        std::memcpy(m_chain0, chain, static_cast<size_t>(blockSize));
    else
        std::memset(m_chain0, 0, sizeof m_chain0);
    ResetChain();
    m_initialized = true;
    m_lastError = "";
    return true;
}

// Needed, for example, before decrypting with the same object what it has just encrypted: both
// directions share m_chain, which then holds the last cipher block.
void CRijndael::ResetChain() { std::memcpy(m_chain, m_chain0, sizeof m_chain); }

void CRijndael::AddRoundKey(uint8_t* state, int round) const {
    const uint8_t* k = m_roundKeys + round * m_blockSize;
    for (int i = 0; i < m_blockSize; ++i) state[i] ^= k[i];
}

void CRijndael::ShiftRows(uint8_t* state, bool inverse) const {
    uint8_t row[kMaxBlockSize / 4];
    for (int r = 1; r < 4; ++r) {
        for (int c = 0; c < m_nb; ++c) row[c] = state[r + 4 * c];
        for (int c = 0; c < m_nb; ++c) {
            // Adding m_nb keeps the left side of % from going negative. In a 32-byte block row 2
            // shifts by 3: forward, column 0 takes column 3; inverse, column 3 takes (3 - 3 + 8) %
            // 8 = 0.
            const int from = inverse ? (c - m_shift[r] + m_nb) % m_nb : (c + m_shift[r]) % m_nb;
            state[r + 4 * c] = row[from];
        }
    }
}

bool CRijndael::CheckReady(size_t n) {
    // Must come before the modulo, because m_blockSize is 0 until MakeKey sets it.
    if (!m_initialized) {
        m_lastError = sm_szNotInitialized;
        return false;
    }
    if (n % static_cast<size_t>(m_blockSize) != 0) {
        m_lastError = sm_szNotMultiple;
        return false;
    }
    m_lastError = "";
    return true;
}

bool CRijndael::EncryptBlock(const uint8_t* in, uint8_t* out) {
    if (!CheckReady(0)) return false;
    uint8_t s[kMaxBlockSize];
    std::memcpy(s, in, static_cast<size_t>(m_blockSize));
    AddRoundKey(s, 0);
    // Runs m_rounds - 1 full rounds; the final one below leaves out MixColumns.
    for (int r = 1; r < m_rounds; ++r) {
        SubBytes(s, m_blockSize, kSBox);
        ShiftRows(s, false);
        MixColumns(s, m_nb);
        AddRoundKey(s, r);
    }
    SubBytes(s, m_blockSize, kSBox);
    ShiftRows(s, false);
    AddRoundKey(s, m_rounds);
    std::memcpy(out, s, static_cast<size_t>(m_blockSize));
    return true;
}

// Applies the round keys from last to first. The key is added before InvMixColumns because
// EncryptBlock mixes first and adds the key afterwards; swapping the two would need transformed
// round keys. ShiftRows and SubBytes may go in either order, as one moves bytes and the other only
// changes their values.
bool CRijndael::DecryptBlock(const uint8_t* in, uint8_t* out) {
    if (!CheckReady(0)) return false;
    uint8_t s[kMaxBlockSize];
    std::memcpy(s, in, static_cast<size_t>(m_blockSize));
    AddRoundKey(s, m_rounds);
    for (int r = m_rounds - 1; r > 0; --r) {
        ShiftRows(s, true);
        SubBytes(s, m_blockSize, kInvSBox);
        AddRoundKey(s, r);
        InvMixColumns(s, m_nb);
    }
    ShiftRows(s, true);
    SubBytes(s, m_blockSize, kInvSBox);
    AddRoundKey(s, 0);
    std::memcpy(out, s, static_cast<size_t>(m_blockSize));
    return true;
}

bool CRijndael::Encrypt(const uint8_t* in, uint8_t* out, size_t n) {
    if (!CheckReady(n)) return false;
    const size_t bs = static_cast<size_t>(m_blockSize);
    uint8_t block[kMaxBlockSize];
    for (size_t off = 0; off < n; off += bs) {
        // Reads the whole input block before EncryptBlock writes the output, which is what lets in
        // and out be the same buffer.
        for (size_t i = 0; i < bs; ++i) block[i] = static_cast<uint8_t>(in[off + i] ^ m_chain[i]);
        EncryptBlock(block, out + off);
        std::memcpy(m_chain, out + off, bs);
    }
    return true;
}

bool CRijndael::Decrypt(const uint8_t* in, uint8_t* out, size_t n) {
    if (!CheckReady(n)) return false;
    const size_t bs = static_cast<size_t>(m_blockSize);
    uint8_t cipher[kMaxBlockSize];
    uint8_t plain[kMaxBlockSize];
    for (size_t off = 0; off < n; off += bs) {
        // Keep the cipher block before out overwrites it: it chains into the next block.
        std::memcpy(cipher, in + off, bs);
        DecryptBlock(cipher, plain);
        // m_chain still holds the previous cipher block here, so it may move on only after this
        // XOR.
        for (size_t i = 0; i < bs; ++i) out[off + i] = static_cast<uint8_t>(plain[i] ^ m_chain[i]);
        std::memcpy(m_chain, cipher, bs);
    }
    return true;
}
