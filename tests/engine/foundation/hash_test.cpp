/*
 * Checks the MD4, RIPEMD-128 and RIPEMD-256 classes against known digests, and checks that the way
 * a message is cut into updates does not matter. Each digest follows the same order of calls:
 * Start, any number of Update calls, Finish, then Digest.
 */
#include "engine/foundation/hashes/hash.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/hashes/string_format.h"

namespace orlo::engine {
namespace {

// Start comes first, so one hash object can serve several messages in turn, as the padding test
// does. The digest is raw bytes of DigestSize length and may contain zeros, so it is passed on
// with an explicit length.
std::string HexDigest(THash& hash, const std::string& message) {
    hash.Start();
    hash.Update(message.data(), static_cast<std::int32_t>(message.size()));
    hash.Finish();
    return TStringFormat_HEXL().Encode(std::string_view(
        reinterpret_cast<const char*>(hash.Digest()), static_cast<std::size_t>(hash.DigestSize())));
}

// The hash class is a factory function, so each row makes a fresh object. The message is a C
// string whose length is found by its terminator, so a row cannot hold a zero byte.
struct Vector {
    THashClass hashClass;
    const char* message;
    const char* digest;
};

// It must stay defined before the table, which keeps pointers into it: objects in one source file
// are initialised in order, and a constant string keeps its buffer.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// RFC 1320 (MD4) and the RIPEMD designers' published vectors.
const Vector kVectors[] = {
    {THash_MD4::Create, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {THash_MD4::Create, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {THash_MD4::Create, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {THash_MD4::Create, "message digest", "d9130a8164549fe818874806e1c7014b"},
    {THash_MD4::Create, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {THash_MD4::Create, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {THash_MD4::Create, kDigits80.c_str(), "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {THash_RipeMD128::Create, "", "cdf26213a150dc3ecb610f18f6b38b46"},
    {THash_RipeMD128::Create, "a", "86be7afa339d0fc7cfc785e72f578d33"},
    {THash_RipeMD128::Create, "abc", "c14a12199c66e4ba84636b0f69144c77"},
    {THash_RipeMD128::Create, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
    {THash_RipeMD128::Create, "abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
    {THash_RipeMD128::Create, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "a1aa0689d0fafa2ddc22e88b49133a06"},
    {THash_RipeMD128::Create, kDigits80.c_str(), "3f45ef194732c2dbb2c4a2c769795fa3"},
    {THash_RipeMD256::Create, "",
     "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {THash_RipeMD256::Create, "a",
     "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {THash_RipeMD256::Create, "abc",
     "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {THash_RipeMD256::Create, "message digest",
     "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {THash_RipeMD256::Create, "abcdefghijklmnopqrstuvwxyz",
     "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {THash_RipeMD256::Create, kDigits80.c_str(),
     "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
};

TEST(Hash, PublishedVectors) {
    for (const Vector& v : kVectors) {
        auto hash = v.hashClass();
        EXPECT_EQ(HexDigest(*hash, v.message), v.digest) << "message \"" << v.message << '"';
    }
}

TEST(Hash, OneMillionAAndPiecewiseUpdates) {
    // Published: RIPEMD-128 of one million "a".
    auto hash = THash_RipeMD128::Create();
    hash->Start();
    const std::string chunk(1000, 'a');
    // 1000 updates of 1000 bytes make the million. As 1000 is not a multiple of the 64-byte block,
    // most updates leave a partial block for the next.
    for (int i = 0; i < 1000; ++i) hash->Update(chunk.data(), 1000);
    hash->Finish();
    EXPECT_EQ(TStringFormat_HEXL().Encode(
                  std::string_view(reinterpret_cast<const char*>(hash->Digest()), 16)),
              "4a7f5723f954eba1216c9d8f6320431f");
    // Pieces of every size from 1 to 70 give the same digest as one update.
    std::string message;
    // Values wrap at 256, and byte 219 is zero (219 * 7 + 3 = 1536 = 6 * 256), so an update that
    // stopped at a zero byte would be noticed.
    for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 7 + 3));
    for (THashClass cls : {THash_MD4::Create, THash_RipeMD128::Create, THash_RipeMD256::Create}) {
        auto whole = cls();
        const std::string expected = HexDigest(*whole, message);
        // The sizes lie below, at and above the 64-byte block, so buffered bytes meet the block
        // boundary at many offsets.
        for (int piece = 1; piece <= 70; ++piece) {
            auto h = cls();
            h->Start();
            for (std::size_t at = 0; at < message.size(); at += piece) {
                // The last piece is cut to what remains: with pieces of 70, the one at 280 has 20
                // bytes.
                h->Update(message.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(
                                                   piece, message.size() - at)));
            }
            h->Finish();
            EXPECT_EQ(TStringFormat_HEXL().Encode(std::string_view(
                          reinterpret_cast<const char*>(h->Digest()), h->DigestSize())),
                      expected)
                << "piece " << piece;
        }
    }
}

TEST(Hash, PaddingBoundaryAt55And56Bytes) {
    // 55 bytes leave room for the length in the same block, 56 need a second
    // block; expected digests from an independent MD4 (OpenSSL's).
    auto md4 = THash_MD4::Create();
    // The padding is one marker byte and an eight-byte length: 55 + 1 + 8 = 64 just fills a block,
    // while 56 gives 65.
    EXPECT_EQ(HexDigest(*md4, std::string(55, 'a')), "c889c81dd86c4d2e025778944ea02881");
    EXPECT_EQ(HexDigest(*md4, std::string(56, 'a')), "d5f9a9e9257077a5f08b0b92f348b0ad");
    // A message of exactly one block leaves no room at all, so the padding takes a block of its
    // own.
    EXPECT_EQ(HexDigest(*md4, std::string(64, 'a')), "52f5076fabd22680234a3fa9f9dc5732");
}

}  // namespace
}  // namespace orlo::engine
