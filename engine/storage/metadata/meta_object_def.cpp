#include "engine/storage/metadata/meta_object_def.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/foundation/values/value_comparison.h"
#include "platform/os/code_page.h"

namespace orlo::engine {

namespace {

// Stream codes of the common part and of the list count.
constexpr std::int32_t kWriteNameLength = 10164;
constexpr std::int32_t kWriteNameChars = 10165;
constexpr std::int32_t kReadNameLength = 10166;
constexpr std::int32_t kReadNameChars = 10167;
constexpr std::int32_t kWriteObjectID = 10168;
constexpr std::int32_t kReadObjectID = 10169;
constexpr std::int32_t kWriteListCount = 10158;
constexpr std::int32_t kReadListCount = 10159;

}  // namespace

std::string AsciiUpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string AnsiUpperCase(std::string_view text) {
    if (IsAscii(text)) return AsciiUpperCase(text);
    return platform::WideToAnsi(UpperCaseWide(platform::AnsiToWide(text)));
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The eight bytes of text from at (fewer at its end, the rest zero: an ASCII byte that
// raises to itself on both sides).
std::uint64_t WordAt(std::string_view text, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    return word;
}

// A word of ASCII bytes with a to z raised: a byte b below 0x80 gets its high bit from
// b + 0x1F when it is 'a' or above and from b + 0x05 when it is above 'z'; no sum carries
// into the next byte.
std::uint64_t RaisedAsciiWord(std::uint64_t word) {
    const std::uint64_t fromA = (word + kEveryByte * (0x80 - 'a')) & kHighBits;
    const std::uint64_t pastZ = (word + kEveryByte * (0x80 - 'z' - 1)) & kHighBits;
    return word - ((fromA & ~pastZ) >> 2);
}

bool WordsAscii(std::string_view text) {
    std::uint64_t bytes = 0;
    for (std::size_t at = 0; at < text.size(); at += 8) bytes |= WordAt(text, at);
    return (bytes & kHighBits) == 0;
}

// SameUpperCase eight bytes at a time: the same answers, with ASCII checked and letters
// raised in whole words.
bool SameUpperCaseByWords(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        if (WordsAscii(a) && WordsAscii(b)) return false;
        return AnsiUpperCase(a) == AnsiUpperCase(b);
    }
    std::uint64_t bytes = 0;
    std::uint64_t differences = 0;
    for (std::size_t at = 0; at < a.size(); at += 8) {
        const std::uint64_t x = WordAt(a, at);
        const std::uint64_t y = WordAt(b, at);
        bytes |= x | y;
        differences |= RaisedAsciiWord(x) ^ RaisedAsciiWord(y);
    }
    if ((bytes & kHighBits) == 0) return differences == 0;
    return AnsiUpperCase(a) == AnsiUpperCase(b);
}

}  // namespace

bool SameUpperCase(std::string_view a, std::string_view b) {
    if (UpperCaseNames::WordsAllowed) return SameUpperCaseByWords(a, b);
    // ASCII on both sides upper-cases letter by letter in place: compared without copies.
    // Any other byte may upper-case to ASCII or change the length, as the locale has it.
    if (IsAscii(a) && IsAscii(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
    }
    return AnsiUpperCase(a) == AnsiUpperCase(b);
}

bool SameMetaName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameUpperCase(a, b);
}

void TZEMMetaObjectDef::Assign(const TZEMMetaObjectDef& source) {
    if (&source == this) return;
    Name = source.Name;
    ObjectID = source.ObjectID;
}

void TZEMMetaObjectDef::CheckStorable() const {
    CheckStoredNameLength(Name, kMaxShortStringLength, kWriteNameLength);
}

void TZEMMetaObjectDef::LoadFromStream(TStream& stream) {
    Name = ReadShortString(stream, kReadNameLength, kReadNameChars);
    ObjectID = ReadFieldChecked<std::int32_t>(stream, kReadObjectID);
}

void TZEMMetaObjectDef::SaveToStream(TStream& stream) const {
    CheckStorable();
    WriteShortString(stream, Name, kWriteNameLength, kWriteNameChars);
    WriteFieldChecked<std::int32_t>(stream, ObjectID, kWriteObjectID);
}

bool TZEMMetaObjectDefs::HoldsKind(const TZEMMetaObjectDef&) const {
    return true;
}

TZEMMetaObjectDef* TZEMMetaObjectDefs::CheckedKind(
    std::unique_ptr<TZEMMetaObjectDef>& definition) const {
    if (!definition || !HoldsKind(*definition)) {
        throw std::invalid_argument(std::string(ClassName()) +
                                    ": definition of another kind, or none");
    }
    return definition.get();
}

std::int32_t TZEMMetaObjectDefs::Add(std::unique_ptr<TZEMMetaObjectDef> definition) {
    CheckedKind(definition);
    items_.push_back(std::move(definition));
    return GetCount() - 1;
}

TZEMMetaObjectDef* TZEMMetaObjectDefs::AddNew() {
    throw EZEMException::CreateFmt(30339, "The method '%s' not overrided in class '%s'",
                                   std::string("InternalAddCreated"), std::string(ClassName()));
}

void TZEMMetaObjectDefs::LoadFromStream(TStream& stream) {
    Clear();
    const std::int32_t count = ReadFieldChecked<std::int32_t>(stream, kReadListCount);
    // Nothing is allocated ahead of the definitions: each is appended as it is read, so a
    // damaged count ends at the first short read.
    CheckStoredCount(stream, count, INT32_MAX, kReadListCount);
    for (std::int32_t i = 0; i < count; ++i) AddNew()->LoadFromStream(stream);
}

void TZEMMetaObjectDefs::CheckAllStorable() const {
    for (const auto& item : items_) item->CheckStorable();
}

void TZEMMetaObjectDefs::SaveToStream(TStream& stream) const {
    CheckAllStorable();
    WriteFieldChecked<std::int32_t>(stream, GetCount(), kWriteListCount);
    for (const auto& item : items_) item->SaveToStream(stream);
}

namespace {

// FNV-1a over the upper-case form, so that names SameUpperCase holds equal hash alike.
std::size_t UpperCaseHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](char c) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    if (IsAscii(name)) {
        for (char c : name) mix(AsciiUpper(c));
    } else {
        for (char c : AnsiUpperCase(name)) mix(c);
    }
    return static_cast<std::size_t>(hash);
}

