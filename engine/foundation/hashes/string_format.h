// Binary-to-text formats of the encryption layer (hexadecimal, Base64, UU and XX
// encoding) and their registry by format code. Formats are stateless singletons;
// a registered code maps to exactly one format (a later one with the same code
// replaces the earlier). Decoding never reads past the given length.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlo::engine {

class EStringFormat : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Identity format (code 1); the base of the others. Text and bytes are both held
// in std::string (binary-safe).
class TStringFormat {
  public:
    virtual ~TStringFormat() = default;
    virtual std::string Decode(std::string_view text) const { return std::string(text); }
    virtual std::string Encode(std::string_view data) const { return std::string(data); }
    virtual std::string DisplayName() const { return "copy Input to Output"; }
    virtual std::int32_t FormatCode() const { return 1; }
    virtual bool CanConvert(std::string_view value, bool toBinary) const;
};

// Upper-case hexadecimal (code 16). Decoding takes digits in either case, skips
// other characters, and restarts at the first "X" or "$" (so "0x1F" and "$1F" work).
class TStringFormat_HEX : public TStringFormat {
  public:
    std::string Decode(std::string_view text) const override;
    std::string Encode(std::string_view data) const override;
    std::string DisplayName() const override { return "Hexadecimal"; }
    std::int32_t FormatCode() const override { return 16; }
    bool CanConvert(std::string_view value, bool toBinary) const override;
    // Digits (and prefix characters) first, then the separators.
    virtual std::string_view Alphabet() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
  public:
    std::string Encode(std::string_view data) const override;
    std::string DisplayName() const override { return "Hexadecimal lowercase"; }
    std::int32_t FormatCode() const override { return 1016; }
    std::string_view Alphabet() const override;
};

// Standard Base64 (code 4196, the default), no line breaks. Decoding drops
// characters outside the alphabet and stops at the first "=": padding never
// stands for data. Base64 data after the padding raises instead of being lost.
class TStringFormat_MIME64 : public TStringFormat_HEX {
  public:
    std::string Decode(std::string_view text) const override;
    std::string Encode(std::string_view data) const override;
    std::string DisplayName() const override { return "MIME Base 64"; }
    std::int32_t FormatCode() const override { return 4196; }
    std::string_view Alphabet() const override;
};

// UU encoding (code 21845): lines of at most 45 bytes, each a count character and
// four characters per three bytes, no line ends between lines.
class TStringFormat_UU : public TStringFormat {
  public:
    std::string Decode(std::string_view text) const override;
    std::string Encode(std::string_view data) const override;
    std::string DisplayName() const override { return "UU Coding"; }
    std::int32_t FormatCode() const override { return 21845; }
    bool CanConvert(std::string_view value, bool toBinary) const override;
    // 64 value characters, then the separators.
    virtual std::string_view Alphabet() const;

  private:
    bool TryDecode(std::string_view text, std::string* out) const;
};

class TStringFormat_XX : public TStringFormat_UU {
  public:
    std::string DisplayName() const override { return "XX Coding"; }
    std::int32_t FormatCode() const override { return 22616; }
    std::string_view Alphabet() const override;
};

constexpr std::int32_t kDefaultStringFormat = 4196;

// The registered format with that code (-1: the default code), or nullptr.
const TStringFormat* FindStringFormat(std::int32_t code);

// Empty result for empty data or code 0; an unknown code or input the format
// cannot convert raises EStringFormat.
std::string EncodeWithFormat(std::string_view data, std::int32_t code);
std::string DecodeWithFormat(std::string_view text, std::int32_t code);

}  // namespace orlo::engine
