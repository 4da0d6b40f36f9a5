// handle_table.h - checked handles for windows and GDI objects.
//
// A handle packs a type tag, a slot generation and a slot number into 32
// bits, as Windows does, so a handle that was deleted, belongs to another
// table or was never issued looks up as nothing instead of as memory.
//
//   bits 31..24  type tag (never 0, so no handle is below 0x01000000)
//   bits 23..16  generation of the slot, bumped on every free
//   bits 15..0   slot number + 1
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace w32 {

enum class HandleType : uint8_t {
    None = 0,
    Window = 0x11,
    MemoryDC = 0x21,
    SurfaceDC = 0x22,
    Bitmap = 0x25,
    Icon = 0x31,
    Cursor = 0x32,
    File = 0x41,          // a standard handle (kernel32)
    ResourceInfo = 0x45,  // FindResourceA's HRSRC
    ResourceData = 0x46,  // LoadResource's HGLOBAL
};

// The type a handle value carries in its tag, without looking it up (so a
// stale handle still says what it was); None for a value wider than 32 bits
// or whose tag is no type.
inline HandleType HandleKind(uintptr_t h)
{
    if (h > 0xFFFFFFFFu)
        return HandleType::None;
    switch (HandleType t = HandleType(h >> 24)) {
    case HandleType::Window:
    case HandleType::MemoryDC:
    case HandleType::SurfaceDC:
    case HandleType::Bitmap:
    case HandleType::Icon:
    case HandleType::Cursor:
    case HandleType::File:
    case HandleType::ResourceInfo:
    case HandleType::ResourceData: return t;
    default: return HandleType::None;
    }
}

// A handle to something that is never freed (a standard handle, a
// resource of the executable): the same layout, generation 1, `index` in
// the slot; FixedIndex gives the index back, or -1 for a value that is
// not one of `type`.
inline uintptr_t FixedHandle(HandleType type, size_t index)
{
    return uintptr_t(type) << 24 | uintptr_t(1) << 16 | (index + 1);
}
inline long FixedIndex(uintptr_t h, HandleType type)
{
    if (HandleKind(h) != type || ((h >> 16) & 0xFF) != 1 || (h & 0xFFFF) == 0)
        return -1;
    return long(h & 0xFFFF) - 1;
}

template <class Object>
class HandleTable {
public:
    // Store `obj` and return its handle value (0 when the table is full).
    uintptr_t Insert(HandleType type, std::unique_ptr<Object> obj)
    {
        uint32_t slot;
        if (!free_.empty()) {
            slot = free_.front();  // oldest first: a freed slot rests as long as possible
            free_.pop_front();
        } else {
            if (slots_.size() >= 0xFFFF)
                return 0;
            slot = uint32_t(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot &s = slots_[slot];
        s.type = type;
        s.object = std::move(obj);
        live_++;
        return (uintptr_t(type) << 24) | (uintptr_t(s.generation) << 16) | (slot + 1);
    }

    // The object behind `h` if it is live and of `type`, else nullptr.
    Object *Find(uintptr_t h, HandleType type) const
    {
        const Slot *s = SlotOf(h);
        return s && s->type == type ? s->object.get() : nullptr;
    }

    // The type of a live handle, or None.
    HandleType TypeOf(uintptr_t h) const
    {
        const Slot *s = SlotOf(h);
        return s ? s->type : HandleType::None;
    }

    // Free the slot of a live handle; returns the object, or nullptr.
    std::unique_ptr<Object> Remove(uintptr_t h)
    {
        Slot *s = const_cast<Slot *>(SlotOf(h));
        if (!s)
            return nullptr;
        std::unique_ptr<Object> obj = std::move(s->object);
        s->type = HandleType::None;
        s->generation = uint8_t(s->generation + 1);
        free_.push_back(uint32_t((h & 0xFFFF) - 1));
        live_--;
        return obj;
    }

    size_t LiveCount() const { return live_; }

private:
    struct Slot {
        HandleType type = HandleType::None;
        uint8_t generation = 1;
        std::unique_ptr<Object> object;
    };

    const Slot *SlotOf(uintptr_t h) const
    {
        if (h > 0xFFFFFFFFu)
            return nullptr;
        uint32_t slot = uint32_t(h & 0xFFFF);
        if (slot == 0 || slot > slots_.size())
            return nullptr;
        const Slot &s = slots_[slot - 1];
        if (s.type == HandleType::None || uint8_t(h >> 24) != uint8_t(s.type) ||
            uint8_t(h >> 16) != s.generation)
            return nullptr;
        return &s;
    }

    std::vector<Slot> slots_;
    std::deque<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace w32