// The names of a list met so far, in an open-addressed table of their positions: the
// first name met twice is found without comparing every pair.
class NameTable {
  public:
    explicit NameTable(std::int32_t count) {
        std::size_t slots = 8;
        while (slots < 2 * static_cast<std::size_t>(count)) slots *= 2;
        slots_.assign(slots, -1);
    }
    // Raises 10424 when a name of list equal to name is in the table, else enters position.
    void Enter(const TZEMMetaObjectDefs& list, const std::string& name, std::int32_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = UpperCaseHash(name) & mask;
        for (; slots_[slot] >= 0; slot = (slot + 1) & mask) {
            if (SameUpperCase(list.GetItem(slots_[slot])->Name, name)) {
                throw EZEMException::CreateFmt(10424, "Duplicate field name %s", name);
            }
        }
        slots_[slot] = position;
    }

  private:
    std::vector<std::int32_t> slots_;
};

}  // namespace

void TZEMMetaObjectDefs::Assign(const TZEMMetaObjectDefs& source) {
    Copy(source, true);
}

void TZEMMetaObjectDefs::AssignDistinct(const TZEMMetaObjectDefs& source) {
    Copy(source, false);
}

void TZEMMetaObjectDefs::Copy(const TZEMMetaObjectDefs& source, bool checkNames) {
    if (&source == this) return;
    Clear();
    items_.reserve(static_cast<std::size_t>(source.GetCount()));
    std::optional<NameTable> names;
    if (checkNames) names.emplace(source.GetCount());
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TZEMMetaObjectDef& item = *source.GetItem(i);
        if (names) names->Enter(*this, item.Name, GetCount());
        AddNew()->Assign(item);
    }
}

void TZEMMetaObjectDefs::BecomeOwnCopy() {
    NameTable names(GetCount());
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TZEMMetaObjectDef& item = *GetItem(i);
        names.Enter(*this, item.Name, i);
        item.BecomeOwnCopy();
    }
}

void TZEMMetaObjectDefs::Delete(std::int32_t position) {
    GetItem(position);
    items_.erase(items_.begin() + position);
}

void TZEMMetaObjectDefs::Insert(std::int32_t position,
                                std::unique_ptr<TZEMMetaObjectDef> definition) {
    if (position < 0 || position > GetCount()) {
        throw std::out_of_range("definition list: insert position out of range");
    }
    CheckedKind(definition);
    items_.insert(items_.begin() + position, std::move(definition));
}

void TZEMMetaObjectDefs::Move(std::int32_t from, std::int32_t to) {
    GetItem(from);
    GetItem(to);
    if (from == to) return;
    auto moved = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(moved));
}

void TZEMMetaObjectDefs::Clear() {
    items_.clear();
}

void TZEMMetaObjectDefs::RaisePositionOutOfRange() {
    throw std::out_of_range("definition list: position out of range");
}

void TZEMMetaObjectDefs::SetItem(std::int32_t position,
                                 std::unique_ptr<TZEMMetaObjectDef> definition) {
    GetItem(position);
    CheckedKind(definition);
    items_[static_cast<std::size_t>(position)] = std::move(definition);
}

std::int32_t TZEMMetaObjectDefs::IndexOfName(std::string_view name) const {
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (SameUpperCase(items_[static_cast<std::size_t>(i)]->Name, name)) return i;
    }
    return -1;
}

TZEMMetaObjectDef* TZEMMetaObjectDefs::FindByName(std::string_view name) const {
    const std::int32_t i = IndexOfName(name);
    return i < 0 ? nullptr : GetItem(i);
}

std::int32_t TZEMMetaObjectDefs::IndexOfObjectID(std::int32_t id) const {
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (items_[static_cast<std::size_t>(i)]->ObjectID == id) return i;
    }
    return -1;
}

TZEMMetaObjectDef* TZEMMetaObjectDefs::FindByObjectID(std::int32_t id) const {
    const std::int32_t i = IndexOfObjectID(id);
    return i < 0 ? nullptr : GetItem(i);
}

}  // namespace orlo::engine
