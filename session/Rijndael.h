#pragma once
// The Rijndael block cipher in all of its 16-, 24- and 32-byte block and key sizes (AES is
// only its 16-byte-block subset), with a CBC chain. The host list file uses a 32-byte
// block, which no AES library offers.
#include <cstddef>
#include <cstdint>

class CRijndael {
public:
    static constexpr int kMaxBlockSize = 32;
    static constexpr int kMaxRounds = 14;

    // Texts of GetLastError().
    static constexpr const char* sm_szEmptyKey = "Empty key";
    static constexpr const char* sm_szNotInitialized = "Object not Initialized";
    static constexpr const char* sm_szNotMultiple = "Data not multiple of Block Size";
    static constexpr const char* sm_szBadKeyLength = "Incorrect Key Length";
    static constexpr const char* sm_szBadBlockSize = "Incorrect Block Size";

    CRijndael() = default;
    ~CRijndael();  // wipes the key schedule
    CRijndael(const CRijndael&) = delete;
    CRijndael& operator=(const CRijndael&) = delete;

    // Builds the key schedule. key holds keyLength bytes, chain (the initial chain block)
    // blockSize bytes; both lengths must be 16, 24 or 32. False (and the object left
    // uninitialised) on a missing key or a bad length.
    bool MakeKey(const uint8_t* key, const uint8_t* chain, int keyLength = 16, int blockSize = 16);

    // One block in ECB form: blockSize bytes each.
    bool EncryptBlock(const uint8_t* in, uint8_t* out);
    bool DecryptBlock(const uint8_t* in, uint8_t* out);

    // CBC over n bytes (a multiple of the block size), continuing the chain of the previous
    // call; in and out may be the same buffer.
    bool Encrypt(const uint8_t* in, uint8_t* out, size_t n);
    bool Decrypt(const uint8_t* in, uint8_t* out, size_t n);

    // Back to the initial chain block of MakeKey.
    void ResetChain();

    bool IsInitialized() const { return m_initialized; }
    int GetKeyLength() const { return m_keyLength; }
    int GetBlockSize() const { return m_blockSize; }
    int GetRounds() const { return m_rounds; }
    // Why the last call failed; "" after a success.
    const char* GetLastError() const { return m_lastError; }

private:
    bool CheckReady(size_t n);
    void AddRoundKey(uint8_t* state, int round) const;
    void ShiftRows(uint8_t* state, bool inverse) const;

    bool m_initialized = false;
    int m_keyLength = 0;
    int m_blockSize = 0;
    int m_nb = 0;  // columns of the state (block size / 4)
    int m_rounds = 0;
    int m_shift[4] = {};  // left rotation of each state row
    // Round keys: (rounds + 1) blocks, stored like the state (byte row + 4 * column).
    uint8_t m_roundKeys[(kMaxRounds + 1) * kMaxBlockSize] = {};
    uint8_t m_chain0[kMaxBlockSize] = {};
    uint8_t m_chain[kMaxBlockSize] = {};
    const char* m_lastError = "";
};
